// The query engine's display texts (querynames.h), one row per kind.

#include "coreutil/querynames.h"

namespace QueryNames
{

namespace
{

// Turns numeric kind codes into display texts. Each public function hands its own table to one
// shared template, which scans for an equal code. The tables repeat the values of Query's
// enumerations as plain numbers, so both must change together.
struct TextRow
{
    int code;
    const char *text;
};

constexpr TextRow comparisonRows[] = {
    {-1, "null"},     {0, "="},        {1, "<"},     {2, "<="},
    {3, ">"},         {4, ">="},       {5, "<=>"},   {6, "starts with"},
    {7, "ends with"}, {8, "contains"}, {9, "empty"}, {10, "matches"},
};

constexpr TextRow compoundTypeRows[] = {{-1, "null"}, {0, "AND"}, {1, "OR"}};

constexpr TextRow modifierRows[] = {{-1, "nullptr"}, {0, "all"}, {1, "any"}};

// N is deduced from the table, so added rows are searched too. Code 5 in comparisonRows gives
// "<=>".
template <size_t N> QString textOf(const TextRow (&rows)[N], int code)
{
    for (const TextRow &row : rows)
        if (row.code == code) return QString::fromLatin1(row.text);
    return QString();
}

} // namespace

QString comparisonText(int comparison)
{
    return textOf(comparisonRows, comparison);
}

QString compoundTypeText(int compoundType)
{
    return textOf(compoundTypeRows, compoundType);
}

QString comparisonModifierText(int modifier)
{
    return textOf(modifierRows, modifier);
}

} // namespace QueryNames
