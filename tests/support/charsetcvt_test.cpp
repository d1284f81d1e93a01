// The conversion framework: the factory's pairs and settings, Clone and
// Reversed, the buffer-managing conversions (sizes, retries, failures, the
// "?" of the stepping conversion), line counting, the steppers converters
// hand out, and the pool.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/charsetcvtutf.h"
#include "support/charstep.h"

namespace charsetcvt_test
{

namespace
{

using Cvt = std::unique_ptr<CharSetCvt>;

// Runs converters made by the factory or the pool and compares their output with literal byte
// strings, counters and error codes. ToNew, InPlace and Stepping wrap the three buffer-managing
// calls, hide who owns the result and turn a null result into "<null>", so that a test can compare
// plain strings. A converter carries state from call to call: BeginText has to come before the
// conversion that should write or drop a mark, and line counts go on growing over later calls.
// Tests that look at marks or counts therefore mostly start from a fresh converter.
Cvt Make(int from, int to)
{
    return Cvt(CharSetCvt::CreateConverter(from, to));
}

// An unknown name gives -1, for which the factory returns null, so a misspelt charset shows up as
// a missing converter.
int Id(const char *name)
{
    return CharSetApi::Lookup(name);
}

// The caller owns this result and must release it with delete[]. The length has to come from len,
// because UTF-16 and UTF-32 text contains zero bytes.
std::string ToNew(CharSetCvt &c, const std::string &in)
{
    int len = -1;
    char *out = c.ConvertToNew(in.data(), static_cast<int>(in.size()), &len);
    if (!out) return "<null>";
    std::string r(out, static_cast<size_t>(len));
    delete[] out;
    return r;
}

// The result lies in the converter's own buffer, so it is copied and not deleted; the next call
// may overwrite it.
std::string InPlace(CharSetCvt &c, const std::string &in)
{
    int len = -1;
    char *out = c.ConvertInPlace(in.data(), static_cast<int>(in.size()), &len);
    return out ? std::string(out, static_cast<size_t>(len)) : "<null>";
}

// Nothing is deleted here either. An untranslatable character becomes "?" instead of failing the
// call, so null is left for failures such as an incomplete character.
std::string Stepping(CharSetCvt &c, const std::string &in)
{
    int len = -1;
    char *out = c.ConvertStepping(in.data(), static_cast<int>(in.size()), &len);
    return out ? std::string(out, static_cast<size_t>(len)) : "<null>";
}

// ---- The factory

struct EncoderCase
{
    const char *target;
    std::string markedA; // "A" after BeginText
};

TEST(CharSetCvtFactory, EncodersFromUtf8)
{
    using S = std::string;
    // Strings with zero bytes need an explicit length, or they would end at the first zero.
    // Literals are split after a hex escape because the escape takes in every hex digit that
    // follows: "\xFEA" would be read as one escape, not as FE and the letter A.
    const EncoderCase cases[] = {
        {"utf8", "A"},
        {"utf16-nobom", S("A\0", 2)},
        {"utf16le", S("A\0", 2)},
        {"utf16be", S("\0A", 2)},
        {"utf16le-bom", S("\xFF\xFE"
                          "A\0",
                          4)},
        {"utf16be-bom", S("\xFE\xFF\0A", 4)},
        {"utf16", S("\xFF\xFE"
                    "A\0",
                    4)},
        {"utf8-bom", "\xEF\xBB\xBF"
                     "A"},
        {"utf32-nobom", S("A\0\0\0", 4)},
        {"utf32le", S("A\0\0\0", 4)},
        {"utf32be", S("\0\0\0A", 4)},
        {"utf32le-bom", S("\xFF\xFE\0\0"
                          "A\0\0\0",
                          8)},
        {"utf32be-bom", S("\0\0\xFE\xFF\0\0\0A", 8)},
        {"utf32", S("\xFF\xFE\0\0"
                    "A\0\0\0",
                    8)},
        {"utf8unchecked", "A"},
        {"utf8unchecked-bom", "\xEF\xBB\xBF"
                              "A"},
    };
    for (const EncoderCase &c : cases)
    {
        Cvt cvt = Make(1, Id(c.target));
        ASSERT_NE(cvt, nullptr) << c.target;
        // Asks for the mark; without this call even the "-bom" targets write none.
        cvt->BeginText();
        EXPECT_EQ(ToNew(*cvt, "A"), c.markedA) << c.target;
        // Clone keeps the settings; Reversed reads the output back.
        Cvt clone(cvt->Clone());
        // The clone needs its own call, as the mark requested from cvt has already been written by
        // cvt.
        clone->BeginText();
        EXPECT_EQ(ToNew(*clone, "A"), c.markedA) << c.target;
        Cvt back(cvt->Reversed());
        // Lets the decoder treat the leading mark as a mark. For "utf32le-bom" the eight bytes FF
        // FE 00 00 41 00 00 00 must come back as the single byte "A".
        back->BeginText();
        EXPECT_EQ(ToNew(*back, c.markedA), "A") << c.target;
    }
}

struct DecoderCase
{
    const char *source;
    std::string A; // "A" in the source charset, no mark
};

TEST(CharSetCvtFactory, DecodersToUtf8)
{
    using S = std::string;
    // None of these inputs has a mark, so each decoder must fall back on its own byte order;
    // "utf16" and "utf32" without a suffix read little-endian.
    const DecoderCase cases[] = {
        {"utf16-nobom", S("A\0", 2)},
        {"utf16le", S("A\0", 2)},
        {"utf16be", S("\0A", 2)},
        {"utf16le-bom", S("A\0", 2)},
        {"utf16be-bom", S("\0A", 2)},
        {"utf16", S("A\0", 2)},
        {"utf8-bom", "A"},
        {"utf32-nobom", S("A\0\0\0", 4)},
        {"utf32le", S("A\0\0\0", 4)},
        {"utf32be", S("\0\0\0A", 4)},
        {"utf32le-bom", S("A\0\0\0", 4)},
        {"utf32be-bom", S("\0\0\0A", 4)},
        {"utf32", S("A\0\0\0", 4)},
        {"utf8unchecked", "A"},
        {"utf8unchecked-bom", "A"},
    };
    for (const DecoderCase &c : cases)
    {
        Cvt cvt = Make(Id(c.source), 1);
        ASSERT_NE(cvt, nullptr) << c.source;
        EXPECT_EQ(ToNew(*cvt, c.A), "A") << c.source;
        // The reverse of a marked decoder writes the mark.
        Cvt back(cvt->Reversed());
        back->BeginText();
        const std::string written = ToNew(*back, "A");
        const std::string name = c.source;
        // "utf16" and "utf32" write a mark although their names do not say so. They are compared
        // whole, which keeps "utf16le" and "utf16-nobom" out.
        const bool marked = name.ends_with("-bom") || name == "utf16" || name == "utf32";
        // Any extra length is the mark: "utf16le-bom" writes FF FE 41 00, four bytes against two,
        // while "utf16le" writes just two.
        EXPECT_EQ(written.size() > c.A.size(), marked) << c.source;
    }
}

TEST(CharSetCvtFactory, UnsupportedPairsGiveNothing)
{
    // Index 0 is "none", -1 is what a failed name lookup gives, and 38 is one past the table. The
    // remaining pairs, such as 17 to 18, have UTF-8 (index 1) on neither side.
    const struct
    {
        int from, to;
    } pairs[] = {{0, 1},  {1, 0},  {0, 0},  {6, 2},  {13, 14},
                 {-1, 1}, {1, -1}, {38, 1}, {1, 38}, {17, 18}};
    for (const auto &p : pairs)
        EXPECT_EQ(Make(p.from, p.to), nullptr) << p.from << " -> " << p.to;
}

TEST(CharSetCvtFactory, StepperOfEachSourceCharset)
{
    // The euro sign takes three bytes in UTF-8, so the first step tells the kinds of stepper
    // apart: 3 for a character, 1 for a byte, 2 or 4 for a code unit.
    const char text[] = "\xE2\x82\xAC"
                        "A";
    const struct
    {
        int from, to;
        int step; // bytes of the first step over text
    } cases[] = {
        {1, Id("utf16le"), 3}, // a UTF-8 source steps UTF-8 characters
        {1, Id("utf8-bom"), 3}, {Id("utf8unchecked"), 1, 1}, // the plain copy steps bytes
        {Id("utf16le"), 1, 2},                               // one code unit
        {Id("utf32be"), 1, 4},
    };
    for (const auto &c : cases)
    {
        Cvt cvt = Make(c.from, c.to);
        std::unique_ptr<CharStep> step(cvt->NewCharStep(text));
        // The stepper follows the source charset, not what the bytes mean: for "utf32be" the first
        // step covers all four bytes, E2 82 AC 41.
        EXPECT_EQ(step->Next() - text, c.step) << c.from << " -> " << c.to;
    }
}

// ---- Buffer-managing conversions

TEST(CharSetCvtBuffers, EmptySourceGivesTwoZeroBytes)
{
    Cvt cvt = Make(1, Id("utf16le"));
    int len = -1;
    char *out = cvt->ConvertToNew("", 0, &len);
    // An empty text gives a real buffer of length 0, which sets it apart from a failure, where the
    // result is null. Here too the caller must delete it.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    delete[] out;
}

TEST(CharSetCvtBuffers, ResultEndsInTwoZeroBytes)
{
    // "abc" takes six bytes in UTF-16, so the zeros at 6 and 7 lie beyond the reported length. Two
    // of them are needed to end a UTF-16 string.
    Cvt cvt = Make(1, Id("utf16le"));
    int len = 0;
    char *out = cvt->ConvertToNew("abc", 3, &len);
    ASSERT_EQ(len, 6);
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[7], 0);
    delete[] out;
    // This buffer belongs to the converter, so it must not be deleted as out was.
    char *own = cvt->ConvertInPlace("abc", 3, &len);
    ASSERT_EQ(len, 6);
    EXPECT_EQ(own[6], 0);
    EXPECT_EQ(own[7], 0);
}

struct FailureCase
{
    const char *name;
    const char *from;
    const char *to;
    std::string input;
};

TEST(CharSetCvtBuffers, FailuresGiveNull)
{
    // Two of the inputs begin with text that converts, "ab" and "abcdefgh". A failure still gives
    // null and never that first part.
    const FailureCase cases[] = {
        {"invalid UTF-8", "utf8", "utf16le",
         "ab\x80"
         "cd"},
        {"incomplete at the end", "utf8", "utf32le", "abcdefgh\xE2\x82"},
        {"odd byte", "utf16le", "utf8", "a"},
        {"lone surrogate", "utf16be", "utf8", std::string("\xDC\x00", 2)},
    };
    for (const FailureCase &c : cases)
    {
        Cvt cvt = Make(Id(c.from), Id(c.to));
        EXPECT_EQ(ToNew(*cvt, c.input), "<null>") << c.name;
        EXPECT_EQ(InPlace(*cvt, c.input), "<null>") << c.name;
    }
    // An incomplete character is not untranslatable: stepping fails too.
    Cvt cvt = Make(1, Id("utf16le"));
    // The sixteen letters in front translate well but are not handed out either.
    EXPECT_EQ(Stepping(*cvt, "abcdefghijklmnop\xE2\x82"), "<null>");
}

TEST(CharSetCvtBuffers, RetryKeepsTheMarkAndCountsOnce)
{
    // The output is longer than the source, so the first attempt runs out
    // of room; the retry must start from the state of the first attempt.
    using S = std::string;
    // With five source bytes the sizes are 2 + 5 * 2 = 12, 4 + 5 * 4 = 24 and 3 + 5 = 8, mark
    // included.
    const struct
    {
        const char *target;
        std::string expected;
    } cases[] = {
        {"utf16le-bom", S("\xFF\xFE"
                          "a\0\n\0b\0\n\0c\0",
                          12)},
        {"utf32be-bom", S("\0\0\xFE\xFF\0\0\0a\0\0\0\n\0\0\0b\0\0\0\n\0\0\0c", 24)},
        {"utf8-bom", "\xEF\xBB\xBF"
                     "a\nb\nc"},
    };
    for (const auto &c : cases)
    {
        for (bool inPlace : {false, true})
        {
            // A new converter for each pass, so that the mark can only come from this one
            // conversion and its retry.
            Cvt cvt = Make(1, Id(c.target));
            cvt->BeginText();
            EXPECT_EQ(inPlace ? InPlace(*cvt, "a\nb\nc") : ToNew(*cvt, "a\nb\nc"), c.expected)
                << c.target;
        }
    }
    for (bool inPlace : {false, true})
    {
        Cvt cvt = Make(1, Id("utf32le"));
        inPlace ? InPlace(*cvt, "a\nb\nc") : ToNew(*cvt, "a\nb\nc");
        EXPECT_EQ(cvt->LineNumber(), 3);
        EXPECT_EQ(cvt->CharInLine(), 1);
    }
}

TEST(CharSetCvtBuffers, InPlaceReusesItsBuffer)
{
    Cvt cvt = Make(Id("utf16le"), 1);
    // Read as UTF-16 the 40 bytes are twenty units of 0x7878, each of which takes three bytes in
    // UTF-8. The buffer thus holds at least 60 bytes, and the two-character text that follows fits
    // without growing it.
    const std::string longer(40, 'x');
    int len = 0;
    char *first = cvt->ConvertInPlace(longer.data(), static_cast<int>(longer.size()), &len);
    char *second = cvt->ConvertInPlace("a\0b\0", 4, &len);
    // Equal pointers mean that the first result has been overwritten; callers must use or copy a
    // result before they convert again.
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::string(second, static_cast<size_t>(len)), "ab");
}

