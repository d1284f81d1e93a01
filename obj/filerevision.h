// One revision of one depot file: its depot path and revision number and
// what the server reports about it (the change that made it, its date, user
// and workspace, the action, file type, size and digest, the change
// description, where it was integrated from and its integration records).
// The stash's server object files one per "<depot path>#<revision>"; the
// change objects fill them from the file rows of a change description, and
// the file manager from fstat records. A revision never runs a command of
// its own: its refresh hands it to the stash's file manager, which fetches
// every waiting revision in one filelog command. Main thread only.

#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include "coreutil/filetype.h"
#include "coreutil/ptrutil.h"
#include "obj/object.h"
#include "op/tagdict.h"

namespace Op
{
struct Fstat;
}

namespace Obj
{

// One integration record of a revision: how it relates to another file's
// revisions.
class BranchRecord : public PtrUtil::Countable
{
public:
    QString file;
    QString how;
    quint32 startRevision = 0;
    quint32 endRevision = 0;
    qint32 index = 0;
};

class FileRevision : public Object
{
    Q_OBJECT
    Q_PROPERTY(uint revision READ revisionNumber)
    Q_PROPERTY(uint change READ changeNumber)
    Q_PROPERTY(QDateTime depotDate READ depotDate)
    Q_PROPERTY(QString user READ userName)
    Q_PROPERTY(QString client READ clientName)
    Q_PROPERTY(QString action READ actionText)
    Q_PROPERTY(QString fileType READ fileTypeText)
    Q_PROPERTY(QString fileSize READ fileSizeText)
    Q_PROPERTY(QString description READ descriptionText)
    Q_PROPERTY(QString shortDescription READ shortDescriptionText)
    Q_PROPERTY(QString directoryPath READ directoryPath)
    Q_PROPERTY(qlonglong size READ size)

public:
    static constexpr int objectType = 18;
    // loadMark while nothing of the change is known, and once it is.
    static constexpr int notLoaded = 3;
    static constexpr int changeDataLoaded = 1;

    // text: a depot path, "#" and a revision number.
    FileRevision(Stash *stash, const QString &text);
    ~FileRevision() override;

    // The default field list of a list of revisions.
    static QStringList defaultFields();

    // The last component of the depot path.
    QString name() const override;
    // Depot path, "#", revision.
    QString key() const override;
    // The same, the depot path escaped, as a command argument.
    QString spec() const;

    // Row `row` of indexed tagged output (filelog rows, the file rows of a
    // change description); a negative row reads the plain field names.
    void updateFromTaggedData(const Op::TagDict &record, int row);
    void setChangeInfo(quint32 change, const QString &date, const QString &user,
                       const QString &client, const QString &description,
                       const QString &shortDescription);
    void updateFromFstat(const Op::Fstat &fstat);
    void mergeSizeAndDigest(qint64 size, const QString &digest);

    QString depotPath() const { return path; }
    uint revisionNumber() const { return revision; }
    uint changeNumber() const { return change; }
    quint32 depotTime() const { return time; }
    QDateTime depotDate() const;
    QString userName() const { return user; }
    bool isUserKnown() const { return userKnown; }
    QString clientName() const { return client; }
    QString actionText() const;
    int action() const { return openAction; }
    QString fileTypeText() const;
    FileType fileType() const { return type; }
    QString fileSizeText() const;
    qint64 size() const { return bytes; }
    QString digest() const { return contentDigest; }
    QString descriptionText() const { return description; }
    QString shortDescriptionText() const { return shortDescription; }
    QString directoryPath() const;
    int loadMark() const { return mark; }
    void setLoadMark(int loadMark) { mark = loadMark; }
    QString fromFile() const { return integratedFrom; }
    QString fromRev() const { return integratedFromRev; }
    const QList<Ptr<BranchRecord>> &integrations() const { return records; }
    QString integrationSummary() const { return summary; }

protected:
    void performUpdate(Stash *stash) override;

private:
    // It finishes the refreshes it fetched.
    friend class FileManager;

    void readIntegrations(const Op::TagDict &record, const QString &row);

    QString path;
    quint32 revision = 0;
    quint32 change = 0;
    quint32 time = 0;
    qint64 bytes = -1;
    QString contentDigest;
    QString user;
    bool userKnown = false;
    QString client;
    QString description;
    QString shortDescription;
    qint32 openAction = 0;
    qint32 mark = notLoaded;
    QString integratedFrom;
    QString integratedFromRev;
    QList<Ptr<BranchRecord>> records;
    QString summary;
    FileType type;
};

// The file manager's revision set, as an operation's property carries it.
using RevSet = QList<Ptr<FileRevision>>;

} // namespace Obj

Q_DECLARE_METATYPE(Obj::RevSet)
