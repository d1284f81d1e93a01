// The merge factory and the interface's own behaviour (see clientmerge.h).

#include "client/clientmerge.h"

#include "client/clientmerge2.h"
#include "client/clientmerge3.h"
#include "client/clientmerge32.h"

ClientMerge *ClientMerge::Create(ClientUser *ui, FileSysType yoursType, FileSysType resultType,
                                 FileSysType theirsType, FileSysType baseType, int kind)
{
    switch (kind)
    {
    case KIND_TWO_WAY:
        // A two-way merge has no result and no base file, so resultType and baseType are dropped
        // here.
        return new ClientMerge2(ui, yoursType, theirsType);
    case KIND_THREE_WAY_NO_BASE:
        return new ClientMerge32(ui, yoursType, resultType, theirsType, baseType);
    default:
        return new ClientMerge3(ui, yoursType, resultType, theirsType, baseType);
    }
}

// Passes the work to the kind's own ChmodYours. The return value is 0 even when that call sets e,
// so a failure shows in e alone.
int ClientMerge::SetYourPerms(const StrPtr &perms, Error *e)
{
    ChmodYours(perms, e);
    return 0;
}