TEST(CharSetCvtBuffers, InPlaceGrowsForWideOutput)
{
    // UTF-8 to UTF-32 needs four times the source: more than the first
    // buffer of twice the length.
    Cvt cvt = Make(1, Id("utf32le"));
    // Twelve characters give 48 bytes, where twice the source length is only 24.
    std::string expected;
    for (char c : std::string("hello, world"))
        expected += std::string{c, 0, 0, 0};
    EXPECT_EQ(InPlace(*cvt, "hello, world"), expected);
}

struct SteppingCase
{
    const char *name;
    const char *from;
    const char *to;
    std::string input;
    std::string output;
};

TEST(CharSetCvtBuffers, SteppingReplacesUntranslatableCharacters)
{
    using S = std::string;
    // Each bad character gives one "?", however many bytes it has: ED A0 80 is stepped over as a
    // whole. The bad UTF-32 unit is 0x00200000, and only its own four bytes are skipped, so the
    // "B" after it is still read correctly.
    const SteppingCase cases[] = {
        // The decoders step one code unit, so what follows stays aligned.
        {"lone low surrogate", "utf16le", "utf8",
         S("A\0\x00\xDC"
           "B\0",
           6),
         "A?B"},
        {"U+FDD0 twice", "utf16be", "utf8", S("\xFD\xD0\xFD\xD0\0Z", 6), "??Z"},
        {"UTF-32 above U+10FFFF", "utf32le", "utf8",
         S("\0\0\x20\0"
           "B\0\0\0",
           8),
         "?B"},
        // Towards UTF-16 the "?" is one whole code unit.
        {"invalid byte to UTF-16", "utf8", "utf16le",
         "a\x80"
         "b",
         S("a\0?\0b\0", 6)},
        {"surrogate to UTF-32", "utf8", "utf32be",
         "\xED\xA0\x80"
         "b",
         S("\0\0\0?\0\0\0b", 8)},
        {"validated UTF-8", "utf8-bom", "utf8",
         "a\xFF"
         "b",
         "a?b"},
    };
    for (const SteppingCase &c : cases)
    {
        Cvt cvt = Make(Id(c.from), Id(c.to));
        EXPECT_EQ(Stepping(*cvt, c.input), c.output) << c.name;
        // The call succeeds, yet the error stays set, which is how a caller learns that something
        // was replaced.
        EXPECT_EQ(cvt->LastError(), CharSetCvt::NOMAPPING) << c.name;
    }
}

