// Byte-range locks over the open-file-description fcntl commands (see
// filelocks.h).

#include "support/platform/filelocks.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

namespace Platform
{

// Sets or drops an advisory lock on a single byte of an open file. The kind selects the lock type
// and whether the command waits; IsLockTaken then interprets the errno of a failed try.
int LockByte(int fd, int kind)
{
    struct flock fl;
    memset(&fl, 0, sizeof(fl)); // l_pid must be 0 for these commands
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(LockOffset);
    fl.l_len = 1;
    int command = F_OFD_SETLK;
    switch (kind)
    {
    case LockUnlock:
        fl.l_type = F_UNLCK;
        break;
    case LockSharedWait:
        fl.l_type = F_RDLCK;
        command = F_OFD_SETLKW;
        break;
    case LockExclusiveWait:
        fl.l_type = F_WRLCK;
        command = F_OFD_SETLKW;
        break;
    case LockSharedTry:
        fl.l_type = F_RDLCK;
        break;
    case LockExclusiveTry:
        fl.l_type = F_WRLCK;
        break;
    // Rejected before fcntl is reached, so an unknown kind changes no lock.
    default:
        errno = EINVAL;
        return -1;
    }
    for (;;)
    {
        if (fcntl(fd, command, &fl) == 0) return 0;
        // A signal can interrupt a waiting command before the lock is granted, so the same request
        // is repeated.
        if (errno != EINTR) return -1;
    }
}

bool IsLockTaken(int code)
{
    return code == EAGAIN || code == EACCES;
}

} // namespace Platform
