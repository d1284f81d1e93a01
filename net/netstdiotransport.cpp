// Pipe reads and writes with the keep-alive's rounds of waiting.

#include "net/netstdiotransport.h"

#include "net/netutils.h"
#include "support/debug.h"
#include "support/msgcatalog.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace
{

// Setting the descriptor to -1 makes a second call harmless and keeps a number the system may
// reuse from being closed again.
void CloseOnce(int &fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

} // namespace

NetStdioTransport::NetStdioTransport(int readFd, int writeFd, bool accepted)
    : accepted(accepted), readFd(readFd), writeFd(writeFd)
{
}

NetStdioTransport::~NetStdioTransport()
{
    NetStdioTransport::Close();
}

bool NetStdioTransport::IsAlive()
{
    // A zero timeout makes this a probe that never blocks: an open but idle pipe gives rc 0 and no
    // events, which counts as alive.
    if (readFd < 0) return false;
    struct pollfd p = {readFd, POLLIN, 0};
    int rc;
    do
    {
        rc = poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 || (p.revents & (POLLERR | POLLNVAL))) return false;
    // The writer is gone once the pipe hangs up with nothing left in it.
    return !((p.revents & POLLHUP) && !(p.revents & POLLIN));
}

void NetStdioTransport::Send(const char *data, int length, Error *e)
{
    if (NetTraceLevel(4)) Debug::Printf("NetStdioTransport send %d bytes\n", length);
    int done = 0;
    // A pipe may take only part of the data: if 3000 of 5000 bytes go out, the next round writes
    // 2000 from offset 3000. A closed transport skips the loop, and any nonzero length is then
    // reported as a failure.
    while (done < length && writeFd >= 0)
    {
        const ssize_t n = write(writeFd, data + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int>(n);
    }
    if (done < length)
    {
        e->SetSysError("write", "socket stdio");
        e->Set(MsgRpc::TCPSendFailed);
    }
}

int NetStdioTransport::Receive(char *buffer, int size, Error *e)
{
    if (keepAlive && readFd >= 0)
    {
        for (;;)
        {
            int interval = keepAlive->GetPollInterval();
            // An interval of 0 would make poll spin and a negative one would block without limit,
            // so the keep-alive would not be asked in time.
            if (interval < 1) interval = 500;
            struct pollfd p = {readFd, POLLIN, 0};
            const int rc = poll(&p, 1, interval);
            if (rc < 0 && errno != EINTR)
            {
                e->SetSysError("poll", "stdio");
                return 0;
            }
            // Asked before rc is looked at, so a stop wins even when input is ready. A timeout or
            // an interrupted poll starts another round.
            if (!keepAlive->IsAlive())
            {
                e->Set(MsgRpc::TCPReceiveInterruptedClient);
                return 0;
            }
            // Input, or the other side gone (the read then sees the end).
            if (rc > 0) break;
        }
    }
    ssize_t n;
    do
    {
        n = readFd >= 0 ? read(readFd, buffer, static_cast<size_t>(size > 0 ? size : 0)) : -1;
    } while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        // No read ran on a closed transport, so errno is set here rather than left over from an
        // earlier call.
        if (readFd < 0) errno = EBADF;
        e->SetSysError("read", "socket stdio");
        e->Set(MsgRpc::TCPReceiveFailed);
    }
    if (NetTraceLevel(4)) Debug::Printf("NetStdioTransport recv %d bytes\n", static_cast<int>(n));
    return static_cast<int>(n);
}

void NetStdioTransport::Close()
{
    // Kept because CloseOnce overwrites readFd; when both directions share one descriptor, it must
    // be closed only once.
    const int r = readFd;
    CloseOnce(readFd);
    if (writeFd != r) CloseOnce(writeFd);
    writeFd = -1;
}
