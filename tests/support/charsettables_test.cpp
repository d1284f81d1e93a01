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
#include <vector>

#include "charset_fixture.h"
#include "support/charsetapi.h"
#include "support/charsetcvt.h"

namespace {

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
        if (code >> shift || shift == 0)
            b += static_cast<char>((code >> shift) & 0xFF);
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
    if (cvt.LastError() || s != bytes.data() + bytes.size())
        return REJECT;
    const std::string u(out, t);
    const auto b = [&u](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(u[i])); };
    if (u.size() == 1 && b(0) < 0x80)
        return b(0);
    if (u.size() == 2)
        return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (u.size() == 3)
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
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
    if (cvt.LastError() || s != in.data() + in.size() || t == out)
        return "-";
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
    if (answers.size() != codes.size())
        return false;
    for (size_t i = 0; i < codes.size(); ++i)
    {
        uint32_t v = answers[i] == "-" ? REJECT : std::stoul(answers[i], nullptr, 16);
        if (correct)
            v = correct(codes[i], v);
        if (v != REJECT)
            d->expected[codes[i]] = v;
        const uint32_t ours = OurDecode(cvt, Bytes(codes[i]));
        if (ours != REJECT)
            d->ours[codes[i]] = ours;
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
            ADD_FAILURE() << name << " " << std::hex << code << ": ours " << ours << ", expected " << v;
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
        if ((v < 0xD800 || v > 0xDFFF) && OurEncode(cvt, v) != "-")
            ++n;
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
        {"winoem", "cp437", 128, 128},        {"macosroman", "mac_roman", 128, 128},
        {"iso8859-15", "iso8859_15", 160, 96}, {"iso8859-5", "iso8859_5", 160, 96},
        {"koi8-r", "koi8_r", 128, 128},       {"cp1251", "cp1251", 128, 127},
        {"winansi", "cp1252", 128, 123},      {"cp850", "cp850", 128, 128},
        {"cp858", "cp858", 128, 128},         {"cp1253", "cp1253", 128, 111},
        {"iso8859-7", "iso8859_7", 160, 93},  {"cp737", "cp737", 128, 128},
        {"cp1250", "cp1250", 128, 123},       {"cp852", "cp852", 128, 128},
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
        ASSERT_TRUE(Decode(*decoder, c.codec, Range(0x80, 0xFF), [](uint32_t code, uint32_t v) {
            return code < firstByte ? REJECT : v;
        }, &d));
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
    ASSERT_TRUE(Decode(*decoder, "cp936", codes, [](uint32_t code, uint32_t v) {
        return code == 0x80 ? 0x20AC : v;
    }, &d));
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
    for (uint32_t c : Pairs([](uint32_t lead) {
             return (lead >= 0xA1 && lead <= 0xC6) || (lead >= 0xC9 && lead <= 0xF9);
         }))
        codes.push_back(c);
    Decodings d;
    // The C library maps 0xC6A1-0xC6FE into the private-use area and reads
    // some single bytes as C1 controls; the code page leaves them undefined.
    ASSERT_TRUE(Decode(*decoder, "iconv:CP950", codes, [](uint32_t code, uint32_t v) {
        return code <= 0xFF || (code >= 0xC6A1 && code <= 0xC6FE) ? REJECT : v;
    }, &d));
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
    if (code < 0x100)
        return 0;
    if (code >= 0x8740 && code <= 0x879C)
        return 2;
    if (code >= 0xFA40 && code <= 0xFC4B)
        return 3;
    if (code >= 0xED40 && code <= 0xEEFC)
        return 4;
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
    ASSERT_TRUE(Decode(*decoder, "cp932", codes, [](uint32_t code, uint32_t v) {
        return code == 0x80 || code == 0xA0 || (code >= 0xFD && code <= 0xFF) ? REJECT : v;
    }, &d));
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
            if (ShiftJisRank(c) < ShiftJisRank(best))
                best = c;
        const std::string ours = OurEncode(*encoder, v);
        EXPECT_EQ(ours, Hex(Bytes(best))) << CodePoint(v);
        if (ours != theirs)
            ++overruled;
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
    if (code < 0x8E00)
        return 0;
    if (code >= 0x8F0000)
        return 3;
    if (code >> 8 == 0xAD)
        return 2;
    if (IsEucRowF9toFC(code))
        return 4;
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
    ASSERT_TRUE(Decode(*decoder, "iconv:EUC-JP-MS", codes, [](uint32_t code, uint32_t v) {
        if (code == 0x8EA0)
            return 0xF8F0u;
        if (code >= 0x8EFD && code <= 0x8EFF)
            return 0xF8F1u + (code - 0x8EFD);
        return v;
    }, &d));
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
            if (it != rows.expected.end())
                d.expected[c] = it->second;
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
            if (EucJpRank(c) < EucJpRank(best))
                best = c;
        std::string expected = Hex(Bytes(best));
        if (v == 0xF8F0)
            expected = "A0"; // keys up to 0xA0 are one byte
        else if (v >= 0xF8F1 && v <= 0xF8F3)
            expected = "8F817" + std::string(1, "DEF"[v - 0xF8F1]);
        EXPECT_EQ(OurEncode(*encoder, v), expected) << CodePoint(v);
    }
    EXPECT_EQ(EncodableCount(*encoder), 13282 - 95 + 1880); // the table holds 0x20-0x7E
}

} // namespace
