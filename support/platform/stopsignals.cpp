// Stop signals through a self-pipe (see stopsignals.h).

#include "support/platform/stopsignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace Platform
{

namespace
{

// SIGHUP too: a lost terminal or a supervisor's hang-up must not end the
// process in the middle of a change (its default action would).
const int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

int readEnd = -1;
int writeEnd = -1;
volatile sig_atomic_t received = 0;

void OnStopSignal(int sig)
{
    const int saved = errno;
    // SIGHUP asks for a reload, as often as it comes: only a stop counts
    // towards the second one.
    if (sig != SIGHUP && received)
    {
        // The second one: the default action, at once.
        struct sigaction sa = {};
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
        raise(sig);
    }
    if (sig != SIGHUP) received = 1;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe only loses a repeat: one byte is enough to stop.
    (void)!write(writeEnd, &byte, 1);
    errno = saved;
}

bool SetUp()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (const int sig : stopSignals)
        sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESTART;
    bool installed = true;
    for (const int sig : stopSignals)
        installed = installed && sigaction(sig, &sa, nullptr) == 0;
    if (!installed)
    {
        close(readEnd);
        close(writeEnd);
        readEnd = writeEnd = -1;
        return false;
    }
    return true;
}

} // namespace

int StopSignalsInstall()
{
    static std::once_flag once;
    std::call_once(once, [] { SetUp(); });
    return readEnd;
}

int StopSignalsTake()
{
    if (readEnd < 0) return 0;
    unsigned char byte = 0;
    const ssize_t got = read(readEnd, &byte, 1);
    return got == 1 ? int(byte) : 0;
}

} // namespace Platform
