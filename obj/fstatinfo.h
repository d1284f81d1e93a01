// One fstat result as the file manager's queue hands it on: the file-wide
// fields of one Op::Fstat record joined with the fields of one of its
// client states (Op::FstatClientState). Names follow the server's fields.
// Registered as a meta type so that it travels in queued signals.

#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include "coreutil/filetype.h"
#include "op/fstat.h"

namespace Obj
{

struct FstatInfo
{
    qint32 disposition = 0; // Op::OpFstat_h::FileDisposition
    QString depotFile;      // plain
    QString movedFile;      // escaped
    QString clientFile;     // escaped
    QString path;           // local path
    qint32 headRev = 0;
    qint32 movedRev = 0;
    qint32 haveRev = 0;
    QString headBlob;
    QString haveBlob;
    QString changeCommit;
    QString headCommit;
    QString repoName;
    QString haveCommit;
    FileType headType;
    FileType type;
    qint32 action = 0; // Op::OpFstat_h::FileOpenAction
    qint32 headAction = 0;
    qint32 otherAction = 0;
    QString actionOwner;
    // -1 not opened, 0 the default change, else the change number.
    qint32 change = -1;
    qint32 headChange = 0;
    quint32 headTime = 0;
    bool unresolved = false;
    bool resolved = false;
    bool reresolvable = false;
    bool writable = false;
    bool ourLock = false;
    bool otherLock = false;
    QString otherLockOwner;
    QList<Op::FstatOtherOpen> otherOpens;
    bool andmap = false;
    qint64 fileSize = -1;
    QString digest;

    // The file-wide fields of the record.
    void setRecord(const Op::Fstat &fstat);
    // The fields of one client state.
    void setClientState(const Op::FstatClientState &state);
};

} // namespace Obj

Q_DECLARE_METATYPE(Obj::FstatInfo)
