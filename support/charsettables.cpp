// The mapping data (see charsettables.h): the generated rows of
// support/charsetdata/ wrapped into the tables, and the binary search.

#include "support/charsettables.h"

#include "support/charsetapi.h"

namespace
{

// Single-byte tables: the Unicode value of each byte from the first mapped
// one, and the defined bytes by Unicode value.
const uint16_t winoemDecoding[] = {
#include "support/charsetdata/winoem.decode.inc"
};
// Find does a binary search, so the rows must be in ascending key order, here by Unicode value. A
// row out of order can hide itself and others from the search without any error.
const CharSetPair winoemEncoding[] = {
#include "support/charsetdata/winoem.encode.inc"
};
// Decoding rows carry no key: the row number is the byte less the page's first byte. A table
// starting at 128 needs 128 rows and one starting at 160 needs 96, because the decoder indexes up
// to byte 0xFF without a bounds check. Undefined bytes must therefore keep a row.
const uint16_t macosromanDecoding[] = {
#include "support/charsetdata/macosroman.decode.inc"
};
const CharSetPair macosromanEncoding[] = {
#include "support/charsetdata/macosroman.encode.inc"
};
// This page begins at byte 160, so row 0 belongs to byte 0xA0. The first byte given in
// simpleTables has to agree with the rows, or each byte would decode as a neighbour.
const uint16_t iso8859_15Decoding[] = {
#include "support/charsetdata/iso8859-15.decode.inc"
};
const CharSetPair iso8859_15Encoding[] = {
#include "support/charsetdata/iso8859-15.encode.inc"
};
const uint16_t iso8859_5Decoding[] = {
#include "support/charsetdata/iso8859-5.decode.inc"
};
const CharSetPair iso8859_5Encoding[] = {
#include "support/charsetdata/iso8859-5.encode.inc"
};
const uint16_t koi8_rDecoding[] = {
#include "support/charsetdata/koi8-r.decode.inc"
};
const CharSetPair koi8_rEncoding[] = {
#include "support/charsetdata/koi8-r.encode.inc"
};
const uint16_t cp1251Decoding[] = {
#include "support/charsetdata/cp1251.decode.inc"
};
const CharSetPair cp1251Encoding[] = {
#include "support/charsetdata/cp1251.encode.inc"
};
const uint16_t winansiDecoding[] = {
#include "support/charsetdata/winansi.decode.inc"
};
const CharSetPair winansiEncoding[] = {
#include "support/charsetdata/winansi.encode.inc"
};
const uint16_t cp850Decoding[] = {
#include "support/charsetdata/cp850.decode.inc"
};
const CharSetPair cp850Encoding[] = {
#include "support/charsetdata/cp850.encode.inc"
};
const uint16_t cp858Decoding[] = {
#include "support/charsetdata/cp858.decode.inc"
};
const CharSetPair cp858Encoding[] = {
#include "support/charsetdata/cp858.encode.inc"
};
const uint16_t cp1253Decoding[] = {
#include "support/charsetdata/cp1253.decode.inc"
};
const CharSetPair cp1253Encoding[] = {
#include "support/charsetdata/cp1253.encode.inc"
};
const uint16_t iso8859_7Decoding[] = {
#include "support/charsetdata/iso8859-7.decode.inc"
};
const CharSetPair iso8859_7Encoding[] = {
#include "support/charsetdata/iso8859-7.encode.inc"
};
const uint16_t cp737Decoding[] = {
#include "support/charsetdata/cp737.decode.inc"
};
const CharSetPair cp737Encoding[] = {
#include "support/charsetdata/cp737.encode.inc"
};
const uint16_t cp1250Decoding[] = {
#include "support/charsetdata/cp1250.decode.inc"
};
const CharSetPair cp1250Encoding[] = {
#include "support/charsetdata/cp1250.encode.inc"
};
const uint16_t cp852Decoding[] = {
#include "support/charsetdata/cp852.decode.inc"
};
const CharSetPair cp852Encoding[] = {
#include "support/charsetdata/cp852.encode.inc"
};
const uint16_t iso8859_2Decoding[] = {
#include "support/charsetdata/iso8859-2.decode.inc"
};
const CharSetPair iso8859_2Encoding[] = {
#include "support/charsetdata/iso8859-2.encode.inc"
};
// Takes the array by reference, so the row count is deduced from its type and follows the included
// data. A plain pointer does not compile here, which rules out a wrong count.
template <int N> constexpr int32_t Count(const CharSetPair (&)[N])
{
    return N;
}

// In table-index order; the charset of each row in simpleCharSets.
const CharSetSimpleTable simpleTables[] = {
    {{winoemEncoding, Count(winoemEncoding)}, winoemDecoding, 128},
    {{macosromanEncoding, Count(macosromanEncoding)}, macosromanDecoding, 128},
    {{iso8859_15Encoding, Count(iso8859_15Encoding)}, iso8859_15Decoding, 160},
    {{iso8859_5Encoding, Count(iso8859_5Encoding)}, iso8859_5Decoding, 160},
    {{koi8_rEncoding, Count(koi8_rEncoding)}, koi8_rDecoding, 128},
    {{cp1251Encoding, Count(cp1251Encoding)}, cp1251Decoding, 128},
    {{winansiEncoding, Count(winansiEncoding)}, winansiDecoding, 128},
    {{cp850Encoding, Count(cp850Encoding)}, cp850Decoding, 128},
    {{cp858Encoding, Count(cp858Encoding)}, cp858Decoding, 128},
    {{cp1253Encoding, Count(cp1253Encoding)}, cp1253Decoding, 128},
    {{iso8859_7Encoding, Count(iso8859_7Encoding)}, iso8859_7Decoding, 160},
    {{cp737Encoding, Count(cp737Encoding)}, cp737Decoding, 128},
    {{cp1250Encoding, Count(cp1250Encoding)}, cp1250Decoding, 128},
    {{cp852Encoding, Count(cp852Encoding)}, cp852Decoding, 128},
    {{iso8859_2Encoding, Count(iso8859_2Encoding)}, iso8859_2Decoding, 160},
};

// Runs parallel to simpleTables: position i here names the charset of row i there. A new page must
// go into both lists at the same position, as nothing checks that they agree.
const int simpleCharSets[] = {
    CharSetApi::CS_WINOEM,    CharSetApi::CS_MACOSROMAN, CharSetApi::CS_ISO8859_15,
    CharSetApi::CS_ISO8859_5, CharSetApi::CS_KOI8_R,     CharSetApi::CS_CP1251,
    CharSetApi::CS_WINANSI,   CharSetApi::CS_CP850,      CharSetApi::CS_CP858,
    CharSetApi::CS_CP1253,    CharSetApi::CS_ISO8859_7,  CharSetApi::CS_CP737,
    CharSetApi::CS_CP1250,    CharSetApi::CS_CP852,      CharSetApi::CS_ISO8859_2,
};

// Double-byte and Japanese tables.
const CharSetPair cp936DecodingPairs[] = {
#include "support/charsetdata/cp936.decode.inc"
};
// The reverse direction has an array of its own because Find searches keys only; finding a code by
// its value in the decoding rows would mean a scan of them all.
const CharSetPair cp936EncodingPairs[] = {
#include "support/charsetdata/cp936.encode.inc"
};
const CharSetPair cp949DecodingPairs[] = {
#include "support/charsetdata/cp949.decode.inc"
};
const CharSetPair cp949EncodingPairs[] = {
#include "support/charsetdata/cp949.encode.inc"
};
const CharSetPair cp950DecodingPairs[] = {
#include "support/charsetdata/cp950.decode.inc"
};
const CharSetPair cp950EncodingPairs[] = {
#include "support/charsetdata/cp950.encode.inc"
};
const CharSetPair shiftJisDecodingPairs[] = {
#include "support/charsetdata/shiftjis.decode.inc"
};
const CharSetPair shiftJisEncodingPairs[] = {
#include "support/charsetdata/shiftjis.encode.inc"
};
const CharSetPair eucJpDecodingPairs[] = {
#include "support/charsetdata/eucjp.decode.inc"
};
const CharSetPair eucJpEncodingPairs[] = {
#include "support/charsetdata/eucjp.encode.inc"
};

} // namespace

