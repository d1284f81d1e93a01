// The constant mapping tables of the table-driven converters.
//
// A pair table maps 16-bit keys to 16-bit values, sorted by key and
// searched by binary search; decoding tables are keyed by the charset's
// code, encoding tables by the Unicode value.  The data is generated once
// into support/charsetdata/ (generate.py there) and shared, read-only, by
// every converter of charsetcvtsimple.h, charsetcvtcp.h and
// charsetcvtjapanese.h.

#pragma once

#include <cstdint>

struct CharSetPair
{
    uint16_t key;
    uint16_t value;
};

struct CharSetPairTable
{
    const CharSetPair *pairs;
    int32_t count;

    // The value of key, or 0xFFFD (no mapping) when it is absent.
    uint16_t Find(uint16_t key) const;
};

// One single-byte code page: bytes below 0x80 are ASCII and never looked up.
struct CharSetSimpleTable
{
    CharSetPairTable encoding; // (Unicode value, byte) of each defined byte
    const uint16_t *decoding;  // from firstByte up to 0xFF; 0xFFFD undefined
    int32_t firstByte;         // 128, or 160 for the ISO sets
};

namespace CharSetTables
{

const uint16_t NO_MAPPING = 0xFFFD;

// The fifteen single-byte tables by table index (0 to 14), or null.
const CharSetSimpleTable *Simple(int index);
// The table index of a single-byte charset, or -1.
int SimpleIndex(int charset);

extern const CharSetPairTable cp936Decoding, cp936Encoding;
extern const CharSetPairTable cp949Decoding, cp949Encoding;
extern const CharSetPairTable cp950Decoding, cp950Encoding;
extern const CharSetPairTable shiftJisDecoding, shiftJisEncoding;
extern const CharSetPairTable eucJpDecoding, eucJpEncoding;

} // namespace CharSetTables
