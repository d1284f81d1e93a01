// Unix-domain stream sockets, with poll(2) for the time limits.

#include "support/platform/localpipe.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/platform/clock.h"

namespace Platform
{

// Returns a connected descriptor that the caller must close, or -1 with errno set.
int ConnectLocalPipe(const char *path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    size_t length = std::strlen(path);
    // A path that fills sun_path is refused too, so that a zero byte of the cleared address always
    // ends it.
    if (length == 0 || length >= sizeof address.sun_path)
    {
        errno = length ? ENAMETOOLONG : ENOENT;
        return -1;
    }
    std::memcpy(address.sun_path, path, length);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int done;
    do
        done = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    while (done < 0 && errno == EINTR);
    if (done < 0)
    {
        // close may overwrite errno, so connect's error is kept across it.
        int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

// The number of bytes that can be read now without blocking, or -1 with errno set.
int LocalPipeWaiting(int fd)
{
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) < 0) return -1;
    return waiting;
}

bool LocalPipeGone(int code)
{
    return code == EPIPE || code == ENOTCONN || code == ECONNRESET || code == EBADF;
}

// Returns 0 when all is sent, -1 on an error and -2 when time runs out. The limit covers the whole
// message, and after -1 or -2 a part may already have gone out.
int WriteLocalPipe(int fd, const char *data, int n, int timeoutMs)
{
    uint32_t start = TickCountMs();
    while (n > 0)
    {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        int left = timeoutMs - static_cast<int>(TickCountMs() - start);
        if (left <= 0) return -2;
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready == 0) return -2;
        // Room reported by poll may be less than n, so MSG_DONTWAIT takes what fits instead of
        // blocking past the limit. MSG_NOSIGNAL turns a closed peer into EPIPE rather than a
        // SIGPIPE.
        ssize_t put = ::send(fd, data, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (put < 0) return -1;
        data += put;
        n -= static_cast<int>(put);
    }
    return 0;
}

int CloseLocalPipe(int fd)
{
    return ::close(fd);
}

} // namespace Platform
