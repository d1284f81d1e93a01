// One file's server state as the "fstat" command reports it, the argument
// of the operation's fstatData signal: the depot side (paths, head revision,
// types, other users' opens, size, digest, attributes) and one client state
// per client path. The fstat task fills it (op/fstatreader.h) and works out
// the dispositions before the record leaves the pool thread; the object
// model, its file manager and the daemon's attribute agent read it. Every
// member is an implicitly shared value, so copies are cheap.
//
// The file types are the object model's Obj::FileType, which lives in
// coreutil/ so that this layer may hold it (op/ does not include obj/).

#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariantHash>

#include "coreutil/filetype.h"

namespace Op
{

// The file as seen from one client path.
struct FstatClientState
{
    qint32 disposition = 0; // Op::OpFstat_h::FileDisposition, set before posting
    QString clientFile;
    QString path;
    qint32 haveRev = 0;
    bool andmap = false;
    QString haveBlob;
    QString haveCommit;
    QString changeCommit;
    bool unresolved = false;
    bool resolved = false;
    bool reresolvable = false;
    bool shelved = false;
    QString actionOwner;
    qint32 action = 0; // Op::OpFstat_h::FileOpenAction
    // -1 when the tag is absent, 0 for "default".
    qint32 change = -1;
    bool writable = false;
};

// Another user's open of the file.
struct FstatOtherOpen
{
    QString otherOpen; // names the other user and client
    QString otherAction;
    QString otherChange; // "default" when the tag is absent or empty
    bool otherLock = false;
};

struct Fstat
{
    // As sent, wildcards still escaped: the form commands take.
    QString depotFile;
    // With the escapes of "@", "#", "%" and "*" decoded.
    QString plainDepotFile;
    QString movedFile;
    qint32 headRev = 0;
    qint32 movedRev = 0;
    QString headBlob;
    QString headCommit;
    QString repoName;
    Obj::FileType headType;
    // "type", else "headType".
    Obj::FileType type;
    qint32 headAction = 0;  // Op::OpFstat_h::FileOpenAction
    qint32 otherAction = 0; // the smallest non-zero action of the other opens
    qint32 headChange = 0;
    // Seconds since the epoch, shifted by the server's time-zone offset.
    quint32 headTime = 0;
    bool isMapped = false;
    // Keyed by local path, or by plainDepotFile for the current state.
    QMap<QString, FstatClientState> clientStates;
    bool ourLock = false;
    bool lockGlobal = false;
    bool lockOnCommit = false;
    bool otherLocked = false;
    QString otherLockOwner; // the last locking other open
    QList<FstatOtherOpen> otherOpens;
    qint64 fileSize = -1; // -1 when the tag is absent
    QString digest;
    // Keyed by full tag name ("attr-thumb", "attrDigest-thumb", ...): a
    // QByteArray for hex-decoded values, else a QString.
    QVariantHash attributes;

    // The client state kept under plainDepotFile, or a default one.
    FstatClientState currentRecord() const;
    // Copies every state without "andmap" under plainDepotFile, then sets
    // each state's disposition from the depot side and its own revision.
    void resolveDispositions();
};

} // namespace Op

Q_DECLARE_METATYPE(Op::Fstat)
Q_DECLARE_METATYPE(Op::FstatClientState)
Q_DECLARE_METATYPE(Op::FstatOtherOpen)
