// The table-driven converters against independent decoders, code by code:
// python3's codecs for the single-byte tables, cp936, cp949 and Shift-JIS
// (its cp932), and the C library's iconv(3) for cp950 and EUC-JP
// (EUC-JP-MS), both run by charsettables_oracle.py.  Where this system's
// rules differ from an oracle (the user-defined areas, cp950's private-use
// row, the choice among duplicate codes), the rows below say so.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "charset_fixture.h"
#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/charstep.h"

namespace charsettables_test
{

namespace
{

using Cvt = std::unique_ptr<CharSetCvt>;
const uint32_t REJECT = 0xFFFFFFFF;

Cvt Make(const char *from, const char *to)
{
    return Cvt(CharSetCvt::CreateConverter(CharSetApi::Lookup(from), CharSetApi::Lookup(to)));
}

std::string Bytes(uint32_t code)
{
    std::string b;
    for (int shift = 16; shift >= 0; shift -= 8)
        if (code >> shift || shift == 0) b += static_cast<char>((code >> shift) & 0xFF);
    return b;
}

std::string Utf8(uint32_t v)
{
    std::string s;
    if (v < 0x80)
        s += static_cast<char>(v);
    else if (v < 0x800)
    {
        s += static_cast<char>(0xC0 | (v >> 6));
        s += static_cast<char>(0x80 | (v & 0x3F));
    }
    else
    {
        s += static_cast<char>(0xE0 | (v >> 12));
        s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    }
    return s;
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes)
    {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// Our decoding of exactly these bytes as one character, or REJECT.
uint32_t OurDecode(CharSetCvt &cvt, const std::string &bytes)
{
    cvt.ResetError();
    const char *s = bytes.data();
    char out[8];
    char *t = out;
    cvt.Convert(&s, bytes.data() + bytes.size(), &t, out + sizeof out);
    if (cvt.LastError() || s != bytes.data() + bytes.size()) return REJECT;
    const std::string u(out, t);
    const auto b = [&u](size_t i)
    { return static_cast<uint32_t>(static_cast<unsigned char>(u[i])); };
    if (u.size() == 1 && b(0) < 0x80) return b(0);
    if (u.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (u.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return REJECT;
}

std::string CodePoint(uint32_t v)
{
    char h[8];
    std::snprintf(h, sizeof h, "%04X", v);
    return h;
}

// Our encoding of one character, or "-".
std::string OurEncode(CharSetCvt &cvt, uint32_t value)
{
    cvt.ResetError();
    const std::string in = Utf8(value);
    const char *s = in.data();
    char out[8];
    char *t = out;
    cvt.Convert(&s, in.data() + in.size(), &t, out + sizeof out);
    if (cvt.LastError() || s != in.data() + in.size() || t == out) return "-";
    return Hex(std::string(out, t));
}

// The oracle's answer for each item, one line each.
std::vector<std::string> Oracle(const char *mode, const std::string &codec,
                                const std::vector<std::string> &items)
{
    CharsetTest::TempDir dir;
    std::string input;
    for (const std::string &i : items)
        input += i + "\n";
    std::vector<std::string> lines;
    if (!CharsetTest::WriteFile(dir, "in", input) || !CharsetTest::WriteFile(dir, "out", ""))
        return lines;
    const std::string script = QUARNEL_SOURCE_DIR "/tests/support/charsettables_oracle.py";
    if (!CharsetTest::Run({"python3", script, mode, codec}, dir.Path("in"), dir.Path("out")))
        return lines;
    std::istringstream out(CharsetTest::ReadFile(dir.Path("out")));
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}

// Decoded values by code: ours, and the oracle's with the rows'
// corrections.  Returns false (with a failure) when the oracle did not run.
struct Decodings
{
    std::map<uint32_t, uint32_t> ours;     // accepted codes only
    std::map<uint32_t, uint32_t> expected; // accepted codes only
};

bool Decode(CharSetCvt &cvt, const std::string &codec, const std::vector<uint32_t> &codes,
            uint32_t (*correct)(uint32_t code, uint32_t oracle), Decodings *d)
{
    std::vector<std::string> items;
    for (uint32_t c : codes)
        items.push_back(Hex(Bytes(c)));
    const std::vector<std::string> answers = Oracle("decode", codec, items);
    EXPECT_EQ(answers.size(), codes.size()) << codec << ": the oracle did not answer";
    if (answers.size() != codes.size()) return false;
    for (size_t i = 0; i < codes.size(); ++i)
    {
        uint32_t v = answers[i] == "-" ? REJECT : std::stoul(answers[i], nullptr, 16);
        if (correct) v = correct(codes[i], v);
        if (v != REJECT) d->expected[codes[i]] = v;
        const uint32_t ours = OurDecode(cvt, Bytes(codes[i]));
        if (ours != REJECT) d->ours[codes[i]] = ours;
    }
    return true;
}

// Compares the two decodings; reports at most a few differences.
void ExpectSameDecodings(const Decodings &d, const char *name)
{
    int reported = 0;
    for (const auto &[code, v] : d.expected)
    {
        auto it = d.ours.find(code);
        const uint32_t ours = it == d.ours.end() ? REJECT : it->second;
        if (ours != v && reported++ < 5)
            ADD_FAILURE() << name << " " << std::hex << code << ": ours " << ours << ", expected "
                          << v;
    }
    for (const auto &[code, v] : d.ours)
        if (!d.expected.count(code) && reported++ < 5)
            ADD_FAILURE() << name << " " << std::hex << code << ": ours " << v << ", expected none";
}

// How many values from U+0080 up (no surrogates) the encoder maps.
int EncodableCount(CharSetCvt &cvt)
{
    int n = 0;
    for (uint32_t v = 0x80; v <= 0xFFFF; ++v)
        if ((v < 0xD800 || v > 0xDFFF) && OurEncode(cvt, v) != "-") ++n;
    return n;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> r;
    for (uint32_t c = first; c <= last; ++c)
        r.push_back(c);
    return r;
}

// Every two-byte code with a lead accepted by isLead, trails 0x40-0xFF.
std::vector<uint32_t> Pairs(bool (*isLead)(uint32_t))
{
    std::vector<uint32_t> r;
    for (uint32_t lead = 0x80; lead <= 0xFF; ++lead)
        if (isLead(lead))
            for (uint32_t trail = 0x40; trail <= 0xFF; ++trail)
                r.push_back(lead * 256 + trail);
    return r;
}

// ---- The fifteen single-byte tables

struct SingleByteCase
{
    const char *charset;
    const char *codec;
    uint32_t firstByte;
    int entries;
};

TEST(CharSetTables, SingleByteTablesMatchPython)
{
    const SingleByteCase cases[] = {
        {"winoem", "cp437", 128, 128},         {"macosroman", "mac_roman", 128, 128},
        {"iso8859-15", "iso8859_15", 160, 96}, {"iso8859-5", "iso8859_5", 160, 96},
        {"koi8-r", "koi8_r", 128, 128},        {"cp1251", "cp1251", 128, 127},
        {"winansi", "cp1252", 128, 123},       {"cp850", "cp850", 128, 128},
        {"cp858", "cp858", 128, 128},          {"cp1253", "cp1253", 128, 111},
        {"iso8859-7", "iso8859_7", 160, 93},   {"cp737", "cp737", 128, 128},
        {"cp1250", "cp1250", 128, 123},        {"cp852", "cp852", 128, 128},
        {"iso8859-2", "iso8859_2", 160, 96},
    };
    for (const SingleByteCase &c : cases)
    {
        SCOPED_TRACE(c.charset);
        Cvt decoder = Make(c.charset, "utf8");
        Cvt encoder = Make("utf8", c.charset);
        ASSERT_TRUE(decoder && encoder);
        Decodings d;
        static uint32_t firstByte;
        firstByte = c.firstByte;
        // The C1 range below an ISO set's first byte is untranslatable.
        ASSERT_TRUE(Decode(
            *decoder, c.codec, Range(0x80, 0xFF),
            [](uint32_t code, uint32_t v) { return code < firstByte ? REJECT : v; }, &d));
        ExpectSameDecodings(d, c.charset);
        EXPECT_EQ(static_cast<int>(d.ours.size()), c.entries);

        // Encoding is the exact inverse: each value back to its byte.
        std::vector<std::string> values;
        for (const auto &[code, v] : d.expected)
            values.push_back(CodePoint(v));
        const std::vector<std::string> encoded = Oracle("encode", c.codec, values);
        ASSERT_EQ(encoded.size(), values.size());
        size_t i = 0;
        for (const auto &[code, v] : d.expected)
            EXPECT_EQ(OurEncode(*encoder, v), encoded[i++]) << std::hex << v;
        EXPECT_EQ(EncodableCount(*encoder), c.entries);
    }
}

// ---- The double-byte code pages

// Our encodings of the expected decodings' values, and the oracle's.
void ExpectPythonEncodings(CharSetCvt &encoder, const char *codec, const Decodings &d,
                           const std::map<uint32_t, std::string> &corrections)
{
    std::set<uint32_t> values;
    for (const auto &[code, v] : d.expected)
        values.insert(v);
    std::vector<std::string> items;
    for (uint32_t v : values)
        items.push_back(CodePoint(v));
    const std::vector<std::string> encoded = Oracle("encode", codec, items);
    ASSERT_EQ(encoded.size(), items.size());
    size_t i = 0;
    int reported = 0;
    for (uint32_t v : values)
    {
        auto fix = corrections.find(v);
        const std::string expected = fix != corrections.end() ? fix->second : encoded[i];
        ++i;
        if (OurEncode(encoder, v) != expected && reported++ < 5)
            ADD_FAILURE() << codec << " U+" << CodePoint(v) << ": ours " << OurEncode(encoder, v)
                          << ", expected " << expected;
    }
}

TEST(CharSetTables, Cp936MatchesPython)
{
    Cvt decoder = Make("cp936", "utf8");
    Cvt encoder = Make("utf8", "cp936");
    std::vector<uint32_t> codes = Range(0x80, 0xFF);
    for (uint32_t c : Pairs([](uint32_t lead) { return lead >= 0x81 && lead <= 0xFE; }))
        codes.push_back(c);
    Decodings d;
    // Python leaves out the euro sign of byte 0x80.
    ASSERT_TRUE(Decode(
        *decoder, "cp936", codes,
        [](uint32_t code, uint32_t v) { return code == 0x80 ? 0x20AC : v; }, &d));
    ExpectSameDecodings(d, "cp936");
    EXPECT_EQ(d.ours.size(), 21792u);
    ExpectPythonEncodings(*encoder, "cp936", d, {{0x20AC, "80"}});
    EXPECT_EQ(EncodableCount(*encoder), 21792);
}

TEST(CharSetTables, Cp949MatchesPython)
{
    Cvt decoder = Make("cp949", "utf8");
    Cvt encoder = Make("utf8", "cp949");
    std::vector<uint32_t> codes = Range(0x80, 0xFF);
    // All leads, so that 0xC9 and 0xFE are seen to lead nothing.
    for (uint32_t c : Pairs([](uint32_t lead) { return lead >= 0x81; }))
        codes.push_back(c);
    Decodings d;
    ASSERT_TRUE(Decode(*decoder, "cp949", codes, nullptr, &d));
    ExpectSameDecodings(d, "cp949");
    EXPECT_EQ(d.ours.size(), 17048u);
    ExpectPythonEncodings(*encoder, "cp949", d, {});
    EXPECT_EQ(EncodableCount(*encoder), 17048);
}

TEST(CharSetTables, Cp950MatchesIconvDecodingAndPicksOneOfTwoCodes)
{
    Cvt decoder = Make("cp950", "utf8");
    Cvt encoder = Make("utf8", "cp950");
    std::vector<uint32_t> codes = Range(0x80, 0xFF);
    for (uint32_t c :
         Pairs([](uint32_t lead)
               { return (lead >= 0xA1 && lead <= 0xC6) || (lead >= 0xC9 && lead <= 0xF9); }))
        codes.push_back(c);
    Decodings d;
    // The C library maps 0xC6A1-0xC6FE into the private-use area and reads
    // some single bytes as C1 controls; the code page leaves them undefined.
    ASSERT_TRUE(Decode(
        *decoder, "iconv:CP950", codes,
        [](uint32_t code, uint32_t v)
        { return code <= 0xFF || (code >= 0xC6A1 && code <= 0xC6FE) ? REJECT : v; },
        &d));
    ExpectSameDecodings(d, "cp950");
    EXPECT_EQ(d.ours.size(), 13503u);

    // Encoding: the one code of a character, or the chosen one of two.
    const std::map<uint32_t, uint32_t> chosen = {
        {0x2550, 0xF9F9}, {0x255E, 0xF9E9}, {0x2561, 0xF9EB}, {0x256A, 0xF9EA}, {0x256D, 0xF9FA},
        {0x256E, 0xF9FB}, {0x256F, 0xF9FD}, {0x2570, 0xF9FC}, {0x5341, 0xA451}, {0x5345, 0xA4CA}};
    std::map<uint32_t, std::vector<uint32_t>> codesOf;
    for (const auto &[code, v] : d.expected)
        codesOf[v].push_back(code);
    int duplicates = 0;
    for (const auto &[v, list] : codesOf)
    {
        uint32_t expected = list[0];
        if (list.size() > 1)
        {
            ++duplicates;
            ASSERT_TRUE(chosen.count(v)) << CodePoint(v);
            expected = chosen.at(v);
        }
        EXPECT_EQ(OurEncode(*encoder, v), Hex(Bytes(expected))) << CodePoint(v);
    }
    EXPECT_EQ(duplicates, 10);
    EXPECT_EQ(EncodableCount(*encoder), 13493);
}

// ---- Shift-JIS

// Which of several codes of one character the encoder produces: lowest
// first (JIS X 0208, NEC row 13, IBM extension, NEC-selected IBM extension).
int ShiftJisRank(uint32_t code)
{
    if (code < 0x100) return 0;
    if (code >= 0x8740 && code <= 0x879C) return 2;
    if (code >= 0xFA40 && code <= 0xFC4B) return 3;
    if (code >= 0xED40 && code <= 0xEEFC) return 4;
    return 1;
}

TEST(CharSetTables, ShiftJisMatchesPythonCp932)
{
    Cvt decoder = Make("shiftjis", "utf8");
    Cvt encoder = Make("utf8", "shiftjis");
    std::vector<uint32_t> codes = Range(0x80, 0xFF);
    for (uint32_t c : Pairs([](uint32_t lead) { return !(lead >= 0xA1 && lead <= 0xDF); }))
        codes.push_back(c);
    Decodings d;
    // 0x80, 0xA0 and 0xFD-0xFF lead two-byte codes here; python reads them
    // as single characters.  The user-defined area F040-F9FC is python's too.
    ASSERT_TRUE(Decode(
        *decoder, "cp932", codes,
        [](uint32_t code, uint32_t v)
        { return code == 0x80 || code == 0xA0 || (code >= 0xFD && code <= 0xFF) ? REJECT : v; },
        &d));
    ExpectSameDecodings(d, "shiftjis");
    // The table's 7887 keys less the 96 of 0x20-0x7F and the four
    // unreachable single bytes, plus the 1880 user-defined codes.
    EXPECT_EQ(d.ours.size(), 7887u - 96 - 4 + 1880);

    // Encoding as python's, except where the rule for duplicates prefers
    // another code of the same character.
    std::map<uint32_t, std::vector<uint32_t>> codesOf;
    for (const auto &[code, v] : d.expected)
        codesOf[v].push_back(code);
    std::vector<std::string> items;
    for (const auto &[v, list] : codesOf)
        items.push_back(CodePoint(v));
    const std::vector<std::string> python = Oracle("encode", "cp932", items);
    ASSERT_EQ(python.size(), items.size());
    size_t i = 0;
    int overruled = 0;
    for (const auto &[v, list] : codesOf)
    {
        const std::string theirs = python[i++];
        uint32_t best = list[0];
        for (uint32_t c : list)
            if (ShiftJisRank(c) < ShiftJisRank(best)) best = c;
        const std::string ours = OurEncode(*encoder, v);
        EXPECT_EQ(ours, Hex(Bytes(best))) << CodePoint(v);
        if (ours != theirs) ++overruled;
    }
    EXPECT_GT(overruled, 0); // python prefers the NEC-selected rows (U+2170 EEEF)
    EXPECT_EQ(OurEncode(*encoder, 0x2170), "FA40");
    EXPECT_EQ(OurEncode(*encoder, 0x7E8A), "FA5C");
    // 7497 entries less the 96 below U+0080, plus the user-defined area.
    EXPECT_EQ(EncodableCount(*encoder), 7497 - 96 + 1880);
}

// ---- EUC-JP

// The Shift-JIS code of a JIS row and cell (both from 1).
uint32_t ShiftJisOfJis(uint32_t row, uint32_t cell)
{
    const uint32_t lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
    const uint32_t trail = row % 2 == 0 ? cell + 0x9E : cell + (cell <= 63 ? 0x3F : 0x40);
    return lead * 256 + trail;
}

bool IsEucRowF9toFC(uint32_t code)
{
    return code >= 0xF9A1 && code <= 0xFCFE;
}

// Which of several codes of one character the encoder produces: ASCII and
// katakana, JIS X 0208, row 0xAD, JIS X 0212, rows 0xF9-0xFC.
int EucJpRank(uint32_t code)
{
    if (code < 0x8E00) return 0;
    if (code >= 0x8F0000) return 3;
    if (code >> 8 == 0xAD) return 2;
    if (IsEucRowF9toFC(code)) return 4;
    return code >> 8 == 0x8E ? 0 : 1;
}

TEST(CharSetTables, EucJpMatchesIconvAndCp932ByRowAndCell)
{
    Cvt decoder = Make("eucjp", "utf8");
    Cvt encoder = Make("utf8", "eucjp");
    std::vector<uint32_t> codes = Range(0x8EA0, 0x8EFF);
    for (uint32_t lead = 0xA1; lead <= 0xFE; ++lead)
        for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail)
        {
            codes.push_back(lead * 256 + trail);
            codes.push_back(0x8F0000 + lead * 256 + trail);
        }
    Decodings d;
    // As code page 932's single bytes: 8E A0 and 8E FD-FF.
    ASSERT_TRUE(Decode(
        *decoder, "iconv:EUC-JP-MS", codes,
        [](uint32_t code, uint32_t v)
        {
            if (code == 0x8EA0) return 0xF8F0u;
            if (code >= 0x8EFD && code <= 0x8EFF) return 0xF8F1u + (code - 0x8EFD);
            return v;
        },
        &d));
    // Rows 0xF9-0xFC hold code page 932's NEC-selected IBM extension where
    // the C library has user-defined characters: python's cp932 decides
    // (the cells it leaves undefined stay user-defined).
    std::vector<uint32_t> sjis;
    for (uint32_t c = 0xF9A1; c <= 0xFCFE; ++c)
        if ((c & 0xFF) >= 0xA1 && (c & 0xFF) <= 0xFE)
            sjis.push_back(ShiftJisOfJis((c >> 8) - 0xA0, (c & 0xFF) - 0xA0));
    Cvt cp932 = Make("shiftjis", "utf8");
    Decodings rows;
    ASSERT_TRUE(Decode(*cp932, "cp932", sjis, nullptr, &rows));
    for (uint32_t c = 0xF9A1; c <= 0xFCFE; ++c)
        if ((c & 0xFF) >= 0xA1 && (c & 0xFF) <= 0xFE)
        {
            auto it = rows.expected.find(ShiftJisOfJis((c >> 8) - 0xA0, (c & 0xFF) - 0xA0));
            if (it != rows.expected.end()) d.expected[c] = it->second;
        }
    ExpectSameDecodings(d, "eucjp");
    // The table's 13671 keys less the 95 ASCII ones, plus the user area
    // less its 374 codes in rows 0xF9-0xFC that the table maps.
    EXPECT_EQ(d.ours.size(), 13671u - 95 + 1880 - 374);

    // Encoding: the best-ranked code of each character, which the oracle
    // (or, for rows 0xF9-0xFC, its cp932 reading) decodes back.
    std::map<uint32_t, std::vector<uint32_t>> codesOf;
    for (const auto &[code, v] : d.expected)
        codesOf[v].push_back(code);
    for (const auto &[v, list] : codesOf)
    {
        uint32_t best = list[0];
        for (uint32_t c : list)
            if (EucJpRank(c) < EucJpRank(best)) best = c;
        std::string expected = Hex(Bytes(best));
        if (v == 0xF8F0)
            expected = "A0"; // keys up to 0xA0 are one byte
        else if (v >= 0xF8F1 && v <= 0xF8F3)
            expected = "8F817" + std::string(1, "DEF"[v - 0xF8F1]);
        EXPECT_EQ(OurEncode(*encoder, v), expected) << CodePoint(v);
    }
    EXPECT_EQ(EncodableCount(*encoder), 13282 - 95 + 1880); // the table holds 0x20-0x7E
}

// ---- Single conversions: edge cases and the user-defined areas' ends

struct ConvertCase
{
    const char *from;
    const char *to;
    std::string in;
    std::string out; // what is written
    int error;       // LastError
    int consumed;    // source bytes taken
};

TEST(CharSetTables, EdgeCasesAndUserAreaEndpoints)
{
    using S = std::string;
    const ConvertCase cases[] = {
        {"winansi", "utf8", "\x80", "\xE2\x82\xAC", 0, 1},
        {"winansi", "utf8", "a\x81", "a", 1, 1},
        {"utf8", "winansi", "\xE2\x82\xAC", "\x80", 0, 3},
        {"iso8859-15", "utf8", "\xA4", "\xE2\x82\xAC", 0, 1},
        {"iso8859-15", "utf8", "\x85", "", 1, 0}, // below the first mapped byte
        {"iso8859-7", "utf8", "\xD1", "\xCE\xA1", 0, 1},
        {"iso8859-7", "utf8", "\xD2", "", 1, 0},
        {"utf8", "iso8859-7", "\xCE\xA1", "\xD1", 0, 2},
        {"utf8", "iso8859-1", "\xC3\xA9", "\xE9", 0, 2},
        {"utf8", "iso8859-1", "\xC4\x80", "", 1, 0},
        {"utf8", "iso8859-1", "\xC3", "", 2, 0},
        {"iso8859-1", "utf8", "\xE9\x80", "\xC3\xA9\xC2\x80", 0, 2},
        {"cp936", "utf8", "\x80", "\xE2\x82\xAC", 0, 1},
        {"cp936", "utf8", "a\x81", "a", 2, 1}, // a lone lead at the end
        {"cp936", "utf8", "\xFF", "", 1, 0},
        {"cp949", "utf8", "\xC9\xA1", "", 1, 0}, // 0xC9 leads nothing
        {"cp950", "utf8", "\xA2\xA4", "\xE2\x95\x90", 0, 2},
        {"cp950", "utf8", "\xF9\xF9", "\xE2\x95\x90", 0, 2},
        {"utf8", "cp950", "\xE2\x95\x90", "\xF9\xF9", 0, 3},
        {"shiftjis", "utf8", "\x81\x60", "\xEF\xBD\x9E", 0, 2},
        {"utf8", "shiftjis", "\xE3\x80\x9C", "\x81\x60", 0, 3},
        {"utf8", "shiftjis", "\xC2\xA5", "\x5C", 0, 2},
        {"utf8", "shiftjis", "\\~", "\\~", 0, 2},
        {"shiftjis", "utf8", "\xF0\x40", "\xEE\x80\x80", 0, 2}, // U+E000
        {"shiftjis", "utf8", "\xF0\x7F", "", 1, 0},             // trail 0x7F skipped
        {"shiftjis", "utf8", "\xF0\x80", "\xEE\x80\xBF", 0, 2}, // U+E03F
        {"shiftjis", "utf8", "\xF9\xFC", "\xEE\x9D\x97", 0, 2}, // U+E757
        {"utf8", "shiftjis", "\xEE\x80\x80", "\xF0\x40", 0, 3},
        {"utf8", "shiftjis", "\xEE\x80\xBF", "\xF0\x80", 0, 3},
        {"utf8", "shiftjis", "\xEE\x9D\x97", "\xF9\xFC", 0, 3},
        {"utf8", "shiftjis", "\xEE\x9D\x98", "", 1, 0}, // U+E758
        {"shiftjis", "utf8", "\x7F", "\x7F", 0, 1},
        {"utf8", "shiftjis", "\xEF\xA3\xB0", "\xA0", 0, 3}, // U+F8F0
        {"shiftjis", "utf8", "\xA0\x41", "", 1, 0},         // 0xA0 leads
        {"shiftjis", "utf8", "\xA0", "", 2, 0},
        {"eucjp", "utf8", "\x8E\xA1", "\xEF\xBD\xA1", 0, 2},
        {"eucjp", "utf8", "\x8F\xF3\xF3", "\xE2\x85\xB0", 0, 3},
        {"eucjp", "utf8", "\x8F\xA2\xC3", "\xEF\xBF\xA4", 0, 3}, // U+FFE4
        {"eucjp", "utf8", "\xF5\xA1", "\xEE\x80\x80", 0, 2},     // U+E000
        {"eucjp", "utf8", "\xFE\xFE", "\xEE\x8E\xAB", 0, 2},     // U+E3AB
        {"eucjp", "utf8", "\x8F\xF5\xA1", "\xEE\x8E\xAC", 0, 3}, // U+E3AC
        {"eucjp", "utf8", "\x8F\xFE\xFE", "\xEE\x9D\x97", 0, 3}, // U+E757
        {"eucjp", "utf8", "\x8F\x81\x7D", "\xEF\xA3\xB1", 0, 3}, // U+F8F1
        {"utf8", "eucjp", "\xEE\x80\x80", "\xF5\xA1", 0, 3},
        {"utf8", "eucjp", "\xEE\x8E\xAB", "\xFE\xFE", 0, 3},
        {"utf8", "eucjp", "\xEE\x8E\xAC", "\x8F\xF5\xA1", 0, 3},
        {"utf8", "eucjp", "\xEE\x9D\x97", "\x8F\xFE\xFE", 0, 3},
        {"utf8", "eucjp", "\xEF\xA3\xB1", "\x8F\x81\x7D", 0, 3},
        {"utf8", "eucjp", "\xC2\xA6", "\x8F\xA2\xC3", 0, 2}, // U+00A6
        {"eucjp", "utf8", "\x7F", "", 2, 0},
        {"eucjp", "utf8", "\x7F\x41", "", 1, 0},
        {"utf8", "eucjp", "\x7F", "", 1, 0},
        {"utf8", "eucjp", S("\0\t", 2), S("\0\t", 2), 0, 2},
        {"eucjp", "utf8", "\x8F\xF3", "", 2, 0},
    };
    for (const ConvertCase &c : cases)
    {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " " + Hex(c.in));
        Cvt cvt = Make(c.from, c.to);
        ASSERT_TRUE(cvt);
        const char *s = c.in.data();
        char out[16];
        char *t = out;
        cvt->Convert(&s, c.in.data() + c.in.size(), &t, out + sizeof out);
        EXPECT_EQ(Hex(std::string(out, t)), Hex(c.out));
        EXPECT_EQ(cvt->LastError(), c.error);
        EXPECT_EQ(s - c.in.data(), c.consumed);
    }
}

TEST(CharSetTables, EncodersRefuseFourByteCharactersAndDropOnlyALeadingMark)
{
    const char *const targets[] = {"iso8859-1", "winansi", "iso8859-2", "cp936",
                                   "cp949",     "cp950",   "shiftjis",  "eucjp"};
    for (const char *target : targets)
    {
        SCOPED_TRACE(target);
        Cvt cvt = Make("utf8", target);
        const std::string smile = "a\xF0\x9F\x98\x80";
        const char *s = smile.data();
        char out[16];
        char *t = out;
        cvt->Convert(&s, smile.data() + smile.size(), &t, out + sizeof out);
        EXPECT_EQ(cvt->LastError(), 1);
        EXPECT_EQ(s - smile.data(), 1); // on the F0

        const std::string marked = "\xEF\xBB\xBF"
                                   "A";
        cvt->ResetError();
        cvt->BeginText();
        int length = 0;
        char *r = cvt->ConvertInPlace(marked.data(), static_cast<int>(marked.size()), &length);
        ASSERT_TRUE(r);
        EXPECT_EQ(std::string(r, static_cast<size_t>(length)), "A");
        // Without BeginText the mark is an untranslatable character.
        Cvt fresh = Make("utf8", target);
        EXPECT_EQ(fresh->ConvertInPlace(marked.data(), static_cast<int>(marked.size()), &length),
                  nullptr);
        EXPECT_EQ(fresh->LastError(), 1);
    }
}

TEST(CharSetTables, DecodersCountLinesAndStopWhenTheTargetIsFull)
{
    const std::string text = "\xC4\xE3\n\xBA\xC3\n!"; // two ideographs, lines
    // The first ideograph and "\n" take four bytes; the second needs three
    // more: a full target is no error, a too small rest of it is.
    for (int room : {4, 5})
    {
        Cvt cvt = Make("cp936", "utf8");
        const char *s = text.data();
        char out[8];
        char *t = out;
        cvt->Convert(&s, text.data() + text.size(), &t, out + room);
        EXPECT_EQ(s - text.data(), 3);
        EXPECT_EQ(cvt->LastError(), room == 4 ? 0 : 2);
        EXPECT_EQ(cvt->LineNumber(), 2);
    }
    int length = 0;
    Cvt whole = Make("cp936", "utf8");
    char *r = whole->ConvertInPlace(text.data(), static_cast<int>(text.size()), &length);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r, static_cast<size_t>(length)), "\xE4\xBD\xA0\n\xE5\xA5\xBD\n!");
    EXPECT_EQ(whole->LineNumber(), 3);
    EXPECT_EQ(whole->CharInLine(), 1);
}

// ---- Clone, Reversed, steppers and dumps

TEST(CharSetTables, CloneReversedAndSteppersKeepTheCharset)
{
    const struct
    {
        const char *charset;
        std::string sample; // one character of the charset
        int step;           // bytes the decoder's stepper takes over "\x81\x5C"
    } cases[] = {
        {"iso8859-1", "\xE9", 1},    {"winansi", "\x80", 1},   {"koi8-r", "\xC1", 1},
        {"cp936", "\xC4\xE3", 2},    {"cp949", "\xB0\xA1", 2}, {"cp950", "\xA4\x40", 2},
        {"shiftjis", "\x82\xA0", 2}, {"eucjp", "\xA4\xA2", 1}, // 0x81 leads nothing in EUC-JP
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.charset);
        Cvt decoder = Make(c.charset, "utf8");
        Cvt clone(decoder->Clone());
        Cvt encoder(decoder->Reversed());
        Cvt back(encoder->Reversed());
        Cvt encoderClone(encoder->Clone());
        int length = 0;
        char *utf8 =
            clone->ConvertToNew(c.sample.data(), static_cast<int>(c.sample.size()), &length);
        ASSERT_TRUE(utf8);
        const std::string u(utf8, static_cast<size_t>(length));
        delete[] utf8;
        char *again = encoderClone->ConvertToNew(u.data(), length, &length);
        ASSERT_TRUE(again);
        EXPECT_EQ(std::string(again, static_cast<size_t>(length)), c.sample);
        delete[] again;
        EXPECT_EQ(typeid(*back), typeid(*decoder));
        const char text[] = "\x81\x5C";
        std::unique_ptr<CharStep> step(decoder->NewCharStep(text));
        EXPECT_EQ(step->Next() - text, c.step);
        std::unique_ptr<CharStep> utf8Step(encoder->NewCharStep("\xE2\x82\xAC"));
        EXPECT_EQ(utf8Step->Next() - utf8Step->Ptr(), 0); // Next returns the new position
    }
}