uint16_t CharSetPairTable::Find(uint16_t key) const
{
    // Halving without a branch on the comparison: the probes of a CJK text
    // follow no pattern a branch predictor could learn.
    if (count <= 0) return CharSetTables::NO_MAPPING;
    // For the keys 10 20 30 40 50 and key 40: length 5, half 2, 30 <= 40 moves base to 30; length
    // 3, half 1, 40 <= 40 moves it to 40; length 2, half 1, 50 > 40 leaves it. Length is now 1 and
    // the key matches.
    const CharSetPair *base = pairs;
    int32_t length = count;
    while (length > 1)
    {
        const int32_t half = length / 2;
        // base stays on the last row known to be <= key, or on the first row if there is none yet.
        // base + length never passes the end of the table, so base[half] is a valid row.
        base = base[half].key <= key ? base + half : base;
        // Subtracted whichever way the comparison went, so the number of steps depends on count
        // alone. With an odd length and base unmoved, one row too many stays in the range, which
        // does no harm.
        length -= half;
    }
    // The loop only narrows the range to one candidate, so equality is tested here. A key below
    // the first row ends on that row and fails this test.
    return base->key == key ? base->value : CharSetTables::NO_MAPPING;
}

namespace CharSetTables
{

const CharSetSimpleTable *Simple(int index)
{
    const int count = static_cast<int>(sizeof simpleTables / sizeof simpleTables[0]);
    // The -1 that SimpleIndex gives for a charset without a table yields nullptr here. Otherwise
    // the pointer refers to constant data of this file, which callers must not free.
    return index >= 0 && index < count ? &simpleTables[index] : nullptr;
}

int SimpleIndex(int charset)
{
    // A linear scan is enough for so short a list. CS_KOI8_R, for instance, is found at 4, and
    // Simple(4) is the KOI8-R table.
    for (int i = 0; i < static_cast<int>(sizeof simpleCharSets / sizeof simpleCharSets[0]); ++i)
        if (simpleCharSets[i] == charset) return i;
    return -1;
}

// The arrays are local to this file; other code reaches them through these pairs of pointer and
// row count, which Find needs to bound its search.
const CharSetPairTable cp936Decoding = {cp936DecodingPairs, Count(cp936DecodingPairs)};
const CharSetPairTable cp936Encoding = {cp936EncodingPairs, Count(cp936EncodingPairs)};
const CharSetPairTable cp949Decoding = {cp949DecodingPairs, Count(cp949DecodingPairs)};
const CharSetPairTable cp949Encoding = {cp949EncodingPairs, Count(cp949EncodingPairs)};
const CharSetPairTable cp950Decoding = {cp950DecodingPairs, Count(cp950DecodingPairs)};
const CharSetPairTable cp950Encoding = {cp950EncodingPairs, Count(cp950EncodingPairs)};
const CharSetPairTable shiftJisDecoding = {shiftJisDecodingPairs, Count(shiftJisDecodingPairs)};
const CharSetPairTable shiftJisEncoding = {shiftJisEncodingPairs, Count(shiftJisEncodingPairs)};
const CharSetPairTable eucJpDecoding = {eucJpDecodingPairs, Count(eucJpDecodingPairs)};
const CharSetPairTable eucJpEncoding = {eucJpEncodingPairs, Count(eucJpEncodingPairs)};

} // namespace CharSetTables
