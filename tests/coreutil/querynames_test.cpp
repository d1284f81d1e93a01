// The query engine's fixed texts (coreutil/querynames.h): every comparison
// kind's display text and the kinds outside the table.

#include <gtest/gtest.h>

#include "coreutil/querynames.h"

namespace
{

TEST(QueryNames, ComparisonTexts)
{
    struct Case
    {
        int comparison;
        const char *text;
    };
    const Case cases[] = {
        {-1, "null"}, {0, "="},        {1, "<"},           {2, "<="},        {3, ">"},
        {4, ">="},    {5, "<=>"},      {6, "starts with"}, {7, "ends with"}, {8, "contains"},
        {9, "empty"}, {10, "matches"}, {11, ""},           {-2, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QueryNames::comparisonText(c.comparison), QLatin1String(c.text)) << c.comparison;
}

TEST(QueryNames, ThreeSeparateTypeNames)
{
    EXPECT_NE(&QueryNames::QueryType, &QueryNames::ExpressionType);
    EXPECT_NE(&QueryNames::ExpressionType, &QueryNames::ValueType);
    EXPECT_EQ(QueryNames::QueryType, "type");
    EXPECT_EQ(QueryNames::ExpressionType, QueryNames::ValueType);
}

} // namespace
