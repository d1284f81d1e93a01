// Blocking mode, SIGPIPE-free sends, keep-alive timing and the half-close on
// POSIX sockets.

#include "net/platform/netsocket.h"

#include "support/platform/signals.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NetSocket
{

// Thin wrappers over the POSIX socket calls, which report failure through their result and errno
// and leave the reaction to the caller. The one state kept here is the flag that limits the
// SIGPIPE set-up to a single run, even with concurrent callers.
void IgnoreBrokenPipeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { Platform::IgnoreBrokenPipe(); });
}

bool SetBlocking(int socket, bool blocking)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) return false;
    // Only the O_NONBLOCK bit changes; the other status flags are written back as read.
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (wanted == flags) return true;
    return fcntl(socket, F_SETFL, wanted) == 0;
}

ssize_t Send(int socket, const void *data, size_t length, int flags)
{
    return send(socket, data, length, flags | MSG_NOSIGNAL);
}

ssize_t Receive(int socket, void *buffer, size_t length, int flags)
{
    return recv(socket, buffer, length, flags);
}

bool SetKeepAliveTiming(int socket, int idleSeconds, int intervalSeconds)
{
    // The idle time is set first, so a failure on the interval leaves the new idle time in force.
    if (setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) != 0)
        return false;
    return setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds,
                      sizeof intervalSeconds) == 0;
}

bool SetKeepAliveCount(int socket, int count)
{
    return setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0;
}

bool GetKeepAliveTiming(int socket, int *idleSeconds, int *intervalSeconds)
{
    socklen_t len = sizeof *idleSeconds;
    if (getsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, idleSeconds, &len) != 0) return false;
    // getsockopt overwrites len with the size it returned, so it is set anew for each call.
    len = sizeof *intervalSeconds;
    return getsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, intervalSeconds, &len) == 0;
}

bool IsRetryable(int error)
{
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

void ShutdownSend(int socket)
{
    shutdown(socket, SHUT_WR);
}

void Close(int socket)
{
    // close may change errno; restoring it lets a caller close the socket first and still report
    // the earlier error.
    const int saved = errno;
    close(socket);
    errno = saved;
}

} // namespace NetSocket