TEST(CharSetCvtBuffers, SteppingGrowsAndRestarts)
{
    // Many replacements and wide output: the first buffer is too small.
    std::string input, expected;
    // Each round turns three source bytes into twelve, so 150 bytes become 600.
    for (int i = 0; i < 50; ++i)
    {
        input += "ab\x80";
        expected += std::string("\0\0\0a\0\0\0b\0\0\0?", 12);
    }
    Cvt cvt = Make(1, Id("utf32be"));
    EXPECT_EQ(Stepping(*cvt, input), expected);
    // Nothing to replace: no error left behind.
    EXPECT_EQ(Stepping(*cvt, "ok"), std::string("\0\0\0o\0\0\0k", 8));
    // The same converter has just ended with replacements, so a clean conversion must also clear
    // the earlier error.
    EXPECT_EQ(cvt->LastError(), CharSetCvt::NONE);
}

TEST(CharSetCvtBuffers, SteppingNeverReadsPastTheSource)
{
    // An F8 lead claims five bytes; only two are there (ASan checks the
    // source copy is exactly its length).
    Cvt cvt = Make(1, Id("utf16le"));
    // The two bytes have no terminator, so that reading a third one already leaves the allocation.
    std::unique_ptr<char[]> src(new char[2]{'\xF8', 'x'});
    int len = 0;
    char *out = cvt->ConvertStepping(src.get(), 2, &len);
    ASSERT_NE(out, nullptr);
    // The step over F8 is cut off at the end of the source and takes the "x" with it, which is why
    // a single "?" comes out and no "x".
    EXPECT_EQ(std::string(out, static_cast<size_t>(len)), std::string("?\0", 2));
}

