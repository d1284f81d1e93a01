// What the server last reported about one file path, shared by the file
// manager's state cache (obj/filemanager.h) and the file objects that stand
// for the depot and the workspace side of the file (obj/file.h): paths,
// revisions, the open in this workspace and in others, types, size and a
// lazily computed summary of the local copy as an image. Counted, main
// thread only. The file manager builds one per fstat result; apart from it
// only File::markUnmapped and the image summary change a registered record.

#pragma once

#include <QList>
#include <QString>

#include "coreutil/filetype.h"
#include "coreutil/ptrutil.h"
#include "obj/imageinfo.h"
#include "op/opfstat.h"

namespace Obj
{

class FileState : public PtrUtil::Countable
{
public:
    // Another workspace's open of the file; user is "user@workspace".
    struct OtherOpen
    {
        QString user;
        QString action; // interned
        QString change; // "default" or a number, interned
    };

    FileState() = default;
    // Copies every value (a new record starts without owners).
    FileState(const FileState &other) = default;
    FileState &operator=(const FileState &other) = default;

    bool isOpenedForAdd() const;
    // Opened for add, branch, import or move/add: no earlier revision in
    // this workspace's view of it.
    bool isNewlyAdded() const;
    // The workspace copy is not the head revision.
    bool isNotLatest() const;
    bool hasAction() const { return action != Op::OpFstat_h::FileOpen_None; }

    Op::OpFstat_h::FileDisposition disposition = Op::OpFstat_h::FileDisp_Unknown;
    QString depotPath; // plain
    QString localPath; // native separators, drive letter lower-cased
    QString clientPath;
    quint32 haveRevision = 0;
    quint32 headRevision = 0;
    QString haveBlob;
    QString headBlob;
    QString haveCommit;
    QString headCommit;
    QString repoName;
    quint32 headChange = 0;
    quint32 headTime = 0; // seconds since 1970 UTC
    Op::OpFstat_h::FileOpenAction headAction = Op::OpFstat_h::FileOpen_None;
    Op::OpFstat_h::FileOpenAction action = Op::OpFstat_h::FileOpen_None;
    QString changeName; // "default", a number, or empty when not opened
    QString lockOwner;  // "user@workspace" of another workspace's lock
    bool unresolved = false;
    bool resolved = false;
    // The fstat client record's "reresolvable" mark, kept by the file
    // manager: such a file still lies in the workspace.
    bool reresolvable = false;
    bool openedByCurrentUser = false;
    QList<OtherOpen> otherOpens;
    QString actionOwner;
    FileType headType;
    FileType type;
    qint64 fileSize = -1;
    bool andmap = false;
    ImageInfo imageInfo;

    // Further values of the fstat result that the file manager keeps.
    QString movedPath; // plain
    quint32 movedRevision = 0;
    Op::OpFstat_h::FileOpenAction otherAction = Op::OpFstat_h::FileOpen_None;
    QString changeCommit;
    QString digest;
    bool ourLock = false;
    bool otherLock = false;
    bool lockGlobal = false;
    bool lockOnCommit = false;
    bool writable = false;
};

using FileStatePtr = PtrUtil::Ptr<FileState>;

} // namespace Obj
