// The assembly of a variable sent in pieces, without a server: many small
// pieces out of order, more than are kept apart before a join is forced,
// still give the variable, and a forced join whose gaps would pass the
// bound refuses the piece.  (The service end to end: clientmessage_test.)

#include "client/clientvarhandle.h"

#include <string>

#include <gtest/gtest.h>

#include "support/debug.h"
#include "support/strbuf.h"
#include "support/tunables.h"

namespace clientvarhandle_test
{

namespace
{

std::string Text(const StrBuf &b)
{
    return std::string(b.Text(), b.Length());
}

} // namespace

// Five thousand one-byte pieces, last first: the bookkeeping is joined
// along the way, the variable is whole at the end and holds its bytes.
TEST(ClientVarHandleTest, ManySmallPiecesInReverseOrderAssembleTheVariable)
{
    const int n = 5000;
    std::string expected;
    for (int i = 0; i < n; ++i)
        expected += static_cast<char>('a' + i % 26);
    ClientVarHandle var(n, n);
    ASSERT_EQ(var.CheckTotal(), ClientVarHandle::Taken);
    for (int i = n - 1; i >= 0; --i)
    {
        int64_t wouldHold = 0;
        ASSERT_EQ(var.Take(i, i, StrRef(&expected[i], 1), 0, &wouldHold), ClientVarHandle::Taken)
            << i;
        ASSERT_LE(var.Held(), n) << i;
    }
    EXPECT_FALSE(var.HasUnjoinedPieces());
    EXPECT_EQ(Text(var.buffer), expected);
    EXPECT_EQ(var.bytesReceived, n);
}

// A join forced by the number of pieces counts the gaps it fills: pieces
// spread over a total at the bound fit while they are kept apart, and the
// piece whose forced join would fill the gaps past the bound is refused.
TEST(ClientVarHandleTest, AForcedJoinCountsItsGapsAgainstTheBound)
{
    Tunables::Snapshot saved;
    Debug::SetLevels("rpc.varpartial.maxsize=100000");
    ClientVarHandle var(1000000, 100000);
    ClientVarHandle::Verdict verdict = ClientVarHandle::Taken;
    int64_t wouldHold = 0;
    int taken = 0;
    // One byte every twenty: each piece apart from the others.
    for (int64_t at = 0; at < 100000 && verdict == ClientVarHandle::Taken; at += 20)
    {
        verdict = var.Take(0, at, StrRef("x", 1), 50000, &wouldHold);
        if (verdict == ClientVarHandle::Taken) ++taken;
    }
    EXPECT_EQ(verdict, ClientVarHandle::OverLimit);
    EXPECT_GT(wouldHold, 100000);
    EXPECT_GT(taken, 1000);
    EXPECT_LE(50000 + var.Held(), 100000);
}

} // namespace clientvarhandle_test