// ---- The shared UTF-8 rule of the table converters

// Exposes the rule, which only converters use.
struct Utf8Rule : CharSetCvt
{
    using CharSetCvt::DecodeUTF8;
    using CharSetCvt::UTF8_OK;
    using CharSetCvt::UTF8_PARTIAL;
};

TEST(CharSetCvtUtf8Rule, LeadGivesLengthOverlongFormsPass)
{
    // Only the lead byte sets the length, and the payload bits are joined unchecked: C1 81 gives
    // (1 << 6) | 1 = 0x41, and F8 88 80 80 80 gives 8 << 18 = 0x200000. The encoders to UTF-16 and
    // UTF-32 are stricter and refuse overlong forms.
    const struct
    {
        std::string bytes;
        int result;
        uint32_t value;
        int length;
    } cases[] = {
        {"A", Utf8Rule::UTF8_OK, 0x41, 1},
        {"\x80", Utf8Rule::UTF8_OK, 0x80, 1}, // continuation in lead position
        {"\xC3\xA9", Utf8Rule::UTF8_OK, 0xE9, 2},
        {"\xC1\x81", Utf8Rule::UTF8_OK, 0x41, 2}, // overlong, accepted
        {"\xE2\x82\xAC", Utf8Rule::UTF8_OK, 0x20AC, 3},
        {"\xF0\x9F\x98\x80", Utf8Rule::UTF8_OK, 0x1F600, 4},
        {"\xF8\x88\x80\x80\x80", Utf8Rule::UTF8_OK, 0x200000, 5},
        {"\xE2\x82", Utf8Rule::UTF8_PARTIAL, 0, 0},
        {"\xFC\x80", Utf8Rule::UTF8_PARTIAL, 0, 0},
    };
    for (const auto &c : cases)
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(c.bytes.data());
        uint32_t value = 0;
        int length = 0;
        // Too few bytes for what the lead claims is a partial character: E2 needs three and FC
        // needs six, and both cases supply two.
        EXPECT_EQ(Utf8Rule::DecodeUTF8(p, p + c.bytes.size(), &value, &length), c.result)
            << c.bytes.size() << " bytes from " << int(p[0]);
        // For a partial character value and length are not compared; the zeros in the table are
        // only fillers.
        if (c.result == Utf8Rule::UTF8_OK)
        {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(length, c.length);
        }
    }
}

