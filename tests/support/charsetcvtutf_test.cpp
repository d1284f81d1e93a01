// The Unicode converters: byte for byte against iconv in both directions,
// whole and in small streamed blocks, with and without byte-order marks;
// the encoders' acceptance against python3's strict UTF-8 decoder; and the
// exact byte strings, errors and mark rules of the UTF forms.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "charset_fixture.h"
#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/charsetcvtutf.h"

namespace charsetcvtutf_test
{

using CharsetTest::TempDir;

namespace
{

// Compares the Unicode converters with iconv, with python3 and with hand-written bytes. For iconv,
// CodePoints picks the values, Utf8 and Units encode them without the code under test, Iconv
// converts the same bytes through files in a temporary folder, and SameBytes reports where the
// results part. ConvertOnce shows what a single Convert call wrote, consumed and reported, while
// Stream makes many small calls in a row. Marks are written, dropped or obeyed only after
// BeginText, so whether a test calls it is part of the case.
std::unique_ptr<CharSetCvt> Make(const char *from, const char *to)
{
    CharSetCvt *c = CharSetCvt::CreateConverter(CharSetApi::Lookup(from), CharSetApi::Lookup(to));
    EXPECT_NE(c, nullptr) << from << " -> " << to;
    return std::unique_ptr<CharSetCvt>(c);
}

// One Convert call with ample room.
struct Step
{
    std::string out;
    // 0 means no error, 1 a character that cannot be translated, and 2 an unfinished character or
    // too little room for the next one.
    int error;
    // Source bytes passed over, including those of a dropped mark.
    size_t consumed;
};

Step ConvertOnce(CharSetCvt &c, const std::string &in, size_t room = 256)
{
    std::vector<char> buf(room);
    const char *s = in.data();
    char *t = buf.data();
    // The encoder test runs all its cases through the same two converters, so an error from the
    // case before must not remain.
    c.ResetError();
    // Convert moves both pointers, so afterwards s marks the stopping place in the source and t
    // the end of the output.
    c.Convert(&s, in.data() + in.size(), &t, buf.data() + room);
    return {std::string(buf.data(), t), c.LastError(), static_cast<size_t>(s - in.data())};
}

// The whole text through ConvertToNew; "<null>" when it fails.
std::string ToNew(CharSetCvt &c, const std::string &in)
{
    int len = -1;
    char *out = c.ConvertToNew(in.data(), static_cast<int>(in.size()), &len);
    if (!out) return "<null>";
    std::string r(out, static_cast<size_t>(len));
    delete[] out;
    return r;
}

// As a file reader or writer drives a converter: random source blocks and
// random small targets; bytes of an unfinished character wait for the next
// block.  False on an error or a character left unfinished at the end.
bool Stream(CharSetCvt &c, const std::string &in, unsigned seed, std::string *out)
{
    std::mt19937 rng(seed);
    std::string pending;
    size_t fed = 0;
    while (fed < in.size() || !pending.empty())
    {
        // Blocks of 1 to 9 bytes often split a character. Once everything is fed, n is 0 and the
        // loop only works off what is pending.
        const size_t n = std::min<size_t>(in.size() - fed, 1 + rng() % 9);
        pending.append(in, fed, n);
        fed += n;
        const char *s = pending.data();
        const char *end = s + pending.size();
        bool progress = false;
        while (s < end)
        {
            char buf[16];
            const char *before = s;
            char *t = buf;
            c.ResetError();
            // Offers 1 to 12 bytes of the buffer, at times too few for even one character.
            c.Convert(&s, end, &t, buf + 1 + rng() % 12);
            // If nothing moved, the full 16 bytes settle the question: they hold any single
            // character even with a mark before it, so a second standstill can only come from the
            // source.
            if (s == before && t == buf) // perhaps only short of room
                c.Convert(&s, end, &t, buf + sizeof buf);
            if (c.LastError() == CharSetCvt::NOMAPPING) return false;
            out->append(buf, t);
            if (s == before && t == buf) break; // the rest is an unfinished character
            progress = true;
        }
        // Keeps the unfinished tail at the front, where the next block completes it. s and end
        // point into pending and are not used after this.
        pending.erase(0, static_cast<size_t>(s - pending.data()));
        // With no input left to complete the tail, another round cannot help. If this round did
        // convert something, one more is allowed before giving up.
        if (fed == in.size() && !pending.empty() && !progress) return false;
    }
    return true;
}

// Encodes one value in its shortest form: 0x20AC gives E2 82 AC. Surrogates and values above
// 0x10FFFF are not checked; CodePoints never supplies them.
std::string Utf8(uint32_t v)
{
    std::string s;
    if (v < 0x80)
        s += static_cast<char>(v);
    else if (v < 0x800)
        s += {static_cast<char>(0xC0 | (v >> 6)), static_cast<char>(0x80 | (v & 0x3F))};
    else if (v < 0x10000)
        s += {static_cast<char>(0xE0 | (v >> 12)), static_cast<char>(0x80 | ((v >> 6) & 0x3F)),
              static_cast<char>(0x80 | (v & 0x3F))};
    else
        s += {static_cast<char>(0xF0 | (v >> 18)), static_cast<char>(0x80 | ((v >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((v >> 6) & 0x3F)), static_cast<char>(0x80 | (v & 0x3F))};
    return s;
}

// Code points from every UTF-8 length, line feeds and U+FEFF among them,
// never a surrogate or U+FDD0-U+FDEF (which our decoders reject and iconv
// passes).  The first is a letter, so that no mark rule applies to it.
std::vector<uint32_t> CodePoints(unsigned seed, int count)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> cps{'a'};
    while (static_cast<int>(cps.size()) < count)
    {
        uint32_t v;
        // The ranges are 0 to 7F, 80 to 7FF, 800 to FFFF (twice as often) and 10000 to 10FFFF, one
        // for each length in UTF-8.
        switch (rng() % 6)
        {
        case 0:
            v = rng() % 0x80;
            break;
        case 1:
            v = 0x80 + rng() % 0x780;
            break;
        case 2:
        case 3:
            v = 0x800 + rng() % 0xF800;
            break;
        case 4:
            v = 0x10000 + rng() % 0x100000;
            break;
        default:
        {
            // Values on both sides of each change of length and next to the excluded ranges, where
            // a wrong comparison would show.
            static const uint32_t edges[] = {'\n',   0,      0x7F,   0x80,    0x7FF,
                                             0x800,  0xD7FF, 0xE000, 0xFDCF,  0xFDF0,
                                             0xFEFF, 0xFFFE, 0xFFFF, 0x10000, 0x10FFFF};
            v = edges[rng() % (sizeof(edges) / sizeof(edges[0]))];
        }
        }
        // The three-byte range above includes these values, so they are filtered here. A rejected
        // value is drawn again, which keeps the number of results at count.
        if ((v >= 0xD800 && v <= 0xDFFF) || (v >= 0xFDD0 && v <= 0xFDEF)) continue;
        cps.push_back(v);
    }
    return cps;
}

std::string Units(const std::vector<uint32_t> &cps, int width, bool little)
{
    std::string s;
    auto put = [&](uint32_t u)
    {
        for (int i = 0; i < width; ++i)
        {
            // For two bytes the shifts are 0 then 8 in little-endian order, and 8 then 0 in
            // big-endian order.
            const int shift = little ? 8 * i : 8 * (width - 1 - i);
            s += static_cast<char>((u >> shift) & 0xFF);
        }
    };
    for (uint32_t v : cps)
    {
        if (width == 2 && v > 0xFFFF)
        {
            // Splits a value into a surrogate pair: for 0x1F600 the rest is 0xF600, its upper bits
            // give D83D and its lower ten bits DE00.
            put(0xD800 + ((v - 0x10000) >> 10));
            put(0xDC00 + ((v - 0x10000) & 0x3FF));
        }
        else
            put(v);
    }
    return s;
}

// iconv over one file; the test fails when iconv does.
std::string Iconv(TempDir &dir, const std::string &from, const std::string &to,
                  const std::string &input)
{
    CharsetTest::WriteFile(dir, "in", input);
    // Creates the file so that the TempDir removes it; the run then truncates and fills it. Each
    // call reuses both names, so a result has to be read before the next call.
    CharsetTest::WriteFile(dir, "out", "");
    EXPECT_TRUE(CharsetTest::Run({"iconv", "-f", from, "-t", to}, dir.Path("in"), dir.Path("out")))
        << "iconv -f " << from << " -t " << to;
    // A failed run does not stop the test here, and the text may then be empty. Callers that go on
    // to compare several results check for that first.
    return CharsetTest::ReadFile(dir.Path("out"));
}

// First difference of two byte strings, for readable failures.
::testing::AssertionResult SameBytes(const std::string &got, const std::string &want)
{
    if (got == want) return ::testing::AssertionSuccess();
    size_t i = 0;
    // If one string is the beginning of the other, this stops at the shorter length. A missing
    // mark shows up as a difference at 0.
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    return ::testing::AssertionFailure()
           << "lengths " << got.size() << " and " << want.size() << ", first difference at " << i;
}

struct FormCase
{
    const char *iconvName;
    const char *plain;  // charset without a mark
    const char *marked; // the same byte order with a mark
    // Put in front of iconv's output to form the expected marked text.
    std::string mark;
};

// The UTF-32 marks contain zero bytes and so need an explicit length.
const FormCase forms[] = {
    {"UTF-16LE", "utf16le", "utf16le-bom", "\xFF\xFE"},
    {"UTF-16BE", "utf16be", "utf16be-bom", "\xFE\xFF"},
    {"UTF-32LE", "utf32le", "utf32le-bom", std::string("\xFF\xFE\0\0", 4)},
    {"UTF-32BE", "utf32be", "utf32be-bom", std::string("\0\0\xFE\xFF", 4)},
};

class UnicodeOracle : public ::testing::Test
{
protected:
    TempDir dir;
};

TEST_F(UnicodeOracle, EncodersMatchIconv)
{
    ASSERT_TRUE(dir.Ok());
    std::string text;
    for (uint32_t v : CodePoints(111, 6000))
        text += Utf8(v);
    for (const FormCase &f : forms)
    {
        SCOPED_TRACE(f.iconvName);
        // With the byte order in its name iconv writes no mark, so the result serves as it is for
        // unmarked output.
        const std::string want = Iconv(dir, "UTF-8", f.iconvName, text);
        ASSERT_FALSE(want.empty());
        // Without BeginText no mark is written, whatever the charset says.
        EXPECT_TRUE(SameBytes(ToNew(*Make("utf8", f.plain), text), want));
        EXPECT_TRUE(SameBytes(ToNew(*Make("utf8", f.marked), text), want));
        // After BeginText the marked forms lead with their mark.
        auto plain = Make("utf8", f.plain);
        plain->BeginText();
        EXPECT_TRUE(SameBytes(ToNew(*plain, text), want));
        auto marked = Make("utf8", f.marked);
        marked->BeginText();
        // The text itself contains U+FEFF in later places, which must come through as ordinary
        // characters beside the one leading mark.
        EXPECT_TRUE(SameBytes(ToNew(*marked, text), f.mark + want));
        // In small blocks, as a file writer feeds it.
        auto streamed = Make("utf8", f.marked);
        streamed->BeginText();
        std::string out;
        EXPECT_TRUE(Stream(*streamed, text, 7, &out));
        // The text went through a great many Convert calls, so this also shows that the mark is
        // not repeated.
        EXPECT_TRUE(SameBytes(out, f.mark + want));
    }
}

TEST_F(UnicodeOracle, UnspecifiedOrderWritesWhatIconvWrites)
{
    ASSERT_TRUE(dir.Ok());
    std::string text;
    for (uint32_t v : CodePoints(112, 500))
        text += Utf8(v);
    const struct
    {
        const char *charset;
        const char *iconvName;
    } cases[] = {{"utf16", "UTF-16"}, {"utf32", "UTF-32"}};
    for (const auto &c : cases)
    {
        auto cvt = Make("utf8", c.charset);
        // iconv begins its "UTF-16" and "UTF-32" output with a mark of its own, so here the
        // converter must write one too and nothing is added to the expected text.
        cvt->BeginText();
        EXPECT_TRUE(SameBytes(ToNew(*cvt, text), Iconv(dir, "UTF-8", c.iconvName, text)))
            << c.charset;
    }
}

TEST_F(UnicodeOracle, DecodersMatchIconv)
{
    ASSERT_TRUE(dir.Ok());
    const std::vector<uint32_t> cps = CodePoints(113, 6000);
    for (const FormCase &f : forms)
    {
        SCOPED_TRACE(f.iconvName);
        const std::string name(f.iconvName);
        // Width and byte order are read from the iconv name: "UTF-32LE" gives 4 and little-endian,
        // "UTF-16BE" gives 2 and big-endian.
        const std::string input = Units(cps, name.find("32") != std::string::npos ? 4 : 2,
                                        name.find("LE") != std::string::npos);
        const std::string want = Iconv(dir, f.iconvName, "UTF-8", input);
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(SameBytes(ToNew(*Make(f.plain, "utf8"), input), want));
        // The input has no mark, so the marked charset must decode it in its own byte order, just
        // as the plain one does.
        EXPECT_TRUE(SameBytes(ToNew(*Make(f.marked, "utf8"), input), want));
        std::string out;
        auto streamed = Make(f.plain, "utf8");
        EXPECT_TRUE(Stream(*streamed, input, 9, &out));
        EXPECT_TRUE(SameBytes(out, want));
    }
}

TEST_F(UnicodeOracle, DecodersFollowALeadingBigEndianMark)
{
    ASSERT_TRUE(dir.Ok());
    const std::vector<uint32_t> cps = CodePoints(114, 2000);
    const struct
    {
        const char *charset;
        const char *iconvName;
        std::string input;
    } cases[] = {
        {"utf16", "UTF-16", std::string("\xFE\xFF") + Units(cps, 2, false)},
        {"utf32", "UTF-32", std::string("\0\0\xFE\xFF", 4) + Units(cps, 4, false)},
    };
    for (const auto &c : cases)
    {
        auto cvt = Make(c.charset, "utf8");
        cvt->BeginText();
        EXPECT_TRUE(SameBytes(ToNew(*cvt, c.input), Iconv(dir, c.iconvName, "UTF-8", c.input)))
            << c.charset;
    }
}

// The encoders take exactly the well-formed UTF-8 that python3 takes, stop
// where it stops, and give its UTF-32.
TEST(UnicodeEncoders, AcceptExactlyWellFormedUtf8)
{
    // Starts with all 65536 strings of two bytes; the samples add 40000 each of lengths 3, 4 and
    // 7, too many to enumerate.
    std::vector<std::string> cases;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            cases.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
    for (int n : {3, 4, 7})
    {
        const std::vector<std::string> more = CharsetTest::Utf8Sample(n, 40000, 1111 + n);
        cases.insert(cases.end(), more.begin(), more.end());
    }
    std::vector<CharsetTest::Utf8Verdict> verdicts;
    ASSERT_TRUE(CharsetTest::PythonUtf8Verdicts(cases, &verdicts)) << "python3 oracle failed";

    // Used without BeginText, so a leading EF BB BF stays in the output as U+FEFF, as it does with
    // python's "utf-8" codec.
    CharSetCvtUTF832 to32(1, 0);
    CharSetCvtUTF816 to16(1, 0);
    int failures = 0;
    // Stops after ten failures, since one wrong range could otherwise fail thousands of cases.
    for (size_t i = 0; i < cases.size() && failures < 10; ++i)
    {
        const CharsetTest::Utf8Verdict &v = verdicts[i];
        // Translates python's results to the converter's errors: valid 1 becomes 0, incomplete 3
        // becomes 2, and invalid 0 becomes 1.
        const int wantError = v.result == 1 ? 0 : v.result == 3 ? 2 : 1;
        const Step s32 = ConvertOnce(to32, cases[i]);
        const Step s16 = ConvertOnce(to16, cases[i]);
        // What converts before the stop is python's prefix.
        const bool ok32 = s32.error == wantError && static_cast<int>(s32.consumed) == v.stop &&
                          (v.result != 1 || s32.out == v.utf32le);
        const bool ok16 = s16.error == wantError && static_cast<int>(s16.consumed) == v.stop;
        if (!ok32 || !ok16)
        {
            ++failures;
            ADD_FAILURE() << "case " << i << ": error " << s32.error << "/" << s16.error
                          << " consumed " << s32.consumed << "/" << s16.consumed
                          << ", python result " << v.result << " stop " << v.stop;
        }
    }
}

struct BytesCase
{
    const char *name;
    const char *from;
    const char *to;
    std::string input;
    // Whether a leading U+FEFF is treated as a mark in this case.
    bool beginText;
    std::string output; // what converted before any stop
    int error;
    size_t consumed;
};

TEST(UnicodeConverters, ExactBytesAndErrors)
{
    using S = std::string;
    // A high surrogate followed by "A" is an error, but at the end of the input it is only
    // incomplete, since its other half may still arrive. Without BeginText the bytes FE FF 00 41
    // are the little-endian units FFFE and 4100, which explains the six bytes of UTF-8 expected
    // there.
    const BytesCase cases[] = {
        {"a U+1F600 b to utf16le", "utf8", "utf16le",
         "a\xF0\x9F\x98\x80"
         "b",
         false,
         S("a\0\x3D\xD8\0\xDE"
           "b\0",
           8),
         0, 6},
        {"a U+1F600 b to utf16be", "utf8", "utf16be",
         "a\xF0\x9F\x98\x80"
         "b",
         false,
         S("\0"
           "a\xD8\x3D\xDE\0\0"
           "b",
           8),
         0, 6},
        {"high surrogate then A", "utf16le", "utf8", S("\x3D\xD8\x41\x00", 4), false, "", 1, 0},
        {"lone low surrogate", "utf16le", "utf8", "\xEF\xDD", false, "", 1, 0},
        {"U+FDD0 from UTF-16", "utf16le", "utf8", "\xD0\xFD", false, "", 1, 0},
        {"U+FDEF from UTF-32", "utf32le", "utf8", S("\xEF\xFD\0\0", 4), false, "", 1, 0},
        {"odd byte after a unit", "utf16le", "utf8", S("A\0B", 3), false, "A", 2, 2},
        {"high surrogate at the end", "utf16le", "utf8", S("A\0\x3D\xD8", 4), false, "A", 2, 2},
        {"three bytes of UTF-32", "utf32le", "utf8", S("A\0\0\0B\0\0", 7), false, "A", 2, 4},
        {"UTF-32 above U+10FFFF", "utf32le", "utf8", S("\0\0\x11\0", 4), false, "", 1, 0},
        {"UTF-32 surrogate", "utf32be", "utf8", S("\0\0\xD8\0", 4), false, "", 1, 0},
        {"mark switches to big-endian", "utf16", "utf8", S("\xFE\xFF\0A", 4), true, "A", 0, 4},
        {"no BeginText: FFFE is a character", "utf16", "utf8", S("\xFE\xFF\0A", 4), false,
         "\xEF\xBF\xBE\xE4\x84\x80", 0, 4},
        {"little-endian mark dropped", "utf16be", "utf8",
         S("\xFF\xFE"
           "A\0",
           4),
         true, "A", 0, 4},
        {"UTF-32 mark switches order", "utf32le", "utf8", S("\0\0\xFE\xFF\0\0\0A", 8), true, "A", 0,
         8},
        {"leading U+FEFF dropped after BeginText", "utf8", "utf16le",
         "\xEF\xBB\xBF"
         "A",
         true, S("A\0", 2), 0, 4},
        {"U+FEFF kept without BeginText", "utf8", "utf16le",
         "\xEF\xBB\xBF"
         "A",
         false,
         S("\xFF\xFE"
           "A\0",
           4),
         0, 4},
        // Ill-formed UTF-8 the encoders refuse rather than carry over.
        {"overlong C0 80", "utf8", "utf16le", "\xC0\x80", false, "", 1, 0},
        {"overlong E0 9F BF", "utf8", "utf16le", "\xE0\x9F\xBF", false, "", 1, 0},
        {"encoded surrogate", "utf8", "utf16le", "A\xED\xA0\x80", false, S("A\0", 2), 1, 1},
        {"lead F5 (above U+10FFFF)", "utf8", "utf32le", "\xF5\x80\x80\x80", false, "", 1, 0},
        {"F4 90 80 80", "utf8", "utf32le", "\xF4\x90\x80\x80", false, "", 1, 0},
        {"bad continuation byte", "utf8", "utf16le", "\xE2(\xA1", false, "", 1, 0},
        {"incomplete character", "utf8", "utf32be", "A\xE2\x82", false, S("\0\0\0A", 4), 2, 1},
    };
    for (const BytesCase &c : cases)
    {
        auto cvt = Make(c.from, c.to);
        if (c.beginText) cvt->BeginText();
        const Step s = ConvertOnce(*cvt, c.input);
        EXPECT_EQ(s.out, c.output) << c.name;
        EXPECT_EQ(s.error, c.error) << c.name;
        // For failing input this is where the bad character starts, so a caller can resume or
        // report from there.
        EXPECT_EQ(s.consumed, c.consumed) << c.name;
    }
}

TEST(UnicodeConverters, HighSurrogateFailsInPlaceConversion)
{
    auto cvt = Make("utf16le", "utf8");
    // The length pointer may be null when the caller does not need the length.
    EXPECT_EQ(cvt->ConvertInPlace("\x3D\xD8\x41\x00", 4, nullptr), nullptr);
    EXPECT_EQ(cvt->LastError(), CharSetCvt::NOMAPPING);
}

TEST(UnicodeConverters, TargetTooSmallForACharacter)
{
    const struct
    {
        const char *name;
        const char *from;
        const char *to;
        std::string input;
        // Bytes of target offered to the single call.
        size_t room;
        int error;
    } cases[] = {
        // Source left and some room free: partial; no room at all: full.
        {"pair needs 4 bytes", "utf8", "utf16le", "\xF0\x9F\x98\x80", 3, 2},
        {"UTF-32 unit needs 4 bytes", "utf8", "utf32le", "A", 3, 2},
        {"three UTF-8 bytes in two", "utf16le", "utf8", "\xAC\x20", 2, 2},
        {"target exactly full", "utf8", "utf16le", "AB", 2, 0},
    };
    for (const auto &c : cases)
    {
        auto cvt = Make(c.from, c.to);
        const Step s = ConvertOnce(*cvt, c.input, c.room);
        EXPECT_EQ(s.error, c.error) << c.name;
        // In each case some source must remain, which is how a caller sees that it has to continue
        // with more room.
        EXPECT_LT(s.consumed, c.input.size()) << c.name;
    }
}

TEST(UnicodeConverters, MarkWrittenOncePerText)
{
    // A first block holding only part of a character must not make the
    // next block write the mark again.
    auto cvt = Make("utf8", "utf16le-bom");
    cvt->BeginText();
    // The mark goes out at once, while the two bytes of the character are left unconsumed.
    Step first = ConvertOnce(*cvt, "\xE2\x82");
    EXPECT_EQ(first.out, "\xFF\xFE");
    EXPECT_EQ(first.error, 2);
    // The caller passes the unconsumed bytes again together with the missing third one.
    Step second = ConvertOnce(*cvt, "\xE2\x82\xAC");
    EXPECT_EQ(second.out, "\xAC\x20");
    // Starts a new text on the same converter, so a mark is due again.
    cvt->BeginText();
    EXPECT_EQ(ConvertOnce(*cvt, "A").out, std::string("\xFF\xFE"
                                                      "A\0",
                                                      4));
}

struct Utf8VariantCase
{
    const char *name;
    const char *from;
    const char *to;
    std::string input;
    std::string output;
    int error;
    size_t consumed;
};

TEST(UnicodeConverters, Utf8Variants)
{
    // From "utf8-bom" the bytes are checked, while "utf8" to "utf8" or to an unchecked form copies
    // them as they are. EF BB at the end may be the start of a mark, so it is reported as
    // incomplete and nothing is dropped yet.
    const Utf8VariantCase cases[] = {
        {"mark dropped to utf8", "utf8", "utf8",
         "\xEF\xBB\xBF"
         "A",
         "A", 0, 4},
        {"one mark to utf8-bom", "utf8", "utf8-bom",
         "\xEF\xBB\xBF"
         "A",
         "\xEF\xBB\xBF"
         "A",
         0, 4},
        {"mark added to utf8-bom", "utf8", "utf8-bom", "A",
         "\xEF\xBB\xBF"
         "A",
         0, 1},
        {"mark added unchecked", "utf8", "utf8unchecked-bom", "A\xC3(",
         "\xEF\xBB\xBF"
         "A\xC3(",
         0, 3},
        {"mark dropped from utf8-bom", "utf8-bom", "utf8",
         "\xEF\xBB\xBF"
         "A",
         "A", 0, 4},
        {"invalid from utf8-bom", "utf8-bom", "utf8", "\xC3(", "", 1, 0},
        {"valid prefix kept", "utf8-bom", "utf8", "ab\xC3(", "ab", 1, 2},
        {"incomplete from utf8-bom", "utf8-bom", "utf8", "\xE2\x82", "", 2, 0},
        {"mark split at the end", "utf8-bom", "utf8", "\xEF\xBB", "", 2, 0},
        {"unchecked copy", "utf8", "utf8unchecked", "\xC3(", "\xC3(", 0, 2},
        {"unchecked variant read", "utf8unchecked-bom", "utf8", "\xEF\xBB\xBF\xC3(", "\xC3(", 0, 5},
    };
    for (const Utf8VariantCase &c : cases)
    {
        auto cvt = Make(c.from, c.to);
        // Called for every case, so the mark rules apply throughout, also where the input has no
        // mark.
        cvt->BeginText();
        const Step s = ConvertOnce(*cvt, c.input);
        EXPECT_EQ(s.out, c.output) << c.name;
        EXPECT_EQ(s.error, c.error) << c.name;
        // A dropped mark counts as consumed: four bytes go in where only "A" comes out.
        EXPECT_EQ(s.consumed, c.consumed) << c.name;
    }
}

TEST(UnicodeConverters, SecondCallWritesNoFurtherMark)
{
    auto cvt = Make("utf8", "utf8-bom");
    cvt->BeginText();
    // The mark in the input is not added to the one that the converter writes, so exactly one
    // comes out.
    EXPECT_EQ(ConvertOnce(*cvt, "\xEF\xBB\xBF"
                                "A")
                  .out,
              "\xEF\xBB\xBF"
              "A");
    // BeginText is not called again, so this is a continuation of the same text.
    EXPECT_EQ(ConvertOnce(*cvt, "B").out, "B");
}

TEST(UnicodeConverters, ReverseOfUtf8ToUtf8Validates)
{
    auto forward = Make("utf8", "utf8");
    EXPECT_EQ(ConvertOnce(*forward, "\xC3(").error, 0); // towards "utf8": not checked
    // The reverse of this pair is not the same converter again: it reads towards "utf8" with
    // checking. C3 needs a continuation byte and "(" is none, so only the reverse reports an
    // error.
    std::unique_ptr<CharSetCvt> back(forward->Reversed());
    EXPECT_EQ(ConvertOnce(*back, "\xC3(").error, 1);
}

} // namespace

} // namespace charsetcvtutf_test
