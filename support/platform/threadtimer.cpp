// A one-shot per-thread timer delivered as a real-time signal (see
// threadtimer.h).

#include "support/platform/threadtimer.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <type_traits>

#include <pthread.h>

#include <sys/syscall.h>
#include <unistd.h>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

static_assert(std::is_same_v<timer_t, void *>, "timer_t is kept as a pointer");

namespace Platform
{

struct ThreadTimerSignal
{
    static void Handle(int, siginfo_t *info, void *)
    {
        // Only a timer's own expiry carries its object; anything else sent
        // with this signal is dropped.
        if (!info || info->si_code != SI_TIMER) return;
        auto *timer = static_cast<ThreadTimer *>(info->si_value.sival_ptr);
        if (!timer) return;
        const int saved = errno;
        timer->expiry(timer->data);
        errno = saved;
    }
};

namespace
{

bool InstallHandler()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once,
                   []
                   {
                       struct sigaction action = {};
                       action.sa_sigaction = ThreadTimerSignal::Handle;
                       action.sa_flags = SA_SIGINFO | SA_RESTART;
                       sigemptyset(&action.sa_mask);
                       installed = sigaction(ThreadTimer::SignalNumber(), &action, nullptr) == 0;
                   });
    return installed;
}

int CurrentThread()
{
    // Read once per thread: a system call on every arming would double its
    // cost.
    thread_local const int id = static_cast<int>(syscall(SYS_gettid));
    return id;
}

} // namespace

int ThreadTimer::SignalNumber()
{
    // Clear of the lowest real-time signals, which debuggers, profilers and
    // thread libraries like to take for themselves; nothing else in this
    // program uses a real-time signal.
    return SIGRTMIN + 7;
}

bool ThreadTimer::InterruptsAtOnce()
{
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

ThreadTimer::~ThreadTimer()
{
    if (made) timer_delete(static_cast<timer_t>(timer));
}

bool ThreadTimer::MakeForThisThread()
{
    const int thread = CurrentThread();
    if (made && this->thread == thread) return true;
    if (made)
    {
        // The engine moved to another thread: the timer must signal that one.
        timer_delete(static_cast<timer_t>(timer));
        made = false;
        armed = false;
    }
    if (!InstallHandler()) return false;
    // A thread that blocks the signal would never see the expiry.
    sigset_t blocked;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 ||
        sigismember(&blocked, SignalNumber()) == 1)
        return false;
    sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SignalNumber();
    event.sigev_value.sival_ptr = this;
    event.sigev_notify_thread_id = thread;
    timer_t created = nullptr;
    if (timer_create(CLOCK_MONOTONIC, &event, &created) != 0) return false;
    timer = created;
    made = true;
    this->thread = thread;
    return true;
}

bool ThreadTimer::Arm(int64_t nanoseconds)
{
    if (!MakeForThisThread()) return false;
    if (nanoseconds < 1) nanoseconds = 1; // zero would disarm
    itimerspec when = {};
    when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    armed = timer_settime(static_cast<timer_t>(timer), 0, &when, nullptr) == 0;
    return armed;
}

void ThreadTimer::Disarm()
{
    if (!armed) return;
    const itimerspec never = {};
    timer_settime(static_cast<timer_t>(timer), 0, &never, nullptr);
    armed = false;
}

} // namespace Platform
