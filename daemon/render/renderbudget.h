// RenderBudget: the memory the render workers may be granted between them,
// handed out in shares. A worker asks for the bytes its next decode needs
// (from the file's header) and waits; requests are granted strictly in the
// order they came, so a large file is not overtaken for ever by small ones,
// and never so that the granted shares pass the total. A request larger
// than the whole total can never be met and is refused at once.

#pragma once

#include <QHash>
#include <QList>
#include <QtGlobal>

class RenderBudget
{
public:
    explicit RenderBudget(qint64 totalBytes) : budgetTotal(totalBytes) {}

    // holder asks for bytes, giving back whatever it held or waited for.
    // False when the request exceeds the total (nothing is queued then);
    // otherwise it waits for takeGrants.
    [[nodiscard]] bool request(int holder, qint64 bytes);
    // holder's share (or waiting request) is given back.
    void release(int holder);
    // The holders whose requests are met now, in request order; their
    // shares count as granted until released.
    QList<int> takeGrants();

    qint64 total() const { return budgetTotal; }
    qint64 granted() const { return grantedBytes; }
    qint64 grantOf(int holder) const { return shares.value(holder); }

private:
    struct Waiting
    {
        int holder;
        qint64 bytes;
    };
    qint64 budgetTotal;
    qint64 grantedBytes = 0;
    QHash<int, qint64> shares;
    QList<Waiting> waiters;
};
