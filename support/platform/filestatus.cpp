// File status, times, permissions, renaming and deleting over the POSIX
// calls (see filestatus.h).

#include "support/platform/filestatus.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace Platform
{

namespace
{

void FromStat(const struct stat &sb, FileStatus *st)
{
    if (S_ISREG(sb.st_mode))
        st->kind = FileKind::Regular;
    else if (S_ISDIR(sb.st_mode))
        st->kind = FileKind::Directory;
    else if (S_ISLNK(sb.st_mode))
        st->kind = FileKind::Symlink;
    else
        st->kind = FileKind::Other;
    st->mode = sb.st_mode & 07777;
    st->size = static_cast<int64_t>(sb.st_size);
    st->modSeconds = static_cast<int64_t>(sb.st_mtim.tv_sec);
    st->modNanoseconds = static_cast<int32_t>(sb.st_mtim.tv_nsec);
    st->accessSeconds = static_cast<int64_t>(sb.st_atim.tv_sec);
    st->accessNanoseconds = static_cast<int32_t>(sb.st_atim.tv_nsec);
    st->changeSeconds = static_cast<int64_t>(sb.st_ctim.tv_sec);
    st->owner = static_cast<unsigned>(sb.st_uid);
    st->device = static_cast<uint64_t>(sb.st_dev);
    st->inode = static_cast<uint64_t>(sb.st_ino);
    st->linkCount = static_cast<uint64_t>(sb.st_nlink);
}

// The mask as the kernel reports it; -1 on kernels without the line.
int UmaskFromProc()
{
    FILE *f = fopen("/proc/self/status", "re");
    if (!f) return -1;
    char line[256];
    int mask = -1;
    while (fgets(line, sizeof(line), f))
    {
        if (strncmp(line, "Umask:", 6) == 0)
        {
            char *end = nullptr;
            long value = strtol(line + 6, &end, 8);
            if (end != line + 6 && value >= 0 && value <= 0777) mask = static_cast<int>(value);
            break;
        }
    }
    fclose(f);
    return mask;
}

unsigned ReadUmask()
{
    const int saved = errno;
    int mask = UmaskFromProc();
    if (mask < 0)
    {
        mode_t old = umask(022);
        umask(old);
        mask = static_cast<int>(old);
    }
    errno = saved;
    return static_cast<unsigned>(mask);
}

// Writes all of len bytes, continuing after short writes and interrupts.
bool WriteAll(int fd, const char *buf, size_t len)
{
    while (len > 0)
    {
        ssize_t n = write(fd, buf, len);
        if (n < 0)
        {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0)
        {
            errno = EIO;
            return false;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the content, permission bits and times of the open source into the
// open destination.
bool CopyOpenFile(int from, int to, const struct stat &sb)
{
    char buf[65536];
    for (;;)
    {
        ssize_t n = read(from, buf, sizeof(buf));
        if (n < 0)
        {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        if (!WriteAll(to, buf, static_cast<size_t>(n))) return false;
    }
    if (fchmod(to, sb.st_mode & 07777) != 0) return false;
    struct timespec times[2] = {sb.st_atim, sb.st_mtim};
    if (futimens(to, times) != 0) return false;
    return fsync(to) == 0;
}

// A name beside to that did not exist: created exclusively as an empty file
// (left open in *fd) or, for a link, reserved and removed again so that
// symlink() can take it (symlink() itself fails when someone took it first).
bool MakeScratchBeside(const char *to, std::string *name, int *fd)
{
    *name = to;
    *name += ".mvXXXXXX";
    *fd = mkostemp(name->data(), O_CLOEXEC);
    return *fd >= 0;
}

int MoveRegularFile(const char *from, const char *to, const struct stat &sb)
{
    int in = open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return -1;
    std::string scratch;
    int out = -1;
    if (!MakeScratchBeside(to, &scratch, &out))
    {
        const int code = errno;
        close(in);
        errno = code;
        return -1;
    }
    bool ok = CopyOpenFile(in, out, sb);
    int code = errno;
    close(in);
    if (close(out) != 0 && ok)
    {
        ok = false;
        code = errno;
    }
    if (ok && rename(scratch.c_str(), to) != 0)
    {
        ok = false;
        code = errno;
    }
    if (!ok)
    {
        unlink(scratch.c_str());
        errno = code;
        return -1;
    }
    // The target is complete; a source that cannot be removed is reported,
    // and the caller then holds two copies rather than none.
    return unlink(from);
}

int MoveLink(const char *from, const char *to)
{
    std::string target(4096, '\0');
    ssize_t n = readlink(from, target.data(), target.size());
    if (n < 0) return -1;
    if (static_cast<size_t>(n) >= target.size())
    {
        errno = ENAMETOOLONG;
        return -1;
    }
    target.resize(static_cast<size_t>(n));
    std::string scratch;
    int fd = -1;
    if (!MakeScratchBeside(to, &scratch, &fd)) return -1;
    close(fd);
    unlink(scratch.c_str());
    if (symlink(target.c_str(), scratch.c_str()) != 0) return -1;
    if (rename(scratch.c_str(), to) != 0)
    {
        const int code = errno;
        unlink(scratch.c_str());
        errno = code;
        return -1;
    }
    return unlink(from);
}

} // namespace

int StatPath(const char *path, FileStatus *st)
{
    struct stat sb;
    if (stat(path, &sb) != 0) return -1;
    FromStat(sb, st);
    return 0;
}

int StatDescriptor(int fd, FileStatus *st)
{
    struct stat sb;
    if (fstat(fd, &sb) != 0) return -1;
    FromStat(sb, st);
    return 0;
}

int StatLinkPath(const char *path, FileStatus *st)
{
    struct stat sb;
    if (lstat(path, &sb) != 0) return -1;
    FromStat(sb, st);
    return 0;
}

int SetModificationTime(const char *path, int64_t seconds, int32_t nanoseconds)
{
    if (nanoseconds < 0 || nanoseconds > 999999999)
    {
        errno = EINVAL;
        return -1;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = nanoseconds;
    return utimensat(AT_FDCWD, path, times, 0);
}

int SetPermissions(const char *path, unsigned mode)
{
    const mode_t bits = static_cast<mode_t>(mode & 07777);
    // Not following the link is decided in one call, so a link put in the
    // file's place meanwhile cannot redirect the change.
    if (fchmodat(AT_FDCWD, path, bits, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    if (errno != EOPNOTSUPP && errno != ENOTSUP) return -1;
    struct stat sb;
    if (lstat(path, &sb) == 0 && S_ISLNK(sb.st_mode)) return 0;
    // The C library could not change a file without following (no /proc):
    // the plain call, on what was just seen not to be a link.
    return chmod(path, bits);
}

unsigned ProcessUmask()
{
    // A function-local static is initialised once even when threads race.
    static const unsigned mask = ReadUmask();
    return mask;
}

int RenamePath(const char *from, const char *to)
{
    return rename(from, to);
}

int MoveAcrossFileSystems(const char *from, const char *to)
{
    struct stat sb;
    if (lstat(from, &sb) != 0) return -1;
    if (S_ISREG(sb.st_mode)) return MoveRegularFile(from, to, sb);
    if (S_ISLNK(sb.st_mode)) return MoveLink(from, to);
    errno = EXDEV;
    return -1;
}

int RemoveFile(const char *path)
{
    return unlink(path);
}

bool IsCrossDevice(int code)
{
    return code == EXDEV;
}

bool IsBusy(int code)
{
    return code == EBUSY || code == ETXTBSY;
}

bool IsExists(int code)
{
    return code == EEXIST;
}

bool IsMissing(int code)
{
    return code == ENOENT || code == ENOTDIR;
}

void SetInvalidArgumentError()
{
    errno = EINVAL;
}

void PauseMilliseconds(int ms)
{
    if (ms <= 0) return;
    struct timespec left;
    left.tv_sec = ms / 1000;
    left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    const int saved = errno;
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
    errno = saved;
}

} // namespace Platform
