// NetMinRate: the minimum rate of an answer under way (net.minrate bytes per
// second, measured over windows of net.minrate.window seconds), kept by a
// socket transport across its SendOrReceive calls.
//
// Only the waits of an answer that has begun count: from the first byte
// received after our last send until we send again.  A wait for an answer
// that has not begun is silence, which the maximum wait (net.maxwait)
// bounds; our own time between calls (writing what came, a busy caller)
// costs the peer nothing.  A window whose waits brought fewer bytes than
// the rate asks for is a stalled link; one that brought enough starts the
// next.  With net.minrate 0 (the default) nothing is measured.

#pragma once

#include "support/error.h"

#include <chrono>
#include <cstdint>

class NetMinRate
{
public:
    // Reads net.minrate and net.minrate.window.
    NetMinRate();

    bool IsOn() const { return minRate > 0; }

    // Before a transfer call: whether its waits count (an answer under way
    // and nothing of ours to send).
    void BeginCall(bool doRead, bool doWrite);
    // After a poll of the call, and at its start: false, with the reason in
    // recvError, once a window closed short of the rate; a window that
    // closed with enough starts the next one.
    [[nodiscard]] bool Check(Error *recvError);
    // After the call: what it moved.  A send ends the answer; bytes
    // received begin one (or go on with it).
    void EndCall(int64_t received, int64_t sent);

private:
    using Clock = std::chrono::steady_clock;
    int64_t WaitedMs(Clock::time_point now) const;

    int64_t minRate;
    int64_t windowMs;
    bool answering = false;
    bool metered = false;
    Clock::time_point callStart;
    int64_t windowWaitedMs = 0; // of the earlier calls in this window
    int64_t windowBytes = 0;
};
