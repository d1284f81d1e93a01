// Charset names, indices and the automatic choice from the code page.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/charsetapi.h"
#include "support/platform/codepage.h"

namespace charsetapi_test
{

namespace
{

// Checks the charset table from name to index and back, then the properties of each index, and
// last the "auto" name, whose answer depends on code pages or the locale. The tests of "auto"
// change state that outlives a single test: CharSetApiAuto clears the code page override
// afterwards, and CharSetApiLocale puts LC_ALL back. The locale test sets no override itself, so
// it relies on that clearing.
TEST(CharSetApi, EveryNameLooksUpToItsIndex)
{
    // The out-of-range test below takes 38 as the first index past the end, so a new charset means
    // changing both.
    ASSERT_EQ(CharSetApi::CharSetCount(), 38);
    for (int i = 0; i < CharSetApi::CharSetCount(); ++i)
    {
        // Fatal, because a null name is no use to the lookup that follows.
        ASSERT_NE(CharSetApi::Name(i), nullptr);
        EXPECT_EQ(CharSetApi::Lookup(CharSetApi::Name(i)), i) << CharSetApi::Name(i);
    }
    // A few fixed points of the stable numbering.
    EXPECT_STREQ(CharSetApi::Name(0), "none");
    EXPECT_STREQ(CharSetApi::Name(17), "utf16");
    EXPECT_STREQ(CharSetApi::Name(26), "utf8unchecked-bom");
    EXPECT_STREQ(CharSetApi::Name(33), "cp737");
    EXPECT_STREQ(CharSetApi::Name(37), "iso8859-2");
}

TEST(CharSetApi, OnlyExactNamesMatch)
{
    // Matching ignores neither case nor blanks and knows no aliases: the table's spellings are
    // "utf8" and "iso8859-1", without the extra hyphen.
    const char *const spellings[] = {"UTF8", "utf-8", " utf8", "utf8 ",
                                     "",     "Auto",  "auto ", "iso-8859-1"};
    for (const char *s : spellings)
        EXPECT_EQ(CharSetApi::Lookup(s), -1) << '"' << s << '"';
    EXPECT_EQ(CharSetApi::Lookup(nullptr), -1);
}

TEST(CharSetApi, OutOfRangeIndices)
{
    EXPECT_EQ(CharSetApi::Name(38), nullptr);
    EXPECT_EQ(CharSetApi::Name(-1), nullptr);
    // Zero cannot be mistaken for a real unit size, which is 1, 2 or 4.
    EXPECT_EQ(CharSetApi::CodeUnitSize(38), 0);
    EXPECT_EQ(CharSetApi::CodeUnitSize(-1), 0);
    EXPECT_FALSE(CharSetApi::IsUnicode(38));
    EXPECT_FALSE(CharSetApi::IsUnicode(-1));
}

TEST(CharSetApi, UnitSizeAndUnicodeGroupByName)
{
    // Derived from the names alone, independently of the index ranges.
    for (int i = 0; i < CharSetApi::CharSetCount(); ++i)
    {
        const std::string name = CharSetApi::Name(i);
        // rfind with position 0 tests for a prefix: "utf16be-bom" gives 2, "utf32" gives 4, and
        // "utf8-bom" or "cp737" gives 1.
        const int unit = name.rfind("utf16", 0) == 0 ? 2 : name.rfind("utf32", 0) == 0 ? 4 : 1;
        EXPECT_EQ(CharSetApi::CodeUnitSize(i), unit) << name;
        EXPECT_EQ(CharSetApi::IsUnicode(i), name.rfind("utf", 0) == 0) << name;
    }
    EXPECT_FALSE(CharSetApi::IsUnicode(0));
    // Index 27 comes right after "utf8unchecked-bom" at 26, just outside the Unicode group.
    EXPECT_FALSE(CharSetApi::IsUnicode(27));
    EXPECT_TRUE(CharSetApi::IsUnicode(25));
}

// Restores the platform's code pages after a test that fixed them.
class CharSetApiAuto : public ::testing::Test
{
protected:
    void TearDown() override { CharSetApi::ClearCodePageOverride(); }
};

struct CodePageCase
{
    int console;
    int ansi;
    const char *expected; // null: no charset
};

TEST_F(CharSetApiAuto, AutoFollowsConsoleThenAnsiCodePage)
{
    // Pages 65001 and 437 win over ANSI page 1252, which counts only when the console page is 0. A
    // charset may exist without its number being mapped: "cp737" is index 33, yet page 737 finds
    // nothing.
    const CodePageCase cases[] = {
        {65001, 1252, "utf8"}, // the console wins
        {0, 1252, "winansi"},  // no console: the ANSI code page
        {737, 0, nullptr},     // no table entry for 737
        {0, 0, nullptr},           {437, 1252, "winoem"},     {850, 0, "cp850"},
        {852, 0, "cp852"},         {858, 0, "cp858"},         {932, 0, "shiftjis"},
        {936, 0, "cp936"},         {949, 0, "cp949"},         {950, 0, "cp950"},
        {1200, 0, "utf16le-bom"},  {1201, 0, "utf16be-bom"},  {1250, 0, "cp1250"},
        {1251, 0, "cp1251"},       {1253, 0, "cp1253"},       {10000, 0, "macosroman"},
        {12000, 0, "utf32le-bom"}, {12001, 0, "utf32be-bom"}, {20866, 0, "koi8-r"},
        {20932, 0, "eucjp"},       {28591, 0, "iso8859-1"},   {28592, 0, "iso8859-2"},
        {28595, 0, "iso8859-5"},   {28597, 0, "iso8859-7"},   {28605, 0, "iso8859-15"},
    };
    for (const CodePageCase &c : cases)
    {
        CharSetApi::OverrideCodePages(c.console, c.ansi);
        const int expected = c.expected ? CharSetApi::Lookup(c.expected) : -1;
        EXPECT_EQ(CharSetApi::Lookup("auto"), expected) << c.console << "/" << c.ansi;
        EXPECT_EQ(CharSetApi::Discover(), expected);
    }
}

struct CodesetCase
{
    const char *codeset;
    int codePage;
};

TEST(PlatformCodePage, CodesetNamesMapToCodePages)
{
    // UTF-8 is known with and without the hyphen and in either case. "BIG5-HKSCS" gives 0 although
    // "BIG5" is known, so a matching prefix is not enough; empty and null names give 0 too.
    const CodesetCase cases[] = {
        {"UTF-8", 65001},  {"utf8", 65001},  {"ISO-8859-1", 28591}, {"ISO-8859-15", 28605},
        {"KOI8-R", 20866}, {"CP1251", 1251}, {"EUC-JP", 20932},     {"SHIFT_JIS", 932},
        {"GBK", 936},      {"BIG5", 950},    {"EUC-KR", 949},       {"ANSI_X3.4-1968", 20127},
        {"BIG5-HKSCS", 0}, {"", 0},          {nullptr, 0},
    };
    for (const CodesetCase &c : cases)
        EXPECT_EQ(Platform::CodePageOfCodeset(c.codeset), c.codePage)
            << (c.codeset ? c.codeset : "(null)");
}

// The environment's locale decides, read at each call.
class CharSetApiLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *old = std::getenv("LC_ALL");
        // Kept apart from the text, since a variable set to an empty string differs from one that
        // is not set.
        hadOld = old != nullptr;
        // Copied, because setenv may invalidate the pointer that getenv returned.
        if (old) saved = old;
    }
    void TearDown() override
    {
        if (hadOld)
            setenv("LC_ALL", saved.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    bool hadOld = false;
    std::string saved;
};

TEST_F(CharSetApiLocale, AutoUnderUtf8AndPlainLocales)
{
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the machine's own locale
    // does not affect the result.
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(CharSetApi::Lookup("auto"), 1);
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(CharSetApi::Lookup("auto"), -1); // US-ASCII has no entry
}

} // namespace

} // namespace charsetapi_test
