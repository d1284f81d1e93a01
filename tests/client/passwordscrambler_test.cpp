// The password scrambler.  Expected blocks come from a separate Python
// transcription of the transformation (data/passwordscrambler_reference.py),
// so bit order, key-byte stepping and half swapping are checked against an
// implementation that shares no code with this one.

#include "client/passwordscrambler.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error.h"
#include "support/msgcatalog.h"

namespace passwordscrambler_test
{

namespace
{

// Drives the scrambler through its three calls and compares the hex text left in a buffer with
// fixed expected values. ScrambleBlock handles one block, ScrambleText handles longer text and
// must agree with it block for block, and XorHex combines two 32-digit values in place. Failures
// arrive through the Error argument, and the failing cases also check that the target buffer keeps
// its old content.
std::string S(const StrPtr &p)
{
    return std::string(p.Text(), p.Length());
}

TEST(PasswordScramblerTest, BlocksMatchTheReferenceTranscription)
{
    // The 40-byte key and its first 16 characters share one expected block, so key bytes after the
    // sixteenth must have no effect. The two hex cases differ only in letter case and must give
    // the same block.
    struct Case
    {
        const char *name;
        std::string data;
        std::string key;
        int dataIsHex;
        const char *expected;
    } cases[] = {
        {"empty key is the zero block", "secret", "", 0, "2AC850505DE4ED8B84DE422B9A6FE7C7"},
        {"explicit zero key", "secret", std::string(16, '\0'), 0,
         "2AC850505DE4ED8B84DE422B9A6FE7C7"},
        {"short key padded", "password", "abc", 0, "8E0338D7150EA628FB4D5D2372FE15AC"},
        {"40-byte key uses its first 16", "password", "0123456789ABCDEF0123456789abcdefXXXXXXXX", 0,
         "1739C4F0CCC334BB1EEA576EF11C631C"},
        {"16-byte key", "password", "0123456789ABCDEF", 0, "1739C4F0CCC334BB1EEA576EF11C631C"},
        {"hex data", "8FE4C11451281C094A6578E6DDBF5EED", std::string(16, 'K'), 1,
         "56AAAA5977A464FC3FD146E41446E7E9"},
        {"hex data in lower case", "8fe4c11451281c094a6578e6ddbf5eed", std::string(16, 'K'), 1,
         "56AAAA5977A464FC3FD146E41446E7E9"},
    };
    for (const auto &c : cases)
    {
        PasswordScrambler scrambler;
        Error e;
        StrBuf out;
        scrambler.ScrambleBlock(StrRef(c.data.data(), c.data.size()),
                                StrRef(c.key.data(), c.key.size()), out, c.dataIsHex, &e);
        EXPECT_FALSE(e.Test()) << c.name;
        EXPECT_EQ(S(out), c.expected) << c.name;
    }
}

TEST(PasswordScramblerTest, WrongParametersFailWithoutTouchingOut)
{
    // Raw data may hold at most 16 bytes, and hex data must be exactly 32 digits: 31 and 33 sit on
    // either side, and the last case has the right length but ends in G.
    struct Case
    {
        const char *name;
        std::string data;
        int dataIsHex;
    } cases[] = {
        {"17 raw bytes", std::string(17, 'a'), 0},
        {"31 hex digits", std::string(31, 'A'), 1},
        {"33 hex digits", std::string(33, 'A'), 1},
        {"32 characters that are not hex", std::string(31, 'A') + "G", 1},
    };
    for (const auto &c : cases)
    {
        PasswordScrambler scrambler;
        Error e;
        StrBuf out("before");
        scrambler.ScrambleBlock(StrRef(c.data.data(), c.data.size()), StrRef("key"), out,
                                c.dataIsHex, &e);
        EXPECT_TRUE(e.IsFatal()) << c.name;
        EXPECT_TRUE(e.CheckId(MsgSupp::BadParametersPassedMangler)) << c.name;
        EXPECT_EQ(S(out), "before") << c.name;
    }

    // Exactly 16 raw bytes is still one block.
    PasswordScrambler scrambler;
    Error e;
    StrBuf out;
    scrambler.ScrambleBlock(StrRef("0123456789abcdef"), StrRef("k"), out, 0, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(out.Length(), 32u);
}

TEST(PasswordScramblerTest, TextIsScrambledBlockByBlockAndMayReuseTheKeyBuffer)
{
    PasswordScrambler scrambler;
    Error e;
    // The old content must be replaced, not appended to: the comparison expects 96 digits with
    // nothing before them.
    StrBuf out("old");
    scrambler.ScrambleText(StrRef("abcdefghijklmnopqrstuvwxyz0123456"), StrRef("mykey"), out, &e);
    ASSERT_FALSE(e.Test());
    // 33 bytes: three blocks, the last one byte padded with 15 zeros.
    EXPECT_EQ(S(out), "EEC5462DBE34EA763F0E4510ED1B9988"
                      "6231E945A01D20AD9212D07CC6651D56"
                      "15F170EFD20506DA9A77AE59FF71B50C");

    StrBuf last;
    scrambler.ScrambleBlock(StrRef("6"), StrRef("mykey"), last, 0, &e);
    // Digits 64 to 95 are the third block, as each earlier one takes 32. Scrambling the 33rd byte
    // alone must give the same digits, so a block does not depend on those before it.
    EXPECT_EQ(S(last), S(out).substr(64));

    StrBuf empty("old");
    // A text of no bytes has no blocks, yet the old content must still go.
    scrambler.ScrambleText(StrRef(""), StrRef("mykey"), empty, &e);
    EXPECT_EQ(S(empty), "");

    // The key buffer as out: every block sees the original key.
    StrBuf keyAndOut("mykey");
    scrambler.ScrambleText(StrRef("abcdefghijklmnopqrstuvwxyz0123456"), keyAndOut, keyAndOut, &e);
    EXPECT_EQ(S(keyAndOut), S(out));
}

TEST(PasswordScramblerTest, XorHex)
{
    PasswordScrambler scrambler;
    Error e;
    StrBuf a("8FE4C11451281C094A6578E6DDBF5EED");
    scrambler.XorHex(a, StrRef("8fe4c11451281c094a6578e6ddbf5eed"), &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(S(a), std::string(32, '0'));

    // Byte by byte, 00 ^ 0F gives 0F and FF ^ 0F gives F0, so the result repeats 0FF0.
    StrBuf b("00FF00FF00FF00FF00FF00FF00FF00FF");
    scrambler.XorHex(b, StrRef("0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F"), &e);
    EXPECT_EQ(S(b), "0FF00FF00FF00FF00FF00FF00FF00FF0");

    // Either operand can have the wrong length: first the target is too short, then the argument
    // is one digit too long.
    const char *bad[][2] = {
        {"00", "0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F"},
        {"0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F", "0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0"}};
    for (const auto &pair : bad)
    {
        Error fail;
        StrBuf value(pair[0]);
        scrambler.XorHex(value, StrRef(pair[1]), &fail);
        EXPECT_TRUE(fail.CheckId(MsgSupp::BadParametersPassedMangler));
        EXPECT_EQ(S(value), pair[0]);
    }
}

} // namespace

} // namespace passwordscrambler_test
