// The password scrambler (see passwordscrambler.h).
//
// The transformation is a 16-round Feistel-like network over two 8-byte
// halves: in each round every byte of the source half is split into nibbles,
// passed through the two substitution boxes (the key decides which nibble
// goes through which box), and its bits, selected and rotated by the two
// small tables, flip bits of the target half under the key.  The target
// changes only by exclusive or, so every round can be undone by whoever
// holds the same tables and key.
//
// The tables are this system's own fixed choice; anything that unscrambles
// the values must use the same ones:
// - rotation: 3 6 1 4 7 2 5 0 (byte offsets, a permutation of 0..7);
// - selection: 7 2 5 0 3 6 1 4 (bit numbers, a permutation of 0..7);
// - S0: 14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7 and
//   S1: 0 15 7 4 14 2 13 1 10 6 12 11 9 5 3 8 (permutations of 0..15,
//   the first two rows of the first substitution box of the old data
//   encryption standard).

#include "client/passwordscrambler.h"

#include <cstring>

#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strutil.h"

namespace
{

const uint8_t rotationTable[8] = {3, 6, 1, 4, 7, 2, 5, 0};
const uint8_t selectionTable[8] = {7, 2, 5, 0, 3, 6, 1, 4};
const uint8_t s0Table[16] = {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7};
const uint8_t s1Table[16] = {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8};

// IsHexDigest checks for exactly the 32 digits of one block.
static_assert(PasswordScrambler::blockSize == 16);

// 32 hexadecimal digits (either case) into 16 bytes; false for anything else.
bool DecodeHexBlock(const StrPtr &hex, uint8_t out[PasswordScrambler::blockSize])
{
    if (!StrUtil::IsHexDigest(hex)) return false;
    StrUtil::HexDecode(hex.Text(), reinterpret_cast<char *>(out), PasswordScrambler::blockSize);
    return true;
}

void EncodeHexBlock(const uint8_t block[PasswordScrambler::blockSize], StrBuf &out)
{
    out.Clear();
    StrUtil::HexEncode(reinterpret_cast<const char *>(block), PasswordScrambler::blockSize, out);
}

void SetBadParameters(Error *e)
{
    e->Set(MsgSupp::BadParametersPassedMangler);
}

} // namespace

PasswordScrambler::PasswordScrambler()
{
    std::memcpy(rotation, rotationTable, sizeof rotation);
    std::memcpy(selection, selectionTable, sizeof selection);
    std::memcpy(s0, s0Table, sizeof s0);
    std::memcpy(s1, s1Table, sizeof s1);
}

void PasswordScrambler::Transform(const uint8_t key[blockSize], uint8_t block[blockSize]) const
{
    auto keyBit = [key](int n, int b) { return (key[n] >> b) & 1; };

    uint8_t *halves[2] = {block, block + 8};
    int source = 1;
    int kc = 0;
    for (int round = 0; round < 16; ++round)
    {
        const uint8_t *from = halves[source];
        uint8_t *to = halves[1 - source];
        int ks = kc;
        for (int j = 0; j < 8; ++j)
        {
            int low = from[j] & 15;
            int high = from[j] >> 4;
            int v = keyBit(ks, j) ? 16 * s1[high] + s0[low] : 16 * s1[low] + s0[high];
            for (int p = 0; p < 8; ++p)
            {
                int q = selection[p];
                if (keyBit(kc, q) ^ ((v >> q) & 1)) to[(rotation[p] + j) % 8] ^= 1 << p;
            }
            if (j < 7) kc = (kc + 1) % 16;
        }
        source = 1 - source;
    }
    uint8_t first[8];
    std::memcpy(first, block, 8);
    std::memcpy(block, block + 8, 8);
    std::memcpy(block + 8, first, 8);
}

void PasswordScrambler::ScrambleBlock(const StrPtr &data, const StrPtr &key, StrBuf &out,
                                      int dataIsHex, Error *e)
{
    uint8_t block[blockSize] = {};
    if (dataIsHex)
    {
        if (!DecodeHexBlock(data, block))
        {
            SetBadParameters(e);
            return;
        }
    }
    else
    {
        if (data.Length() > static_cast<unsigned>(blockSize))
        {
            SetBadParameters(e);
            return;
        }
        std::memcpy(block, data.Text(), data.Length());
    }

    // A longer key is cut, so a 32-digit digest used as a key contributes
    // its first 16 characters as text.
    uint8_t keyBlock[blockSize] = {};
    unsigned keyLength = key.Length() < static_cast<unsigned>(blockSize) ? key.Length() : blockSize;
    std::memcpy(keyBlock, key.Text(), keyLength);

    Transform(keyBlock, block);
    EncodeHexBlock(block, out);
}

void PasswordScrambler::ScrambleText(const StrPtr &text, const StrPtr &key, StrBuf &out, Error *e)
{
    StrBuf result;
    StrBuf piece;
    for (unsigned at = 0; at < text.Length(); at += blockSize)
    {
        unsigned n =
            text.Length() - at < static_cast<unsigned>(blockSize) ? text.Length() - at : blockSize;
        ScrambleBlock(StrPtr(text.Text() + at, n), key, piece, 0, e);
        if (e->Test()) return;
        result.Append(&piece);
    }
    out.Set(result);
}

void PasswordScrambler::XorHex(StrBuf &a, const StrPtr &b, Error *e)
{
    uint8_t left[blockSize];
    uint8_t right[blockSize];
    if (!DecodeHexBlock(a, left) || !DecodeHexBlock(b, right))
    {
        SetBadParameters(e);
        return;
    }
    for (int i = 0; i < blockSize; ++i)
        left[i] ^= right[i];
    EncodeHexBlock(left, a);
}
