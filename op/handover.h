// A hand-over point between threads for state that travels through Qt's own
// queues (the thread pool's start of a runner, posted events, queued
// signals). Those queues are ordered by locks inside the Qt library, which
// is not built with the thread sanitizer, so the sanitizer cannot see that
// the receiving thread only reads what the sending thread finished writing.
// A lock of our own states that ordering where the sanitizer sees it: the
// sender releases (or holds the lock across the hand-over, when Qt copies
// part of the state during it, as a queued signal does with its arguments)
// and the receiver acquires before it reads anything handed over. The
// receiver can only get the object once the sender has posted it inside its
// critical section, so its lock comes after the sender's unlock. It adds no
// ordering the queues do not already give and costs one uncontended lock
// on each side.

#pragma once

#include <mutex>

namespace Op
{

class HandOver
{
public:
    // Sender: everything handed over is written; the hand-over follows.
    void release() { std::lock_guard<std::recursive_mutex> lock(mutex); }
    // Sender: keep the returned lock until the hand-over has returned.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> hold()
    {
        return std::unique_lock<std::recursive_mutex>(mutex);
    }
    // Receiver: before it reads anything handed over.
    void acquire() { std::lock_guard<std::recursive_mutex> lock(mutex); }

private:
    // Recursive, so that a hand-over delivered on the sending thread itself
    // (a direct call while the sender holds the lock) cannot deadlock.
    std::recursive_mutex mutex;
};

} // namespace Op
