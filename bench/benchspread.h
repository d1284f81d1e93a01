// The figures of a benchmark that compares runs in turns: the median of
// the ratios (or times) measured, with the lowest and the highest, so that
// a report shows how far one run may stray from another.

#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Bench
{

// The median of some figures with their lowest and highest.
struct Spread
{
    double median = 0;
    double lowest = 0;
    double highest = 0;
};

// All zero when there are no figures.
inline Spread SpreadOf(std::vector<double> values)
{
    Spread spread;
    if (values.empty()) return spread;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.lowest = values.front();
    spread.highest = values.back();
    return spread;
}

} // namespace Bench
