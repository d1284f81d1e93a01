// ClientVarHandle: a large variable that the server sends in pieces through
// client-WriteVarPartial, assembled under a handle name until a later
// service (the chunk map of a file being sent) reads it and deletes it.
//
// The server chooses the announced total, the offsets and the order of the
// pieces, so nothing is taken on its word: a piece is kept as it arrives
// (one that continues the previous is appended to it, one within what an
// earlier join made is written there), and the pieces are joined into one
// buffer only when the last one is in, or when too many are kept apart.  The announced
// total of one variable and what all partial variables of one connection
// (one handle table) hold together are bound by the tunable
// "rpc.varpartial.maxsize"; the gaps a join fills with zero bytes count
// too.

#pragma once

#include <cstdint>
#include <vector>

#include "client/handletable.h"
#include "support/strbuf.h"

class ClientVarHandle : public LastChance
{
public:
    // Why a piece was not taken.
    enum Verdict
    {
        Taken,
        OutOfBounds, // not within the announced total and count
        OverLimit,   // would hold more than MaxSize() on the connection
    };

    // The bound of one variable's total and of the connection's sum.
    static int64_t MaxSize();
    // What the partial variables installed in the table hold, leaving out
    // except (which may be null).
    static int64_t HeldIn(HandleTable *handles, const ClientVarHandle *except);

    ClientVarHandle(int piecesExpected, int64_t totalSize);
    ~ClientVarHandle() override = default;

    // The announced total against the bound: Taken, OutOfBounds for a
    // negative one, OverLimit above MaxSize().
    Verdict CheckTotal() const;

    // One piece: checked against the count and the announced total (in
    // unsigned arithmetic, so no offset wraps past the check), then against
    // the bound with heldElsewhere (what the connection's other partial
    // variables hold); kept when Taken, and the pieces joined once the last
    // is in.  *wouldHold receives what the connection would have held when
    // the verdict is OverLimit.
    Verdict Take(int64_t sequence, int64_t offset, const StrPtr &data, int64_t heldElsewhere,
                 int64_t *wouldHold);

    // Joins the pieces kept so far into buffer, a gap between them as zero
    // bytes, a later piece over an earlier one where they overlap; OverLimit
    // (and nothing changed) when the joined buffer would take the
    // connection past the bound.
    Verdict Join(int64_t heldElsewhere, int64_t *wouldHold);

    // The bytes this variable holds: the joined buffer and the pieces not
    // yet joined.
    int64_t Held() const { return buffer.Length() + arrived.Length(); }
    bool HasUnjoinedPieces() const { return !pieces.empty(); }

    // The assembled variable, once Join ran (it does when the last piece
    // arrives).
    StrBuf buffer;
    int piecesExpected = 0;
    int piecesReceived = 0;
    int64_t totalSize = 0;
    int64_t bytesReceived = 0;

private:
    // Pieces kept apart before a join is forced, so that a server sending
    // many small pieces out of order cannot make the bookkeeping outgrow
    // the bytes.
    static constexpr size_t maxKeptPieces = 4096;

    struct Piece
    {
        uint64_t offset; // in the variable
        uint64_t at;     // in arrived
        uint64_t length;
    };
    StrBuf arrived; // the bytes of the pieces not yet joined, back to back
    std::vector<Piece> pieces;
};
