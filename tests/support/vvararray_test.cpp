// Tests of VarArray growth and of the VVarArray quicksort: the insertion-sort
// paths (small ranges, a partition that moved nothing, and giving that up
// after 1024 moves), and the result against std::sort with the same
// comparison on random, duplicate-heavy, sorted and reversed inputs.

#include "support/vvararray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace vvararray_test
{

namespace
{

// Integers stored as the pointers themselves; every comparison is logged.
class IntArray : public VVarArray
{
public:
    explicit IntArray(const std::vector<intptr_t> &values)
    {
        for (intptr_t v : values)
            Put(reinterpret_cast<void *>(v));
    }

    static int Order(intptr_t x, intptr_t y) { return x < y ? -1 : x > y ? 1 : 0; }

    int Compare(const void *a, const void *b) override
    {
        intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
        if (logging) compared.emplace_back(x, y);
        return Order(x, y);
    }
    void Destroy(void *item) override {}

    std::vector<intptr_t> Values() const
    {
        std::vector<intptr_t> out;
        for (int i = 0; i < Count(); ++i)
            out.push_back(reinterpret_cast<intptr_t>(Get(i)));
        return out;
    }

    bool logging = true;
    std::vector<std::pair<intptr_t, intptr_t>> compared;
};

std::vector<intptr_t> Ascending(int n)
{
    std::vector<intptr_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

TEST(VarArrayGrowth, CapacityFollowsHalfAgainPlus75)
{
    VarArray array;
    EXPECT_EQ(array.Capacity(), 0);
    const int expected[] = {75, 187, 355, 607};
    int next = 0;
    for (int i = 1; i <= 608; ++i)
    {
        array.Put(reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        if (i == 1 || i == 76 || i == 188 || i == 356)
        {
            EXPECT_EQ(array.Capacity(), expected[next++]) << "after put " << i;
        }
    }
    EXPECT_EQ(array.Count(), 608);
    EXPECT_EQ(array.Get(607), reinterpret_cast<void *>(608));
    EXPECT_EQ(array.Get(608), nullptr);
}

TEST(VVarArraySort, SmallRangesUseOnlyInsertionSort)
{
    struct Case
    {
        const char *name;
        std::vector<intptr_t> input;
        size_t comparisons; // what an insertion sort alone needs
    };
    const Case cases[] = {
        {"sorted", {1, 2, 3, 4, 5, 6}, 5},
        {"reversed", {6, 5, 4, 3, 2, 1}, 15},
        {"two swapped", {1, 2, 4, 3, 5, 6}, 6},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        IntArray array(c.input);
        array.Sort(0, array.Count());
        EXPECT_EQ(array.Values(), (std::vector<intptr_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(array.compared.size(), c.comparisons);
    }
}

// Sorted input: the pivot choice and one partition scan move nothing, so
// the sort ends in a single insertion pass, which compares each neighbour
// pair once, in order.  Recursing into the parts would have ended with
// comparisons against a sub-range's pivot instead.
TEST(VVarArraySort, SortedInputFinishesInTheInsertionStep)
{
    const int n = 100;
    IntArray array(Ascending(n));
    array.Sort(0, n);
    EXPECT_EQ(array.Values(), Ascending(n));

    const auto &log = array.compared;
    ASSERT_GE(log.size(), static_cast<size_t>(2 * (n - 1)));
    // No more than the pivot choice (4 medians of 3), one comparison per
    // item in the partition, and the insertion pass.
    EXPECT_LE(log.size(), static_cast<size_t>(12 + 2 * (n - 1)));
    size_t pass = log.size() - (n - 1);
    for (int i = 1; i < n; ++i)
    {
        std::pair<intptr_t, intptr_t> neighbours(i - 1, i);
        EXPECT_EQ(log[pass + i - 1], neighbours);
    }
}

// Both halves already on the right side of the pivot but each reversed:
// the partition moves nothing, yet the insertion sort would need about
// k*k/2 moves.  It must give up after 1024 and partition instead.
TEST(VVarArraySort, HopelessInsertionSortIsAbandoned)
{
    const int k = 500;
    std::vector<intptr_t> input;
    for (int i = k - 1; i >= 0; --i)
        input.push_back(i);
    input.push_back(k); // the middle position: the pivot
    for (int i = 2 * k; i > k; --i)
        input.push_back(i);

    IntArray array(input);
    array.Sort(0, array.Count());
    EXPECT_EQ(array.Values(), Ascending(2 * k + 1));
    // Finishing the insertion sort alone would take k*(k-1)/2 comparisons.
    EXPECT_LT(array.compared.size(), static_cast<size_t>(k * (k - 1) / 4));
}

std::vector<intptr_t> MakeInput(const char *kind, int n, std::mt19937 &rng)
{
    std::vector<intptr_t> v(n);
    std::string k = kind;
    for (int i = 0; i < n; ++i)
    {
        if (k == "random")
            v[i] = static_cast<intptr_t>(rng() % 1000000);
        else if (k == "few values")
            v[i] = static_cast<intptr_t>(rng() % 3);
        else if (k == "many duplicates")
            v[i] = static_cast<intptr_t>(rng() % std::max(1, n / 8));
        else if (k == "all equal")
            v[i] = 7;
        else if (k == "sorted")
            v[i] = i;
        else if (k == "reversed")
            v[i] = n - i;
        else if (k == "organ pipe")
            v[i] = std::min(i, n - i);
        else if (k == "sawtooth")
            v[i] = i % 17;
        else if (k == "nearly sorted")
            v[i] = i + ((rng() % 20) == 0 ? static_cast<intptr_t>(rng() % 50) : 0);
    }
    return v;
}

TEST(VVarArraySort, MatchesStdSortOnManyShapesAndSizes)
{
    const char *kinds[] = {"random",   "few values", "many duplicates", "all equal",    "sorted",
                           "reversed", "organ pipe", "sawtooth",        "nearly sorted"};
    std::vector<int> sizes;
    for (int n = 0; n <= 64; ++n)
        sizes.push_back(n);
    for (int n : {100, 127, 128, 129, 500, 1000, 1025, 4096, 20000})
        sizes.push_back(n);

    std::mt19937 rng(20240611);
    for (const char *kind : kinds)
        for (int n : sizes)
        {
            std::vector<intptr_t> input = MakeInput(kind, n, rng);
            IntArray array(input);
            array.logging = false;
            array.Sort(0, n);
            std::vector<intptr_t> expected = input;
            std::sort(expected.begin(), expected.end(),
                      [](intptr_t a, intptr_t b) { return IntArray::Order(a, b) < 0; });
            ASSERT_EQ(array.Values(), expected) << kind << ", " << n << " items";
        }
}

TEST(VVarArraySort, SortsOnlyTheRangeAndClampsItToTheArray)
{
    struct Case
    {
        const char *name;
        int start;
        int n;
        std::vector<intptr_t> expected;
    };
    const std::vector<intptr_t> input = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    const Case cases[] = {
        {"middle", 2, 5, {9, 8, 3, 4, 5, 6, 7, 2, 1, 0}},
        {"past the end", 7, 100, {9, 8, 7, 6, 5, 4, 3, 0, 1, 2}},
        {"before the start", -3, 6, {7, 8, 9, 6, 5, 4, 3, 2, 1, 0}},
        {"start beyond count", 12, 3, input},
        {"negative count", 3, -4, input},
        {"whole", 0, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        IntArray array(input);
        array.Sort(c.start, c.n);
        EXPECT_EQ(array.Values(), c.expected);
    }
}

} // namespace

} // namespace vvararray_test
