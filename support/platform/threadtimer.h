// A one-shot timer of the monotonic clock that interrupts the thread that
// armed it.
//
// The script engine's time limit needs to act inside a running interpreter
// without a thread of its own: the timer expires as a real-time signal
// directed at the arming thread (a per-thread POSIX timer), and the
// signal's handler calls the timer's function there.  That function runs
// inside a signal handler, so it may do only what is async-signal-safe
// (plain stores, nothing that allocates, locks or calls the C library).
//
// The handler is installed process-wide, once, with SA_RESTART, so the
// system calls it interrupts restart where the system allows; those that
// never restart (poll, nanosleep, ...) report EINTR, which the platform
// layer's loops retry.

#pragma once

#include <cstdint>

namespace Platform
{

class ThreadTimer
{
public:
    // Called in a signal handler on the thread that armed the timer.
    using Expiry = void (*)(void *data);

    ThreadTimer(Expiry expiry, void *data) : expiry(expiry), data(data) {}
    ~ThreadTimer();

    ThreadTimer(const ThreadTimer &) = delete;
    ThreadTimer &operator=(const ThreadTimer &) = delete;

    // Arms the timer to expire once, nanoseconds from now (at least one),
    // on the calling thread; replaces an earlier arming.  False when the
    // system gives no timer or the thread blocks the signal (the caller
    // then falls back to polling).
    [[nodiscard]] bool Arm(int64_t nanoseconds);

    // No expiry after this returns: a signal already sent has been handled
    // by the time the system call returns.
    void Disarm();

    // The real-time signal the timers use.
    static int SignalNumber();

    // Whether an expiry interrupts the thread at once.  Not under
    // ThreadSanitizer: it holds an asynchronous signal back until the
    // thread next enters the C library, which a busy loop may never do, so
    // a caller must also look now and then.
    static bool InterruptsAtOnce();

private:
    friend struct ThreadTimerSignal; // the handler
    bool MakeForThisThread();

    Expiry expiry;
    void *data;
    void *timer = nullptr; // the system's timer_t, made on the first Arm
    bool made = false;
    bool armed = false;
    int thread = 0; // the thread the timer signals
};

} // namespace Platform
