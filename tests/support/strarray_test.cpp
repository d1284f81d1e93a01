// Tests of StrArray (owned strings, sorting by folded case or by bytes) and
// StrPtrArray (views; growth like VarArray).  Sorting is checked against
// std::sort with the same comparison.

#include "support/strarray.h"

#include "support/tunables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace strarray_test
{

namespace
{

// Copies each element through its C string, so the result stays valid after the array changes, but
// a text with an inner NUL would be cut there.
std::vector<std::string> Texts(const StrArray &array)
{
    std::vector<std::string> out;
    for (int i = 0; i < array.Count(); ++i)
        out.emplace_back(array.Get(i)->Text());
    return out;
}

// Appends without clearing first, so a second call adds after what the array already holds.
void Fill(StrArray &array, const std::vector<std::string> &texts)
{
    for (const std::string &t : texts)
        array.AppendNew()->Set(t.c_str());
}

TEST(StrArray, AppendGetAndClear)
{
    StrArray array;
    EXPECT_EQ(array.Count(), 0);
    // An index outside 0 to Count() - 1 yields null rather than a failure, even on an empty array.
    EXPECT_EQ(array.Get(0), nullptr);
    Fill(array, {"one", "two"});
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(array.Get(2), nullptr);
    EXPECT_EQ(array.Get(-1), nullptr);

    // Filling again after Clear shows that the array is reusable and that no earlier text comes
    // back.
    array.Clear();
    EXPECT_EQ(array.Count(), 0);
    Fill(array, {"three"});
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"three"}));
}

// No row holds two texts that are equal under its comparison, so each has exactly one correct
// order. The "_" row tells the folding directions apart: "_" is 0x5F, below "y" (0x79) but above
// "Y" (0x59), so folding to upper case would reverse it. In the high-byte row, 0xE9 read as a
// signed char would be negative and sort first.
TEST(StrArray, SortByFoldedCaseOrByBytes)
{
    struct Case
    {
        const char *name;
        int exact;
        std::vector<std::string> input;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"folded: b before C", 0, {"C", "b"}, {"b", "C"}},
        {"bytes: C (0x43) before b (0x62)", 1, {"b", "C"}, {"C", "b"}},
        {"any non-zero is bytes", 7, {"b", "C"}, {"C", "b"}},
        {"bytes: high bytes are unsigned", 1, {"\xe9t\xe9", "zz", "Zz"}, {"Zz", "zz", "\xe9t\xe9"}},
        {"folded: prefix first", 0, {"abc", "AB", "a"}, {"a", "AB", "abc"}},
        {"folded to lower case: _ before Y", 0, {"Y", "_x"}, {"_x", "Y"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        StrArray array;
        Fill(array, c.input);
        array.Sort(c.exact);
        EXPECT_EQ(Texts(array), c.expected);
    }
}

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, and "\x80" is negative where char is signed.
std::string Folded(const std::string &s)
{
    std::string out = s;
    for (char &ch : out)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// Words over a tiny alphabet in both cases, so folded ties are common.
TEST(StrArray, SortMatchesStdSortWithTheSameComparison)
{
    // The fixed seed gives the same words on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char alphabet[] = "aAbB_z\x80";
    for (int exact : {0, 1})
        for (int n : {0, 1, 5, 6, 7, 8, 40, 41, 300, 3000})
        {
            std::vector<std::string> input;
            for (int i = 0; i < n; ++i)
            {
                std::string word;
                // Lengths run from 0 to 3, so empty words occur too. Seven letters give 1 + 7 + 49
                // + 343 = 400 possible words, so the 3000-item round must contain duplicates.
                for (int len = static_cast<int>(rng() % 4); len > 0; --len)
                    word += alphabet[rng() % (sizeof alphabet - 1)];
                input.push_back(word);
            }
            StrArray array;
            Fill(array, input);
            array.Sort(exact);
            std::vector<std::string> got = Texts(array);

            std::vector<std::string> expected = input;
            if (exact)
            {
                // Texts that tie under strcmp are identical, so the sorted sequence is unique and
                // can be compared directly.
                std::sort(expected.begin(), expected.end(),
                          [](const std::string &a, const std::string &b)
                          { return std::strcmp(a.c_str(), b.c_str()) < 0; });
                ASSERT_EQ(got, expected) << n << " items";
                continue;
            }
            // Folded ties may come in any order: compare the folded texts,
            // and the texts themselves as multisets.
            std::sort(expected.begin(), expected.end(),
                      [](const std::string &a, const std::string &b)
                      { return StrPtr::CompareNoCase(a.c_str(), b.c_str()) < 0; });
            std::vector<std::string> gotFolded, expectedFolded;
            for (const std::string &s : got)
                gotFolded.push_back(Folded(s));
            for (const std::string &s : expected)
                expectedFolded.push_back(Folded(s));
            ASSERT_EQ(gotFolded, expectedFolded) << n << " items";
            // This must follow the folded comparison, since it discards the order Sort produced.
            // The second check is still needed: "a", "a" in place of "A", "a" folds alike and
            // would pass the first.
            std::sort(got.begin(), got.end());
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(got, expected) << n << " items";
        }
}

TEST(StrPtrArray, PutKeepsViewsAndGrowsLikeVarArray)
{
    StrPtrArray array;
    EXPECT_EQ(array.Get(0), nullptr);
    // All texts are built before any view is taken, because a growing vector may move its strings
    // and leave earlier views dangling.
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i)
        texts.push_back("text" + std::to_string(i));

    for (int i = 0; i < 200; ++i)
    {
        StrRef view(texts[i].c_str());
        EXPECT_EQ(array.Put(view), texts[i].c_str());
        // Growth happens on the 1st, 76th and 188th put.
        int expected = i < 75 ? 75 : i < 187 ? 187 : 355;
        // The capacities fit (3 * (old + 50)) / 2 in integer arithmetic: 0 gives 75, 75 gives 187
        // and 187 gives 355.
        EXPECT_EQ(array.Capacity(), expected) << "after put " << i + 1;
    }
    // Stops the test on a wrong count, before the loop dereferences what Get returns.
    ASSERT_EQ(array.Count(), 200);
    for (int i = 0; i < 200; ++i)
    {
        // The views survive growth and still point at the caller's bytes.
        EXPECT_EQ(array.Get(i)->Text(), texts[i].c_str());
        EXPECT_EQ(array.Get(i)->Length(), texts[i].size());
    }
    EXPECT_EQ(array.Get(200), nullptr);
    EXPECT_EQ(array.Get(-1), nullptr);
}

// The first put grows the array to 75 and the 76th to 187, so 76 is the smallest number of puts
// that yields both trace lines.
TEST(StrPtrArray, GrowthIsTracedAboveRecordsLevel4)
{
    struct Case
    {
        int level;
        const char *trace; // after 76 puts
    };
    const Case cases[] = {
        {4, ""},
        {5, "StrPtrArray extend 75\nStrPtrArray extend 187\n"},
    };
    const char *text = "x";
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.level);
        Tunables::Snapshot saved;
        Tunables::SetThreadLevel(DT_RECORDS, c.level);
        // Capturing starts before the array exists and ends after its scope closes, so the exact
        // comparison also covers anything printed while it is built or destroyed.
        testing::internal::CaptureStdout();
        {
            StrPtrArray array;
            for (int i = 0; i < 76; ++i)
                array.Put(StrRef(text));
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.trace);
    }
}

} // namespace

} // namespace strarray_test
