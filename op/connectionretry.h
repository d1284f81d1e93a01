// The back-off of the scheduler's connection-retry flow: how long to wait
// before the n-th retry of a task whose connection failed, and how many
// retries a task gets before it fails with its connection error. A dead
// server must not turn into a tight reconnect loop on the main thread, and
// an unattended host must not retry without end.
//
// A plain value; the scheduler holds one and its host may change it (tests
// set short delays so that they never sleep long).

#pragma once

namespace Op
{

class ConnectionRetry
{
public:
    static constexpr int defaultFirstDelayMs = 500;
    static constexpr int defaultMaxDelayMs = 30000;
    static constexpr int defaultLimit = 6;

    // The wait before retry number attempt (1 = the first retry): the first
    // delay, doubled for each later retry, never above the maximum.
    int delayMs(int attempt) const;
    // Whether retry number attempt may still be made.
    bool allows(int attempt) const { return attempt >= 1 && attempt <= retryLimit; }

    int firstDelayMs() const { return firstDelay; }
    int maxDelayMs() const { return maxDelay; }
    int limit() const { return retryLimit; }
    // Negative values count as 0; a maximum below the first delay is raised
    // to it.
    void setDelays(int firstMs, int maxMs);
    // Retries per task; 0 fails a task at its first connection failure.
    void setLimit(int retries) { retryLimit = retries < 0 ? 0 : retries; }

private:
    int firstDelay = defaultFirstDelayMs;
    int maxDelay = defaultMaxDelayMs;
    int retryLimit = defaultLimit;
};

} // namespace Op
