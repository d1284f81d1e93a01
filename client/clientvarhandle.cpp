// Assembly of a variable sent in pieces (see clientvarhandle.h).

#include "client/clientvarhandle.h"

#include <algorithm>
#include <cstring>

#include "support/tunables.h"

int64_t ClientVarHandle::MaxSize()
{
    return Tunables::Get(T_RPC_VARPARTIAL_MAXSIZE);
}

int64_t ClientVarHandle::HeldIn(HandleTable *handles, const ClientVarHandle *except)
{
    int64_t held = 0;
    for (int i = 0; i < handles->Used(); ++i)
    {
        const auto *var = dynamic_cast<const ClientVarHandle *>(handles->ObjectAt(i));
        if (var && var != except) held += var->Held();
    }
    return held;
}

ClientVarHandle::ClientVarHandle(int piecesExpected, int64_t totalSize)
    : piecesExpected(piecesExpected), totalSize(totalSize)
{
}

ClientVarHandle::Verdict ClientVarHandle::CheckTotal() const
{
    if (totalSize < 0) return OutOfBounds;
    return totalSize > MaxSize() ? OverLimit : Taken;
}

ClientVarHandle::Verdict ClientVarHandle::Take(int64_t sequence, int64_t offset, const StrPtr &data,
                                               int64_t heldElsewhere, int64_t *wouldHold)
{
    const uint64_t length = data.Length();
    const uint64_t total = static_cast<uint64_t>(totalSize);
    if (totalSize < 0 || piecesReceived > piecesExpected || sequence > piecesExpected ||
        offset < 0 || length > total || static_cast<uint64_t>(offset) > total - length)
        return OutOfBounds;

    const uint64_t at = static_cast<uint64_t>(offset);
    Piece *last = pieces.empty() ? nullptr : &pieces.back();
    const bool continues = last && last->offset + last->length == at;
    if (!continues && pieces.size() == maxKeptPieces)
    {
        // The gaps the join fills count from now on.
        Verdict joined = Join(heldElsewhere, wouldHold);
        if (joined != Taken) return joined;
        last = nullptr;
    }

    if (pieces.empty() && at + length <= buffer.Length())
    {
        // Within what a join already made, and nothing kept apart that
        // would have to go over it: written in place, costing nothing.
        std::memcpy(buffer.Text() + at, data.Text(), length);
    }
    else
    {
        // Every term is below 2^31 (the tunable's own maximum) times the
        // ten handles of a table: no sum here can overflow.
        const int64_t after = heldElsewhere + Held() + static_cast<int64_t>(length);
        if (after > MaxSize())
        {
            *wouldHold = after;
            return OverLimit;
        }
        if (last && last->offset + last->length == at)
            last->length += length;
        else
            pieces.push_back({at, arrived.Length(), length});
        arrived.Append(data.Text(), static_cast<int>(length));
    }
    bytesReceived += static_cast<int64_t>(length);
    ++piecesReceived;
    if (piecesReceived >= piecesExpected) return Join(heldElsewhere, wouldHold);
    return Taken;
}

ClientVarHandle::Verdict ClientVarHandle::Join(int64_t heldElsewhere, int64_t *wouldHold)
{
    if (pieces.empty()) return Taken;
    uint64_t end = buffer.Length();
    for (const Piece &p : pieces)
        end = std::max(end, p.offset + p.length);
    // The joined buffer replaces the pieces; what it adds over them is the
    // gaps, charged like bytes that arrived.
    const int64_t after = heldElsewhere + static_cast<int64_t>(end);
    if (after > MaxSize())
    {
        *wouldHold = after;
        return OverLimit;
    }
    const unsigned had = buffer.Length();
    if (end > had) std::memset(buffer.AllocExact(static_cast<unsigned>(end - had)), 0, end - had);
    for (const Piece &p : pieces)
        std::memcpy(buffer.Text() + p.offset, arrived.Text() + p.at, p.length);
    pieces.clear();
    pieces.shrink_to_fit();
    arrived.Reset();
    return Taken;
}
