// A change that is not submitted yet (object type 7): the default change of
// the workspace, named "default", or a numbered pending change. Besides what
// every changelist keeps (obj/changelist.h) it follows its opened files
// (file objects report when they enter or leave it, and fstat runs over
// the change's opened files), learns with a one-record fstat probe whether
// one of them is unresolved, and knows its shelved files and the stream
// opened in it. Its own refresh is "change -o", with "describe -s -S"
// around it once shelved files or a stream are known, and "describe -s"
// after it for a change of another workspace. The stash makes and keeps
// the default change; the pending change list makes the numbered ones.
// Main thread only.

#pragma once

#include <QHash>
#include <QString>

#include "obj/changelist.h"
#include "op/fstat.h"

class QTimer;

namespace Obj
{

class File;

// "default", the name of the workspace's default pending change.
QString defaultChangeName();

class PendingChange : public Changelist
{
    Q_OBJECT

public:
    static constexpr int objectType = 7;
    // File reports are announced once, this long after the last one.
    static constexpr int refreshDelayMs = 50;

    // The fstat runs of requestFstat.
    enum FstatMode
    {
        OpenedFiles = 0,     // every opened file of the change
        OpenedProbe = 1,     // one record: is any file opened in it
        UnresolvedProbe = 2, // one record: is any opened file unresolved
        ShelvedFiles = 3     // the shelved files
    };

    // The default change takes the configured user and client and counts
    // as loaded from a list.
    static Ptr<PendingChange> create(Stash *stash, const QString &name);
    ~PendingChange() override;

    bool exists() const override;
    // -2 for "default", -1 for another name beginning with "default".
    int number() const override;
    QString stream() const override;
    bool hasStream() const override;
    QHash<QString, Ptr<Object>> relatedObjects(Stash *stash) override;
    bool describeShelved() const override { return shelvedDescribed; }
    // "Status" is anything but "submitted".
    bool hasExpectedStatus() const override;
    void applyListData(const Op::TagDict &record) override;

    // Called by a file object as it enters or leaves the change.
    void addOpenedFile(const Ptr<File> &file);
    void removeOpenedFile(File *file);
    void requestFstat(Stash *stash, int mode);
    // The default change takes the configured user and client again.
    void adoptConfiguredIdentity(Stash *stash);
    // The configured user and client are the change's.
    bool belongsToCurrentWorkspace() const;
    // The file objects of the change that need refreshing, by key.
    QHash<QString, Ptr<Object>> staleOpenedFiles(Stash *stash);

    bool isLoading() const { return loading; }
    bool needsFstat() const { return fstatNeeded; }
    bool isProbeRunning() const { return probeRunning; }
    bool isProbePending() const { return probePending; }
    bool hasOpenedFiles() const { return openedFiles; }
    bool hasUnresolved() const { return unresolved; }
    bool hasShelvedFiles() const { return shelvedFiles; }
    QHash<QString, int> shelvedRevisions() const { return shelved; }
    QString describedStream() const { return describedStreamName; }

signals:
    void shelvedFilesDone();
    void fstatPendingDone();

public slots:
    // Connected by name (Op::connectOperationSlots): prefix "process" from
    // Changelist, "update" from Form for update*, "shelve" (pendingchange.cpp)
    // for shelve*; the fstat* slots are connected one by one.
    void processDone(const Op::Operation &op) override;
    void updateMessage(const Op::Operation &op, const Op::Message &msg) override;
    void openedTaggedData(const Op::Operation &op, const Op::TagDict &data);
    void openedDone(const Op::Operation &op);
    void shelveTaggedData(const Op::Operation &op, const Op::TagDict &dataDict);
    void shelveMessage(const Op::Operation &op, const Op::Message &msg);
    void shelveDone(const Op::Operation &op);
    void timerUpdate();
    void fstatData(const Op::Operation &op, const Op::Fstat &fstat);
    void fstatDone(const Op::Operation &op);
    void fstatShelvedData(const Op::Operation &op, const Op::Fstat &fstat);
    void fstatShelvedDone(const Op::Operation &op);

protected:
    void performUpdate(Stash *stash) override;
    void updateDidFinish(bool ok) override;

private:
    PendingChange(Stash *stash, const QString &name);

    // change -o [<number>], answered by the form's own fetch.
    void runChangeForm(Stash *stash);
    void startRefreshTimer();
    int comparePaths(const QString &a, const QString &b) const;

    bool loading = false;
    bool fstatNeeded = false;
    bool probeRunning = false;
    bool openedFiles = false;
    bool unresolved = false;
    bool probeFoundUnresolved = false;
    bool shelvedFiles = false;
    bool probePending = false;
    QTimer *refreshTimer = nullptr; // a child, made on first use
    QHash<QString, int> shelved;
    QString describedStreamName;
    bool shelvedDescribed = false;
};

} // namespace Obj
