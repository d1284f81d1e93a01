// The object model's string pool and the wildcard tests.

#include <gtest/gtest.h>

#include "coreutil/stringcache.h"

namespace stringcache_test
{

TEST(StringCache, InternSharesEqualTexts)
{
    StringCache cache;
    const QString first = cache.intern(QString::fromLatin1("alice"));
    const QString second = cache.intern(QString::fromLatin1("alice"));
    EXPECT_EQ(first, second);
    // Equal text alone would also pass for two separate copies; the same data pointer shows that
    // the second call returned the pooled string.
    EXPECT_EQ(first.constData(), second.constData()); // one buffer
    const QString upper = cache.intern(QString::fromLatin1("Alice"));
    EXPECT_NE(upper.constData(), first.constData());
    EXPECT_EQ(cache.internCount(), 2);
}

TEST(StringCache, NumbersFromTheTableAndFormatted)
{
    StringCache cache;
    // 500 entries cover 0 to 499, so 499 is the last number from the table and 500 the first that
    // is formatted on the call.
    cache.fillNumbers(500);
    EXPECT_EQ(cache.number(0), "0");
    EXPECT_EQ(cache.number(499), "499");
    EXPECT_EQ(cache.number(499).constData(), cache.number(499).constData());
    EXPECT_EQ(cache.number(500), "500");
    EXPECT_EQ(cache.number(4294967295u), "4294967295");

    // Filling again with fewer entries shrinks the table to 0 to 2.
    cache.fillNumbers(3);
    EXPECT_EQ(cache.number(2).constData(), cache.number(2).constData());
    EXPECT_EQ(cache.number(3), "3");
    // Both temporaries live until the comparison is done, so one cannot reuse the freed buffer of
    // the other and the pointers must differ.
    EXPECT_NE(cache.number(3).constData(), cache.number(3).constData()); // no longer a table entry
}

TEST(StringCache, MemoLookupAndStore)
{
    StringCache cache;
    EXPECT_TRUE(cache.lookup("k").isNull());
    cache.store("k", "red");
    cache.store("k", "blue");
    EXPECT_EQ(cache.lookup("k"), "blue");
    EXPECT_EQ(cache.memoCount(), 1);
}

TEST(StringCache, LimitBoundsBothTables)
{
    StringCache cache;
    cache.setLimit(3);
    for (int i = 0; i < 10; ++i)
    {
        cache.intern(QString::number(i));
        cache.store(QString::number(i), "v");
        // Checked after every insertion, so neither table may be above 3 between calls. Which of
        // the older entries go is left open.
        EXPECT_LE(cache.internCount(), 3);
        EXPECT_LE(cache.memoCount(), 3);
    }
    // The newest entries survive the bound.
    EXPECT_EQ(cache.lookup("9"), "v");
    cache.store("9", "w"); // replacing an entry never empties the table
    EXPECT_EQ(cache.lookup("9"), "w");
    cache.clear();
    EXPECT_EQ(cache.internCount(), 0);
    EXPECT_TRUE(cache.lookup("9").isNull());
}

TEST(Wildcards, ContainsWildcards)
{
    // The rows fix the edges: %%1 and %%9 count as wildcards while %%0 and a single % do not, and
    // one dot is plain text while three are a wildcard.
    const struct
    {
        const char *path;
        bool expected;
    } cases[] = {{"//depot/...", true},    {"//depot/a*b.txt", true},
                 {"//depot/%%1/x", true},  {"//depot/%%0/x", false},
                 {"//depot/a.b/c", false}, {"//depot/50%/x", false},
                 {"//depot/%%9", true},    {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(containsWildcards(c.path), c.expected) << c.path;
    EXPECT_EQ(wildcardStar(), "*");
    EXPECT_EQ(wildcardEllipsis(), "...");
}

TEST(Wildcards, CaseSensitivityFromBool)
{
    EXPECT_EQ(toCaseSensitivity(true), Qt::CaseSensitive);
    EXPECT_EQ(toCaseSensitivity(false), Qt::CaseInsensitive);
    EXPECT_EQ(static_cast<int>(toCaseSensitivity(true)), 1);
}

} // namespace stringcache_test
