// RenderBudget (see renderbudget.h).

#include "daemon/renderbudget.h"

// Shares out a fixed total of bytes: a request only joins the queue, takeGrants turns queued
// entries into shares from the front, and release undoes either, so a holder has one entry at
// most.
bool RenderBudget::request(int holder, qint64 bytes)
{
    release(holder);
    if (bytes < 0 || bytes > m_total) return false;
    m_waiting.append(Waiting{holder, bytes});
    return true;
}

void RenderBudget::release(int holder)
{
    // Taking a holder without a share yields 0, so a repeated release leaves the sum right.
    m_granted -= m_shares.take(holder);
    m_waiting.removeIf([holder](const Waiting &waiting) { return waiting.holder == holder; });
}

QList<int> RenderBudget::takeGrants()
{
    QList<int> granted;
    // Strictly first come, first served: the head waits until it fits.
    while (!m_waiting.isEmpty() && m_granted + m_waiting.first().bytes <= m_total)
    {
        const Waiting next = m_waiting.takeFirst();
        m_shares.insert(next.holder, next.bytes);
        m_granted += next.bytes;
        granted << next.holder;
    }
    return granted;
}