// ---- Line counting

struct CountCase
{
    const char *from;
    const char *to;
    std::string text; // "a\nb\nc" in the source charset
    int unit;         // bytes per character of the source, for the one-by-one feed
    // False for a converter that counts line feeds but leaves the position in the line at 0.
    bool countsChars;
};

TEST(CharSetCvtCounting, ThreeLinesWholeOrOneCharacterAtATime)
{
    using S = std::string;
    const CountCase cases[] = {
        {"utf8", "utf16le", "a\nb\nc", 1, true},
        {"utf8", "utf32be", "a\nb\nc", 1, true},
        {"utf16le", "utf8", S("a\0\n\0b\0\n\0c\0", 10), 2, true},
        {"utf16be", "utf8", S("\0a\0\n\0b\0\n\0c", 10), 2, true},
        {"utf32le", "utf8", S("a\0\0\0\n\0\0\0b\0\0\0\n\0\0\0c\0\0\0", 20), 4, true},
        {"utf8-bom", "utf8", "a\nb\nc", 1, false}, // lines only
    };
    for (const CountCase &c : cases)
    {
        for (bool oneByOne : {false, true})
        {
            Cvt cvt = Make(Id(c.from), Id(c.to));
            // Large enough for the widest case, five characters of four bytes each; t moves on
            // through it from call to call.
            char out[64];
            char *t = out;
            const char *s = c.text.data();
            const char *end = s + c.text.size();
            while (s < end)
            {
                // Feeding whole characters checks that the counters carry over from one Convert
                // call to the next and end up as they do for a single call.
                const char *stop = oneByOne ? s + c.unit : end;
                cvt->Convert(&s, stop, &t, out + sizeof out);
                // Fatal, because a call that consumed nothing would keep this loop running
                // forever.
                ASSERT_EQ(s, stop) << c.from << " -> " << c.to;
            }
            EXPECT_EQ(cvt->LineNumber(), 3) << c.from << " -> " << c.to;
            EXPECT_EQ(cvt->CharInLine(), c.countsChars ? 1 : 0) << c.from << " -> " << c.to;
        }
    }
    // The plain copy counts nothing.
    Cvt copy = Make(1, Id("utf8unchecked"));
    ToNew(*copy, "a\nb\nc");
    // The text has three lines, so 1 is simply the value the counter starts with.
    EXPECT_EQ(copy->LineNumber(), 1);
}

