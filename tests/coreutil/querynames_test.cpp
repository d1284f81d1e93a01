// The query engine's fixed texts (coreutil/querynames.h): the display texts
// of every comparison kind, compound kind and modifier, and the codes
// outside the tables.

#include <gtest/gtest.h>

#include "coreutil/querynames.h"

namespace querynames_test
{

namespace
{

TEST(QueryNames, ComparisonTexts)
{
    struct Case
    {
        int comparison;
        const char *text;
    };
    // The named codes run from -1 to 10. The last two rows, 11 and -2, are the neighbours just
    // past each end: they must give an empty text, so a lookup may neither run off its table nor
    // treat each negative code as null.
    const Case cases[] = {
        {-1, "null"}, {0, "="},        {1, "<"},           {2, "<="},        {3, ">"},
        {4, ">="},    {5, "<=>"},      {6, "starts with"}, {7, "ends with"}, {8, "contains"},
        {9, "empty"}, {10, "matches"}, {11, ""},           {-2, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QueryNames::comparisonText(c.comparison), QLatin1String(c.text)) << c.comparison;
}

TEST(QueryNames, CompoundAndModifierTexts)
{
    struct Case
    {
        int code;
        const char *compound;
        const char *modifier;
    };
    // One code is looked up in both tables: 1 gives "OR" as a compound and "any" as a modifier.
    // The texts for -1 differ, "null" against "nullptr", so the two lookups can't share that
    // entry.
    const Case cases[] = {
        {-1, "null", "nullptr"}, {0, "AND", "all"}, {1, "OR", "any"}, {2, "", ""}, {-2, "", ""},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(QueryNames::compoundTypeText(c.code), QLatin1String(c.compound)) << c.code;
        EXPECT_EQ(QueryNames::comparisonModifierText(c.code), QLatin1String(c.modifier)) << c.code;
    }
}

TEST(QueryNames, ThreeSeparateTypeNames)
{
    // Addresses are compared here, not texts: the last two names compare equal and must still be
    // separate objects.
    EXPECT_NE(&QueryNames::QueryType, &QueryNames::ExpressionType);
    EXPECT_NE(&QueryNames::ExpressionType, &QueryNames::ValueType);
    EXPECT_EQ(QueryNames::QueryType, "type");
    EXPECT_EQ(QueryNames::ExpressionType, QueryNames::ValueType);
}

} // namespace

} // namespace querynames_test