TEST(CharSetTables, DumpFormats)
{
    const struct
    {
        const char *from, *to;
        uint16_t a, b, c;
        const char *expected;
    } cases[] = {
        {"cp936", "utf8", 0x8140, 0x4E02, 0x8140,
         "8140 -> U+4e02\n8140 -> U+4e02 -> 8140\n8140 -> U+4e02 -> unknown\n"},
        {"utf8", "shiftjis", 0x3042, 0x82A0, 0x3042,
         "U+3042 -> 82a0\nU+3042 -> 82a0 -> U+3042\nU+3042 -> 82a0 -> unknown\n"},
        {"eucjp", "utf8", 0xA1, 0xFF61, 0xA1,
         "  8ea1 -> U+ff61\n  8ea1 -> U+ff61 ->   8ea1\n  8ea1 -> U+ff61 -> unknown\n"},
        {"eucjp", "utf8", 0x7373, 0x2170, 0xA4A2,
         "8ff3f3 -> U+2170\n8ff3f3 -> U+2170 ->   a4a2\n8ff3f3 -> U+2170 -> unknown\n"},
        {"utf8", "eucjp", 0x3042, 0xA4A2, 0x3042,
         "U+3042 ->   a4a2\nU+3042 ->   a4a2 -> U+3042\nU+3042 ->   a4a2 -> unknown\n"},
        {"winansi", "utf8", 0x80, 0x20AC, 0x80,
         "0080 -> 20ac\n0080 -> 20ac -> 0080\n0080 -> 20ac -> unknown\n"},
    };
    for (const auto &c : cases)
    {
        Cvt cvt = Make(c.from, c.to);
        ::testing::internal::CaptureStdout();
        cvt->DumpPair(c.a, c.b);
        cvt->DumpRoundTrip(c.a, c.b, c.c);
        cvt->DumpRoundTrip(c.a, c.b, 0xFFFE);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.expected) << c.from << " -> " << c.to;
    }
}

} // namespace

} // namespace charsettables_test
