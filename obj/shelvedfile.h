// One file shelved in a pending change: a depot path and the number of the
// change it is shelved in. It answers the same path queries as files and
// directories, and fills itself with one fstat restricted to the shelf
// (fstat -Op -Rs -e <change> <path>), or is filled by its pending change
// when that reads its shelved files. The stash's server object makes and
// keeps them, one per depot path and change. File type, size and digest,
// once known, stay; the rest follows every record.

#pragma once

#include <QString>

#include "coreutil/filetype.h"
#include "obj/filespec.h"
#include "op/fstat.h"
#include "op/tagdict.h"

namespace Op
{
class Operation;
}

namespace Obj
{

class ShelvedFile : public FileSpec
{
    Q_OBJECT
    Q_PROPERTY(QString directoryPath READ directoryPathProperty)
    Q_PROPERTY(QString depotPath READ depotPathProperty)
    Q_PROPERTY(uint revision READ revision)
    Q_PROPERTY(QString fileSize READ fileSizeText)
    Q_PROPERTY(QString localKind READ localKind)
    Q_PROPERTY(QString fileType READ fileTypeText)
    Q_PROPERTY(uint pendingChange READ pendingChange)
    Q_PROPERTY(QString pendingAction READ pendingActionText)
    Q_PROPERTY(QString resolveStatus READ resolveStatus)
    Q_PROPERTY(qlonglong size READ size)

public:
    static constexpr int objectType = 20;

    // The change text reads as an unsigned decimal number, else 0.
    ShelvedFile(Stash *stash, const QString &depotPath, const QString &change);

    QString name() const override;
    // The depot path followed at once by the change number.
    QString key() const override;
    QString path() const override { return depot; }
    QString depotPath(Stash *) const override { return depot; }
    QString localPath(Stash *stash) const override;
    QString clientPath(Stash *stash) const override;
    bool existsLocally(Stash *stash) const override;
    QString directoryPath(Stash *stash) override;
    // The plain path limited to the shelf ("@=<change>").
    Op::FileSpecArg fileSpecArg(Stash *stash) const override;
    bool isLocal() const override { return false; }
    bool isSymLink() const override { return typeOfFile.isSymlink(); }
    bool isHidden() const override { return false; }
    virtual QString movedFile() const { return moved; }
    virtual bool isShelved() const { return true; }

    // Fills the object from a record of the shelf and ends its refresh.
    void updateFromFstat(const Op::Fstat &fstat);
    // Fills revision, action, type, digest and size from the entries of
    // file `index` of a describe record ("rev<i>", "action<i>", "type<i>",
    // "digest<i>", "fileSize<i>"; unnumbered when index is negative) and
    // ends the refresh. An empty revision or size leaves the one known.
    void updateFromDescribe(const Op::TagDict &record, int index);

    QString directoryPathProperty() const;
    QString depotPathProperty() const;
    uint revision() const { return rev; }
    QString fileSizeText() const;
    QString localKind() const;
    QString fileTypeText() const { return typeOfFile.text; }
    uint pendingChange() const { return change; }
    int pendingAction() const { return action; }
    QString pendingActionText() const;
    QString resolveStatus() const;
    qlonglong size() const { return fileSize; }
    QString digest() const { return contentDigest; }
    const FileType &fileType() const { return typeOfFile; }

protected:
    // The shelf fstat.
    void performUpdate(Stash *stash) override;

private slots:
    void fstatData(const Op::Operation &op, const Op::Fstat &fstat);
    void fstatDone(const Op::Operation &op);

private:
    QString depot;
    QString local;
    QString moved;
    qint32 action = 0;
    uint change = 0;
    uint rev = 0;
    qint64 fileSize = -1;
    FileType typeOfFile;
    QString contentDigest;
    QString localKindText;
    bool resolved = false;
    bool unresolved = false;
    // The running shelf fstat delivered a record.
    bool recordSeen = false;
};

} // namespace Obj
