// poll(2) then read(2), retried across signals.

#include "support/platform/readwithin.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace Platform
{

// Waits with poll, then reads once, so a reply may come back in part.
int ReadWithin(int fd, char *buffer, int n, int timeoutMs)
{
    // A negative timeout is passed as 0, because poll would wait forever on it.
    pollfd p{fd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return -1;
    if (ready == 0) return -2;
    ssize_t got;
    do
        got = ::read(fd, buffer, static_cast<size_t>(n));
    while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<int>(got);
}

} // namespace Platform
