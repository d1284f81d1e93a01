// The flat fstat result record (see fstatinfo.h).

#include "obj/fstatinfo.h"

namespace Obj
{

// Copies an fstat result into one flat record in two halves: setRecord takes the file-wide fields
// and setClientState those of one client state. The halves share no field, so they can be called
// in either order, and one can be renewed without disturbing the other. Until its half is called,
// a field keeps its default, such as -1 for change.
void FstatInfo::setRecord(const Op::Fstat &fstat)
{
    depotFile = fstat.plainDepotFile;
    movedFile = fstat.movedFile;
    headRev = fstat.headRev;
    movedRev = fstat.movedRev;
    headBlob = fstat.headBlob;
    headCommit = fstat.headCommit;
    repoName = fstat.repoName;
    headType = fstat.headType;
    type = fstat.type;
    headAction = fstat.headAction;
    otherAction = fstat.otherAction;
    headChange = fstat.headChange;
    headTime = fstat.headTime;
    ourLock = fstat.ourLock;
    otherLock = fstat.otherLocked;
    otherLockOwner = fstat.otherLockOwner;
    otherOpens = fstat.otherOpens;
    fileSize = fstat.fileSize;
    digest = fstat.digest;
}

// Assigns its whole half, so applying another state to the same object leaves nothing of the
// previous one.
void FstatInfo::setClientState(const Op::FstatClientState &state)
{
    disposition = state.disposition;
    clientFile = state.clientFile;
    path = state.path;
    haveRev = state.haveRev;
    haveBlob = state.haveBlob;
    changeCommit = state.changeCommit;
    haveCommit = state.haveCommit;
    action = state.action;
    actionOwner = state.actionOwner;
    change = state.change;
    unresolved = state.unresolved;
    resolved = state.resolved;
    reresolvable = state.reresolvable;
    writable = state.writable;
    andmap = state.andmap;
}

} // namespace Obj
