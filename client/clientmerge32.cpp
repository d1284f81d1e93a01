// The three-way merge without a common base (see clientmerge32.h).

#include "client/clientmerge32.h"

#include "client/clientuser.h"
#include "support/error.h"
#include "support/msgcatalog.h"

int ClientMerge32::AutoResolve(int mode)
{
    Error chunks;
    chunks.Set(MsgClient::DiffChunksBetweenYoursTheirs) << theirChunks;
    ui->Message(&chunks);

    // With showAll, force answers edited before theirChunks is looked at. Otherwise 3 theirs
    // chunks give theirs under force and skip in other modes.
    if (showAll && mode == MODE_FORCE) return RESOLVE_EDITED;
    if (theirChunks) return mode == MODE_FORCE ? RESOLVE_THEIRS : RESOLVE_SKIP;
    return RESOLVE_THEIRS;
}
