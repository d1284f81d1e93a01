// The socket wait of the TCP transport, on poll.

#include "net/platform/netselectset.h"

#include <cerrno>
#include <chrono>
#include <poll.h>

int NetSelectSet::Wait(int &readable, int &writable, int timeoutMs)
{
    struct pollfd p = {};
    p.fd = socket;
    if (readable) p.events |= POLLIN;
    if (writable) p.events |= POLLOUT;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int wait = timeoutMs < 0 ? -1 : timeoutMs;
    for (;;)
    {
        p.revents = 0;
        const int n = poll(&p, 1, wait);
        if (n < 0 && errno == EINTR)
        {
            if (timeoutMs >= 0)
            {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
            continue;
        }
        if (n < 0) return -1;
        if (n == 0)
        {
            readable = writable = 0;
            return 0;
        }
        break;
    }
    if (p.revents & POLLNVAL)
    {
        errno = EBADF;
        return -1;
    }
    // A hang-up or pending error is reported in the directions asked for:
    // the recv or send that follows sees the end or the error itself.
    const bool broken = (p.revents & (POLLERR | POLLHUP)) != 0;
    readable = readable && ((p.revents & POLLIN) || broken);
    writable = writable && ((p.revents & POLLOUT) || broken);
    return 1;
}
