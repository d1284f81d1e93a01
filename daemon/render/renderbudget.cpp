// RenderBudget (see renderbudget.h).

#include "daemon/render/renderbudget.h"

// Queues memory requests and moves them to granted shares in arrival order; a new request first
// drops the holder's old one, even if it is then refused.
bool RenderBudget::request(int holder, qint64 bytes)
{
    release(holder);
    if (bytes < 0 || bytes > budgetTotal) return false;
    waiters.append(Waiting{holder, bytes});
    return true;
}

void RenderBudget::release(int holder)
{
    // take gives 0 for a holder without a share, so a second release changes nothing.
    grantedBytes -= shares.take(holder);
    waiters.removeIf([holder](const Waiting &waiting) { return waiting.holder == holder; });
}

QList<int> RenderBudget::takeGrants()
{
    QList<int> granted;
    // Strictly first come, first served: the head waits until it fits.
    while (!waiters.isEmpty() && grantedBytes + waiters.first().bytes <= budgetTotal)
    {
        const Waiting next = waiters.takeFirst();
        shares.insert(next.holder, next.bytes);
        grantedBytes += next.bytes;
        granted << next.holder;
    }
    return granted;
}