TEST(CharSetCvtCounting, FailedAndDroppedCharactersAreNotCounted)
{
    Cvt cvt = Make(1, Id("utf16le"));
    cvt->BeginText();
    EXPECT_EQ(ToNew(*cvt, "\xEF\xBB\xBF"
                          "a\n\x80"),
              "<null>");
    EXPECT_EQ(cvt->LineNumber(), 2);
    EXPECT_EQ(cvt->CharInLine(), 0);
}

// ---- Debugging dumps

TEST(CharSetCvtDump, PlainFormats)
{
    Cvt cvt = Make(1, Id("utf16le"));
    ::testing::internal::CaptureStdout();
    // Values print as at least four lower-case hex digits, and a last value of FFFE in a round
    // trip prints as "unknown". The format goes to stdout, hence the capture around these calls.
    cvt->DumpPair(0x41, 0x1234);
    cvt->DumpRoundTrip(0x41, 0xabcd, 0x41);
    cvt->DumpRoundTrip(0x42, 0x0042, 0xFFFE);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "0041 -> 1234\n0041 -> abcd -> 0041\n0042 -> 0042 -> unknown\n");
}

// ---- The pool

TEST(CharSetCvtPool, OneConverterPerPair)
{
    CharSetCvtPool pool;
    CharSetCvt *a = pool.Get(Id("utf16"), 1);
    ASSERT_NE(a, nullptr);
    // The same object comes back, so its users share its state. The converters stay with the pool,
    // and the test does not delete them.
    EXPECT_EQ(pool.Get(Id("utf16"), 1), a);
    CharSetCvt *b = pool.Get(1, Id("utf16"));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b); // the two directions are separate entries
    EXPECT_EQ(pool.Lookup(1, Id("utf16")), b);
}

TEST(CharSetCvtPool, UnsupportedPairsStoreNothing)
{
    CharSetCvtPool pool;
    // The first pair names two charsets but has UTF-8 on neither side; the others use "none" or an
    // index outside the table.
    const struct
    {
        int from, to;
    } pairs[] = {{Id("cp1251"), Id("winansi")}, {0, 1}, {1, 0}, {-1, 1}, {1, 38}};
    for (const auto &p : pairs)
    {
        EXPECT_EQ(pool.Get(p.from, p.to), nullptr) << p.from << " -> " << p.to;
        // A refused pair must not leave an entry behind that a later Lookup would find.
        EXPECT_EQ(pool.Lookup(p.from, p.to), nullptr) << p.from << " -> " << p.to;
    }
}

TEST(CharSetCvtPool, LookupResetsTheErrorAndKeepsTheCounters)
{
    CharSetCvtPool pool;
    CharSetCvt *cvt = pool.Get(1, Id("utf16le"));
    // "a", the line feed and "b" convert before 80 fails, which leaves both an error and a line
    // count of 2 behind.
    ToNew(*cvt, "a\nb\x80");
    ASSERT_EQ(cvt->LastError(), CharSetCvt::NOMAPPING);
    EXPECT_EQ(pool.Get(1, Id("utf16le")), cvt);
    EXPECT_EQ(cvt->LastError(), CharSetCvt::NONE);
    EXPECT_EQ(cvt->LineNumber(), 2);
}

} // namespace

} // namespace charsetcvt_test
