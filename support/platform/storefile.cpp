// Whole-file reads and private atomic replacement (see storefile.h).

#include "support/platform/storefile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace Platform
{

int ReadWholeFile(const char *path, StrBuf &content)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    content.Clear();
    char block[8192];
    for (;;)
    {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
        {
            const int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        if (n == 0) break;
        content.Append(block, static_cast<int>(n));
    }
    content.Terminate();
    close(fd);
    return 0;
}

int MakeParentDirectories(const char *path)
{
    std::string p(path);
    for (size_t i = 1; i < p.size(); ++i)
    {
        if (p[i] != '/') continue;
        const std::string dir = p.substr(0, i);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

namespace
{

int WriteAll(int fd, const char *data, unsigned length)
{
    while (length)
    {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
        {
            if (n == 0) errno = EIO;
            return -1;
        }
        data += n;
        length -= static_cast<unsigned>(n);
    }
    return 0;
}

// Writes data beside path under a random name, then renames it over path,
// so that a reader sees the old file or the new one, never a part. mkostemp
// creates the file exclusively, mode 0600, under a random name; mode widens
// it where others read it. A file others only look at while it is current
// needs no fsync.
int ReplaceFile(const char *path, const char *data, unsigned length, mode_t mode, bool sync)
{
    std::string temp(path);
    temp += ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if ((mode != 0600 && fchmod(fd, mode) != 0) || WriteAll(fd, data, length) != 0 ||
        (sync && fsync(fd) != 0))
    {
        const int saved = errno;
        close(fd);
        unlink(temp.c_str());
        errno = saved;
        return -1;
    }
    if (close(fd) != 0 || rename(temp.c_str(), path) != 0)
    {
        const int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return -1;
    }
    return 0;
}

} // namespace

int ReplaceFilePrivately(const char *path, const char *data, unsigned length)
{
    return ReplaceFile(path, data, length, 0600, true);
}

int ReplaceFileReadable(const char *path, const char *data, unsigned length)
{
    return ReplaceFile(path, data, length, 0644, false);
}

bool IsMissingFileError(int code)
{
    return code == ENOENT || code == ENOTDIR;
}

int InvalidArgumentCode()
{
    return EINVAL;
}

} // namespace Platform
