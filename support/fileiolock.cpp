// Byte-range locks on an open handle, which serialise the processes that
// append to one file (see platform/filelocks.h for the lock byte and why
// the locks belong to the open file).

#include "support/filehandle.h"
#include "support/platform/filelocks.h"

int LockRange(HandleRecord *record, int kind)
{
    if (!record || record->osHandle < 0 || kind < 0 || kind > 4) return -1;
    if (Platform::LockByte(record->osHandle, kind) != 0) return -1;
    record->lockType = kind;
    if (kind == 0)
        record->recordFlags &= ~HR_LOCKED;
    else
        record->recordFlags |= HR_LOCKED;
    return 0;
}
