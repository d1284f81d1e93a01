// The process-wide client charset (see clientcharset.h).

#include "support/clientcharset.h"

#include <atomic>

namespace
{
std::atomic<int> clientCharSet{0};
}

int ClientCharSet()
{
    // Relaxed order protects this value alone; other data written before the store is not made
    // visible by it.
    return clientCharSet.load(std::memory_order_relaxed);
}

void SetClientCharSet(int charset)
{
    clientCharSet.store(charset, std::memory_order_relaxed);
}
