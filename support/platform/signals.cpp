// SIGINT on a dedicated sigwait thread, SIGPIPE ignored (see signals.h and
// spawnsignals.h).

#include "support/platform/signals.h"
#include "support/platform/spawnsignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace Platform
{

namespace
{

// All under dispositionMutex.  previous is the disposition in place before
// InterruptsStart (or, without it, before the first InterruptsIgnore).
std::mutex dispositionMutex;
struct sigaction previous;
bool havePrevious = false;
bool catching = false; // our thread takes SIGINT
void (*interruptCallback)() = nullptr;
// While our thread takes SIGINT, ignoring is its decision: Linux does not
// discard a signal that is blocked (as it is in every thread here) even when
// its disposition is SIG_IGN, so the thread drops what arrives meanwhile.
std::atomic<bool> ignoring{false};
thread_local bool onInterruptThread = false;

bool IsRealHandler(const struct sigaction &sa)
{
    if (sa.sa_flags & SA_SIGINFO) return sa.sa_sigaction != nullptr;
    return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
}

void SetDisposition(void (*handler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

void *InterruptThread(void *)
{
    onInterruptThread = true;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    for (;;)
    {
        int sig = 0;
        if (sigwait(&set, &sig) == 0 && sig == SIGINT && !ignoring.load()) break;
    }
    interruptCallback();
    return nullptr;
}

} // namespace

bool InterruptsStart(void (*onInterrupt)())
{
    std::lock_guard<std::mutex> lock(dispositionMutex);
    struct sigaction old;
    if (sigaction(SIGINT, nullptr, &old) != 0) return false;
    previous = old;
    havePrevious = true;
    if (IsRealHandler(old)) return false;

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    interruptCallback = onInterrupt;
    SetDisposition(SIG_DFL);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, InterruptThread, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        // Without the thread nobody would take the interrupt: let it have
        // its old effect again.
        sigaction(SIGINT, &previous, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return false;
    }
    catching = true;
    return true;
}

void InterruptsIgnore()
{
    std::lock_guard<std::mutex> lock(dispositionMutex);
    if (!havePrevious)
    {
        sigaction(SIGINT, nullptr, &previous);
        havePrevious = true;
    }
    ignoring.store(true);
    SetDisposition(SIG_IGN);
}

void InterruptsCatch()
{
    std::lock_guard<std::mutex> lock(dispositionMutex);
    if (!catching)
    {
        ignoring.store(false);
        if (havePrevious) sigaction(SIGINT, &previous, nullptr);
        return;
    }
    // An interrupt still pending from the ignored time is dropped, not
    // taken now.  The calling thread has SIGINT blocked (every thread does),
    // so it may take the pending signal itself.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    struct timespec zero = {0, 0};
    while (sigtimedwait(&set, nullptr, &zero) == SIGINT)
    {
    }
    SetDisposition(SIG_DFL); // blocked, so it waits for the thread
    ignoring.store(false);
}

void InterruptsRestorePrevious()
{
    std::lock_guard<std::mutex> lock(dispositionMutex);
    if (havePrevious) sigaction(SIGINT, &previous, nullptr);
    if (onInterruptThread)
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

void IgnoreBrokenPipe()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

namespace
{
std::atomic<void (*)()> endProcessFlush{nullptr};
} // namespace

void SetEndProcessFlush(void (*flush)())
{
    endProcessFlush.store(flush);
}

void EndProcess(int status)
{
    if (void (*flush)() = endProcessFlush.load()) flush();
    std::fflush(nullptr);
    _exit(status);
}

int ResetChildSignals(posix_spawnattr_t *attr)
{
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    short flags = 0;
    int rc = posix_spawnattr_getflags(attr, &flags);
    if (rc == 0) rc = posix_spawnattr_setsigmask(attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(attr, &defaults);
    if (rc == 0)
        rc = posix_spawnattr_setflags(attr, flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return rc;
}

} // namespace Platform
