// The common base of the two change forms: a submitted change
// (obj/change.h, object type 1) and a pending change (obj/pendingchange.h,
// type 7). A changelist is a form named by its change number that also
// keeps the set of the change's files and the set of the jobs it fixes.
// Instead of the form command it refreshes itself with "describe -s" and
// fills its fields, files and jobs from the one tagged record that comes
// back; for a submitted change it also fills the revision object of every
// file. The change lists (obj/changeformlist.h) make them. Main thread only.

#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "obj/form.h"
#include "op/message.h"
#include "op/tagdict.h"

namespace Op
{
class Operation;
}

namespace Obj
{

class Changelist : public Form
{
    Q_OBJECT

public:
    // The stream state read from the "streamStatus" field.
    enum StreamState
    {
        StreamOpened = 0,
        StreamShelved = 1,
        StreamOpenedShelved = 2,
        StreamSubmitted = 3,
        StreamNone = 4
    };

    // A describe of a large change hands control to the event loop after
    // this many files, then after n * n * 1000 more on the n-th pass.
    static constexpr int firstYieldFiles = 100;

    Changelist(int type, Stash *stash, const QString &name);
    ~Changelist() override;

    // The form's exists flag and the status the class expects.
    bool exists() const override;
    // Stores the files, wildcards escaped, in the field "Files".
    void fillDerivedFields() override;

    virtual QString stream() const;
    virtual bool hasStream() const;
    virtual int number() const;
    virtual QHash<QString, Ptr<Object>> relatedObjects(Stash *stash) = 0;
    virtual bool describeShelved() const = 0;
    virtual bool hasExpectedStatus() const;

    int streamState() const;
    QString status() const;
    QString client() const;
    // The last describe record carried "streamDeleted"; never reset.
    bool isStreamDeleted() const { return streamDeleted; }

    int fileCount() const { return int(files.size()); }
    QSet<QString> fileSet() const { return files; }
    int jobCount() const { return int(jobs.size()); }
    QStringList jobList() const { return QStringList(jobs.cbegin(), jobs.cend()); }
    // The stash's maxChangelistFileCount is at least the number of files.
    bool filesWithinLimit() const;
    QStringList escapedFileList() const;

    // Paths with their wildcard escapes decoded, except addRawFile.
    void addFile(const QString &path);
    void addFiles(const QStringList &paths);
    void addRawFile(const QString &path);
    void setFiles(const QStringList &paths);
    bool removeFile(const QString &path);
    void setJobs(const QStringList &names);

public slots:
    // Connected by name (Op::connectOperationSlots), prefix "process".
    void processTaggedData(const Op::Operation &op, const Op::TagDict &data);
    void processMessage(const Op::Operation &op, const Op::Message &msg);
    virtual void processDone(const Op::Operation &op);

protected:
    // describe [-f] -s [-S] <name>.
    void performUpdate(Stash *stash) override;
    // A name that would be read as an option is never sent; the refusal
    // is logged and the refresh ends as failed.
    bool refusesName();
    // The server's protocol level, 0 while unknown.
    int serverLevel() const;

    // Counts one described file and hands control to the event loop at the
    // growing distances of firstYieldFiles.
    class YieldCounter
    {
    public:
        void step();

    private:
        int left = firstYieldFiles;
        int passes = 0;
    };

    // The two errors of describe that say the change number names no change.
    static bool namesNoChange(const Op::Message &msg);

private:
    bool streamDeleted = false;
    QSet<QString> files;
    QSet<QString> jobs;
};

} // namespace Obj
