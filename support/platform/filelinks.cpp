// Symbolic links over readlink and symlink (see filelinks.h).

#include "support/platform/filelinks.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace Platform
{

int ReadLink(const char *path, std::string *target)
{
    // readlink does not say how long the text is, only that it filled the
    // buffer: grow until it fits with a byte to spare.
    std::string buf(256, '\0');
    for (;;)
    {
        ssize_t n = readlink(path, buf.data(), buf.size());
        if (n < 0) return -1;
        if (static_cast<size_t>(n) < buf.size())
        {
            buf.resize(static_cast<size_t>(n));
            *target = buf;
            return 0;
        }
        if (buf.size() >= (1u << 20))
        {
            errno = ENAMETOOLONG;
            return -1;
        }
        buf.resize(buf.size() * 2);
    }
}

int MakeLink(const char *target, const char *link)
{
    return symlink(target, link);
}

int MakeHardLink(const char *path, const char *newPath)
{
    return linkat(AT_FDCWD, path, AT_FDCWD, newPath, 0);
}

int MakeHardLinkOfOpenFile(int fd, const char *newPath)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, newPath, AT_SYMLINK_FOLLOW);
}

} // namespace Platform
