// The minimum rate of an answer under way; see netminrate.h.

#include "net/netminrate.h"

#include "support/msgcatalog.h"
#include "support/tunables.h"

NetMinRate::NetMinRate()
    : minRate(Tunables::Get(T_NET_MINRATE)),
      windowMs(static_cast<int64_t>(Tunables::Get(T_NET_MINRATE_WINDOW)) * 1000)
{
    if (windowMs < 1000) windowMs = 1000;
}

void NetMinRate::BeginCall(bool doRead, bool doWrite)
{
    metered = minRate > 0 && answering && doRead && !doWrite;
    if (metered) callStart = Clock::now();
}

int64_t NetMinRate::WaitedMs(Clock::time_point now) const
{
    return windowWaitedMs +
           std::chrono::duration_cast<std::chrono::milliseconds>(now - callStart).count();
}

bool NetMinRate::Check(Error *recvError)
{
    if (!metered) return true;
    const Clock::time_point now = Clock::now();
    const int64_t waited = WaitedMs(now);
    if (waited < windowMs) return true;
    // In 64 bits: a window of days at the largest rate still fits.
    if (windowBytes * 1000 >= minRate * waited)
    {
        windowWaitedMs = 0;
        windowBytes = 0;
        callStart = now;
        return true;
    }
    recvError->Set(MsgRpc::TCPReceiveBelowMinimumRate)
        << static_cast<long long>(windowBytes) << static_cast<long long>(waited / 1000)
        << static_cast<long long>(minRate);
    // The link is given up: a later call starts nothing from this window.
    windowWaitedMs = 0;
    windowBytes = 0;
    metered = false;
    answering = false;
    return false;
}

void NetMinRate::EndCall(int64_t received, int64_t sent)
{
    if (metered)
    {
        windowWaitedMs = WaitedMs(Clock::now());
        windowBytes += received;
        metered = false;
    }
    if (sent > 0)
        answering = false;
    else if (received > 0)
        answering = true;
}
