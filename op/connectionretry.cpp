// The connection-retry back-off (connectionretry.h).

#include "op/connectionretry.h"

namespace Op
{

int ConnectionRetry::delayMs(int attempt) const
{
    if (attempt < 1) attempt = 1;
    // Doubling in 64 bits, stopped at the maximum, so no count overflows.
    long long delay = firstDelay;
    for (int i = 1; i < attempt && delay < maxDelay; ++i)
        delay *= 2;
    return delay > maxDelay ? maxDelay : static_cast<int>(delay);
}

void ConnectionRetry::setDelays(int firstMs, int maxMs)
{
    firstDelay = firstMs < 0 ? 0 : firstMs;
    maxDelay = maxMs < firstDelay ? firstDelay : maxMs;
}

} // namespace Op
