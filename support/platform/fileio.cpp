// open(2), read(2), write(2), lseek(2), ftruncate(2) and friends for the
// handle layer of the file classes (see fileio.h).

#include "support/platform/fileio.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "support/strbuf.h"

namespace Platform
{

namespace
{

// Wraps the descriptor calls, repeating reads, writes, opens and truncations that a signal
// interrupted, and adds opens that accept only certain kinds of file. OpenOwnFile and
// OpenRegularFile share one pattern: open without following a link or blocking, judge the
// descriptor by fstat, then restore blocking mode before handing it over. Judging the descriptor
// rather than the path matters because the name may point to something else by then. The remaining
// functions answer questions about ownership, identity and private directories.
int OpenFlags(const OpenRequest &request)
{
    int flags = O_CLOEXEC;
    if (request.access == 1)
        flags |= O_WRONLY;
    else if (request.access == 2)
        flags |= O_RDWR;
    else
        flags |= O_RDONLY;
    if (request.create) flags |= O_CREAT;
    if (request.truncate) flags |= O_TRUNC;
    // O_EXCL has no defined meaning without O_CREAT, so exclusive alone is ignored. Write access
    // with create and exclusive gives O_WRONLY, O_CREAT, O_EXCL and O_NOFOLLOW on top of
    // O_CLOEXEC.
    if (request.create && request.exclusive) flags |= O_EXCL | O_NOFOLLOW;
    if (request.append) flags |= O_APPEND;
    if (request.noFollow) flags |= O_NOFOLLOW;
    return flags;
}

// Opened here means "acceptable", not that a descriptor exists. The owner is compared only for
// regular files, so another user's directory yields Directory, not OtherOwner. Whatever is left
// after the named types counts as Device.
OwnFileOpen KindOf(const struct stat &st)
{
    if (S_ISLNK(st.st_mode)) return OwnFileOpen::SymbolicLink;
    if (S_ISDIR(st.st_mode)) return OwnFileOpen::Directory;
    if (S_ISFIFO(st.st_mode)) return OwnFileOpen::Fifo;
    if (S_ISSOCK(st.st_mode)) return OwnFileOpen::Socket;
    if (!S_ISREG(st.st_mode)) return OwnFileOpen::Device;
    return st.st_uid == geteuid() ? OwnFileOpen::Opened : OwnFileOpen::OtherOwner;
}

} // namespace

int OpenFile(const char *path, const OpenRequest &request)
{
    const int flags = OpenFlags(request);
    for (;;)
    {
        int fd = open(path, flags, static_cast<mode_t>(request.mode));
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

OwnFileOpen OpenOwnFile(const char *path, const OpenRequest &request, int *fd, unsigned *owner)
{
    *fd = -1;
    // A look first, so that a device is never opened at all (some act on
    // an open); the descriptor's own status below decides.
    struct stat st;
    // A failed look is not an error yet: the file may be missing and about to be created, and the
    // open below gives the real answer.
    if (lstat(path, &st) == 0)
    {
        if (owner) *owner = st.st_uid;
        const OwnFileOpen kind = KindOf(st);
        if (kind != OwnFileOpen::Opened) return kind;
    }
    // O_NOFOLLOW refuses a link swapped in after the look, O_NONBLOCK keeps a FIFO from stalling
    // the open, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int flags = OpenFlags(request) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int opened;
    do
        opened = open(path, flags, static_cast<mode_t>(request.mode));
    while (opened < 0 && errno == EINTR);
    if (opened < 0)
    {
        // Put there since the look (a FIFO without a reader refuses a
        // writer with ENXIO, a link gives ELOOP).
        const int code = errno;
        if (lstat(path, &st) == 0)
        {
            if (owner) *owner = st.st_uid;
            const OwnFileOpen kind = KindOf(st);
            // When an acceptable file is there, the open failed for its own reason, so the saved
            // code is reported instead.
            if (kind != OwnFileOpen::Opened) return kind;
        }
        errno = code;
        return OwnFileOpen::Failed;
    }
    if (fstat(opened, &st) != 0)
    {
        const int code = errno;
        close(opened);
        errno = code;
        return OwnFileOpen::Failed;
    }
    if (owner) *owner = st.st_uid;
    const OwnFileOpen kind = KindOf(st);
    if (kind != OwnFileOpen::Opened)
    {
        close(opened);
        return kind;
    }
    const int status = fcntl(opened, F_GETFL);
    // Clears just the one flag, so a requested O_APPEND stays in force.
    if (status < 0 || fcntl(opened, F_SETFL, status & ~O_NONBLOCK) < 0)
    {
        const int code = errno;
        close(opened);
        errno = code;
        return OwnFileOpen::Failed;
    }
    *fd = opened;
    return OwnFileOpen::Opened;
}

int64_t ReadFile(int fd, void *buf, int64_t len)
{
    for (;;)
    {
        ssize_t n = read(fd, buf, static_cast<size_t>(len));
        // A short count is returned as it is; a caller that needs all len bytes must call again.
        if (n >= 0 || errno != EINTR) return n;
    }
}

int64_t WriteFile(int fd, const void *buf, int64_t len)
{
    for (;;)
    {
        ssize_t n = write(fd, buf, static_cast<size_t>(len));
        if (n >= 0 || errno != EINTR) return n;
    }
}

int64_t SeekFile(int fd, int64_t offset, int whence)
{
    // Any whence other than 1 or 2 counts from the start.
    int how = whence == 2 ? SEEK_END : whence == 1 ? SEEK_CUR : SEEK_SET;
    return lseek(fd, static_cast<off_t>(offset), how);
}

int TruncateFile(int fd, int64_t length)
{
    for (;;)
    {
        int r = ftruncate(fd, static_cast<off_t>(length));
        if (r == 0 || errno != EINTR) return r;
    }
}

int TruncatePath(const char *path, int64_t length)
{
    for (;;)
    {
        int r = truncate(path, static_cast<off_t>(length));
        if (r == 0 || errno != EINTR) return r;
    }
}

int CloseFile(int fd)
{
    // Linux releases the descriptor even when close reports EINTR, so a
    // retry could close somebody else's descriptor.
    return close(fd);
}

int64_t DescriptorSize(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

int64_t PathSize(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    return st.st_size;
}

bool PathEntryExists(const char *path)
{
    struct stat st;
    // lstat makes a dangling link count as present. False also covers a lookup that failed for
    // another reason, such as a parent directory that cannot be searched.
    return lstat(path, &st) == 0;
}

RegularFileOpen OpenRegularFile(const char *path, int *fd)
{
    *fd = -1;
    int opened;
    do
        opened = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    while (opened < 0 && errno == EINTR);
    if (opened < 0)
    {
        const int code = errno;
        struct stat link;
        // ELOOP can also come from too many links among the parent directories, so lstat confirms
        // that the final name is itself a link.
        if (code == ELOOP && lstat(path, &link) == 0 && S_ISLNK(link.st_mode))
            return RegularFileOpen::SymbolicLink;
        errno = code;
        return code == ENOENT ? RegularFileOpen::Missing : RegularFileOpen::Failed;
    }
    struct stat st;
    if (fstat(opened, &st) != 0)
    {
        const int code = errno;
        close(opened);
        errno = code;
        return RegularFileOpen::Failed;
    }
    // O_NONBLOCK let a FIFO or device open without waiting, so this test is what keeps them out.
    if (!S_ISREG(st.st_mode))
    {
        close(opened);
        return RegularFileOpen::NotRegular;
    }
    const int flags = fcntl(opened, F_GETFL);
    if (flags < 0 || fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) < 0)
    {
        close(opened);
        return RegularFileOpen::Failed;
    }
    *fd = opened;
    return RegularFileOpen::Opened;
}

bool IsSameFile(int first, int second)
{
    struct stat one;
    struct stat two;
    // Inode numbers are unique only within one file system, hence the device comparison. If either
    // fstat fails, the answer is false.
    return fstat(first, &one) == 0 && fstat(second, &two) == 0 && one.st_dev == two.st_dev &&
           one.st_ino == two.st_ino;
}

bool IsOpenDescriptor(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

void FlushStandardOutput()
{
    std::fflush(stdout);
}

int FileNoSpaceCode()
{
    return ENOSPC;
}

int FileInvalidArgumentCode()
{
    return EINVAL;
}

int FileBadDescriptorCode()
{
    return EBADF;
}

bool IsRefusedOpen(int code)
{
    return code == EEXIST || code == EACCES;
}

bool IsOwnerOnly(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0) return false;
    // Mode 0600 passes; 0640 & 077 leaves 040, so it does not.
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

void TemporaryBase(StrBuf &out)
{
    const char *base = std::getenv("TMPDIR");
    // The variable's value is taken as it stands, without checking that the directory exists.
    out.Set(base && *base ? base : "/tmp");
}

int MakePrivateDirectory(const char *path)
{
    // Creating first and inspecting only on EEXIST leaves no gap between a check and the creation.
    if (mkdir(path, 0700) == 0) return 0;
    if (errno != EEXIST) return -1;
    struct stat st;
    if (lstat(path, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    {
        // lstat succeeded, so errno would otherwise still hold EEXIST from mkdir.
        errno = EPERM;
        return -1;
    }
    return 0;
}

int MakeNewPrivateDirectory(const char *path)
{
    // An existing directory is never accepted, however private, so 0 means this call made it.
    return mkdir(path, 0700);
}

unsigned EffectiveUserId()
{
    return geteuid();
}

int MaxPathLength()
{
    return PATH_MAX;
}

} // namespace Platform
