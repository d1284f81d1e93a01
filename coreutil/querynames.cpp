// The query engine's comparison texts (querynames.h), one row per kind.

#include "coreutil/querynames.h"

namespace QueryNames
{

namespace
{

struct ComparisonRow
{
    int comparison;
    const char *text;
};

constexpr ComparisonRow comparisonRows[] = {
    {-1, "null"},     {0, "="},        {1, "<"},     {2, "<="},
    {3, ">"},         {4, ">="},       {5, "<=>"},   {6, "starts with"},
    {7, "ends with"}, {8, "contains"}, {9, "empty"}, {10, "matches"},
};

} // namespace

QString comparisonText(int comparison)
{
    for (const ComparisonRow &row : comparisonRows)
        if (row.comparison == comparison) return QString::fromLatin1(row.text);
    return QString();
}

} // namespace QueryNames
