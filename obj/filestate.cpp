// The queries of a file state record (see filestate.h).

#include "obj/filestate.h"

namespace Obj
{

using namespace Op::OpFstat_h;

bool FileState::isOpenedForAdd() const
{
    return action == FileOpen_Add || action == FileOpen_MoveAdd;
}

bool FileState::isNewlyAdded() const
{
    return action == FileOpen_Add || action == FileOpen_Branch || action == FileOpen_Import ||
           action == FileOpen_MoveAdd;
}

bool FileState::isNotLatest() const
{
    if (disposition == FileDisp_InGraphDepot) return !haveBlob.isEmpty() && haveBlob != headBlob;
    if (isNewlyAdded()) return false;
    // A file being deleted, or deleted at the head, is only out of date
    // while the workspace still has a revision of it.
    if ((action == FileOpen_Delete || action == FileOpen_MoveDelete) && haveRevision == 0)
        return false;
    if (Op::isDeletedAction(headAction) && haveRevision == 0) return false;
    return disposition == FileDisp_InDepot && haveRevision < headRevision;
}

} // namespace Obj
