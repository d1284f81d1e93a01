// The object for one file path of a stash, in depot syntax ("//depot/a.png")
// or as a local path. A file object keeps almost nothing of its own: every
// fact is read on demand from the file state (obj/filestate.h) that the
// stash's file manager (obj/filemanager.h) keeps under the file's key, and
// from the local file information that the object cache keeps for local
// paths. Its properties serve the query engine and views. One object per
// path and stash, created by the object cache and the server object.
// Main thread only.

#pragma once

#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>

#include "coreutil/filetype.h"
#include "obj/filespec.h"
#include "obj/filestate.h"

class QFileInfo;

namespace Obj
{

class PendingChange;

class File : public FileSpec
{
    Q_OBJECT
    Q_PROPERTY(QString directoryPath READ directoryPathProperty)
    Q_PROPERTY(QString localPath READ localPathProperty)
    Q_PROPERTY(QString depotPath READ depotPathProperty)
    Q_PROPERTY(QString haveHeadRevision READ haveHeadRevision)
    Q_PROPERTY(QString revisionStatus READ revisionStatus)
    Q_PROPERTY(QDateTime localModificationDate READ localModificationDate)
    Q_PROPERTY(QString fileSize READ fileSizeText)
    Q_PROPERTY(QString localKind READ localKindText)
    Q_PROPERTY(bool localDownloaded READ localDownloaded)
    Q_PROPERTY(QString fileType READ fileTypeText)
    Q_PROPERTY(QSize imgDimensions READ imgDimensions)
    Q_PROPERTY(int imgFormat READ imgFormat)
    Q_PROPERTY(QSize imgResolution READ imgResolution)
    Q_PROPERTY(int imgDepth READ imgDepth)
    Q_PROPERTY(QString pendingChange READ pendingChange)
    Q_PROPERTY(QString pendingAction READ pendingAction)
    Q_PROPERTY(QString resolveStatus READ resolveStatus)
    Q_PROPERTY(QString checkedOutBy READ checkedOutBy)
    Q_PROPERTY(QString lockedByUser READ lockedByUser)
    Q_PROPERTY(uint headChange READ headChange)
    Q_PROPERTY(QDateTime depotHeadDate READ depotHeadDate)
    Q_PROPERTY(QString actionAtHead READ actionAtHead)
    Q_PROPERTY(uint haveRevision READ haveRevision)
    Q_PROPERTY(uint headRevision READ headRevision)
    Q_PROPERTY(QString haveblob READ haveBlob)
    Q_PROPERTY(QString headblob READ headBlob)
    Q_PROPERTY(QString haveCommit READ haveCommit)
    Q_PROPERTY(QString headCommit READ headCommit)
    Q_PROPERTY(QString repoName READ repoName)
    Q_PROPERTY(qint64 size READ size)

public:
    static constexpr int objectType = 17;

    // A new object for the path: a depot path as given (the server object's
    // key), a local path in the file manager's key form. A local file counts
    // as up to date at once.
    static Ptr<File> create(Stash *stash, const QString &path);
    // The fields a list of files shows by default.
    static QStringList defaultFields();

    ~File() override;

    QString name() const override;
    bool update(Stash *stash, qint64 maxAge, bool force) override;
    bool exists() const override;

    QString path() const override;
    QString depotPath(Stash *stash) const override;
    QString localPath(Stash *stash) const override;
    QString clientPath(Stash *stash) const override;
    bool existsLocally(Stash *stash) const override;
    QString directoryPath(Stash *stash) override;
    bool isLocal() const override { return !depotSide; }
    bool isSymLink() const override;
    bool isHidden() const override;
    bool isMapped(Stash *stash) const override;
    virtual bool isInDepot() const;

    // The key the object was created with and looks its state up by.
    QString filePathKey() const { return filePath; }
    // The state the file manager holds for the key now; null when none.
    FileState *state() const;
    // Hands a state just built from an fstat result to the object.
    void setFileState(const FileStatePtr &state, Stash *stash);
    const FileStatePtr &lastState() const { return lastHandedState; }
    // The change names remembered from the last hand-over.
    QString oldChange() const { return oldChangeName; }
    QString newChange() const { return newChangeName; }
    // The file object of the state's depot path (created when needed).
    Ptr<File> depotFile(Stash *stash) const;
    QString haveRevisionText() const;
    bool sharesState(const File *other) const;
    FileType fileType() const;
    void markUnmapped();
    // The object cache's information of the local copy; never created here.
    QFileInfo *fileInfo() const;
    // The image summary of the local copy, computed once per state.
    ImageInfo imageInfo() const;

    static QString actionName(int action);
    static QString resolvedText();
    static QString unresolvedText();
    static QString formatFileSize(qint64 size);

    // Properties.
    QString directoryPathProperty();
    QString localPathProperty() const;
    QString depotPathProperty() const;
    QString haveHeadRevision() const;
    QString revisionStatus() const;
    QDateTime localModificationDate() const;
    QString fileSizeText() const;
    QString localKindText() const;
    bool localDownloaded() const;
    QString fileTypeText() const;
    QSize imgDimensions() const { return imageInfo().size; }
    int imgFormat() const { return imageInfo().format; }
    QSize imgResolution() const { return imageInfo().resolution; }
    int imgDepth() const { return imageInfo().depth; }
    QString pendingChange() const;
    QString pendingAction() const;
    QString resolveStatus() const;
    QString checkedOutBy() const;
    QString lockedByUser() const;
    uint headChange() const;
    QDateTime depotHeadDate() const;
    QString actionAtHead() const;
    uint haveRevision() const;
    uint headRevision() const;
    QString haveBlob() const;
    QString headBlob() const;
    QString haveCommit() const;
    QString headCommit() const;
    QString repoName() const;
    qint64 size() const;

public slots:
    // The change list's answers: the change the file was last seen leaving,
    // or entering, is in the list.
    void isInlistCallbackOldChange(bool inList);
    void isInlistCallbackNewChange(bool inList);

protected:
    void performUpdate(Stash *stash) override;

private:
    // It finishes the refreshes its fstat results answer.
    friend class FileManager;

    File(Stash *stash, const QString &path);

    Stash *currentStash() const;
    bool isGraphFile(const FileState *state) const;
    // Asks the stash's pending change list whether the change of that name
    // exists (its in-list check); the answer comes on the slot (textual
    // form), at once when the list holds the name.
    void askChangeList(Stash *stash, const QString &changeName, const char *answerSlot);
    // The pending change of that name in the stash's list, when it is one.
    PendingChange *pendingChangeNamed(Stash *stash, const QString &changeName) const;

    const bool depotSide;
    const QString filePath;
    QString cachedDirectoryPath;
    QString newChangeName;
    QString oldChangeName;
    FileStatePtr lastHandedState;
};

} // namespace Obj
