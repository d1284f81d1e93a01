// The UTF-8 checker against python3's strict UTF-8 decoder (every one- and
// two-byte string, a fixed-seed sample of three- and four-byte strings,
// also split across two blocks), and the cases of the Unicode
// well-formedness table that matter most.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset_fixture.h"
#include "support/charsetvalid.h"

namespace charsetvalid_test
{

using CharsetTest::Utf8Verdict;

namespace
{

struct Outcome
{
    int result;
    int stop; // offset of the stop position from the start of the text
};

Outcome CheckWhole(const std::string &s)
{
    CharSetUTF8Valid v;
    const char *stop = nullptr;
    const int r = v.Valid(s.data(), static_cast<int>(s.size()), &stop);
    return {r, static_cast<int>(stop - s.data())};
}

// The same text in two blocks of one buffer, so that a stop position in
// the first block can be told from one in the second.
Outcome CheckSplit(const std::string &s, size_t split)
{
    CharSetUTF8Valid v;
    const char *stop = nullptr;
    int r = v.Valid(s.data(), static_cast<int>(split), &stop);
    if (r != CharSetValid::INVALID)
        r = v.Valid(s.data() + split, static_cast<int>(s.size() - split), &stop);
    return {r, static_cast<int>(stop - s.data())};
}

std::vector<std::string> ShortStrings()
{
    std::vector<std::string> cases;
    for (int a = 0; a < 256; ++a)
        cases.push_back(std::string(1, static_cast<char>(a)));
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            cases.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
    return cases;
}

void ExpectAgreement(const std::vector<std::string> &cases, bool split)
{
    std::vector<Utf8Verdict> verdicts;
    ASSERT_TRUE(CharsetTest::PythonUtf8Verdicts(cases, &verdicts)) << "python3 oracle failed";
    int failures = 0;
    for (size_t i = 0; i < cases.size() && failures < 10; ++i)
    {
        const std::string &s = cases[i];
        const Outcome whole = CheckWhole(s);
        if (whole.result != verdicts[i].result || whole.stop != verdicts[i].stop)
        {
            ++failures;
            ADD_FAILURE() << "case " << i << ": result " << whole.result << " stop " << whole.stop
                          << ", python " << verdicts[i].result << " stop " << verdicts[i].stop;
        }
        if (!split) continue;
        for (size_t cut = 1; cut < s.size(); ++cut)
        {
            const Outcome parts = CheckSplit(s, cut);
            if (parts.result != whole.result || parts.stop != whole.stop)
            {
                ++failures;
                ADD_FAILURE() << "case " << i << " split at " << cut << ": result " << parts.result
                              << " stop " << parts.stop;
            }
        }
    }
}

TEST(CharSetUTF8Valid, AgreesWithPythonOnEveryOneAndTwoByteString)
{
    ExpectAgreement(ShortStrings(), true);
}

TEST(CharSetUTF8Valid, AgreesWithPythonOnSampledThreeAndFourByteStrings)
{
    std::vector<std::string> cases = CharsetTest::Utf8Sample(3, 60000, 1103);
    const std::vector<std::string> four = CharsetTest::Utf8Sample(4, 60000, 1104);
    cases.insert(cases.end(), four.begin(), four.end());
    ExpectAgreement(cases, true);
}

struct ValidCase
{
    const char *name;
    std::string bytes;
    int result;
    int stop;
};

TEST(CharSetUTF8Valid, WellFormednessBoundaries)
{
    const ValidCase cases[] = {
        {"E0 9F is overlong", "\xE0\x9F\x80", 0, 0},
        {"E0 A0 80 is U+0800", "\xE0\xA0\x80", 1, 3},
        {"ED A0 80 is a surrogate", "\xED\xA0\x80", 0, 0},
        {"ED 9F BF is U+D7FF", "\xED\x9F\xBF", 1, 3},
        {"F4 90 80 80 is above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"F4 8F BF BF is U+10FFFF", "\xF4\x8F\xBF\xBF", 1, 4},
        {"C0 80 is overlong", "\xC0\x80", 0, 0},
        {"lone continuation byte",
         "\x80"
         "abc",
         0, 0},
        {"broken character names its lead",
         "ab\xE2\x82"
         "c",
         0, 2},
        {"unfinished character at the end", "ab\xF0\x9F\x98", 3, 2},
        {"empty block", "", 1, 0},
    };
    for (const ValidCase &c : cases)
    {
        const Outcome o = CheckWhole(c.bytes);
        EXPECT_EQ(o.result, c.result) << c.name;
        EXPECT_EQ(o.stop, c.stop) << c.name;
    }
}

TEST(CharSetUTF8Valid, EuroSignAcrossTwoBlocks)
{
    const char first[] = "\xE2";
    const char second[] = "\x82\xAC";
    CharSetUTF8Valid v;
    const char *stop = nullptr;
    EXPECT_EQ(v.Valid(first, 1, &stop), CharSetValid::PARTIAL);
    EXPECT_EQ(stop, first); // the lead byte, in the earlier block
    EXPECT_EQ(v.Valid(second, 2, &stop), CharSetValid::VALID);
    EXPECT_EQ(stop, second + 2);
}

TEST(CharSetUTF8Valid, StateSurvivesAFailureUntilReset)
{
    CharSetUTF8Valid v;
    EXPECT_EQ(v.Valid("\xE2", 1), CharSetValid::PARTIAL);
    // Still inside the euro sign: a plain letter breaks it.
    EXPECT_EQ(v.Valid("a", 1), CharSetValid::INVALID);
    EXPECT_EQ(v.Valid("a", 1), CharSetValid::INVALID);
    v.Reset();
    EXPECT_EQ(v.Valid("a", 1), CharSetValid::VALID);
}

} // namespace

} // namespace charsetvalid_test
