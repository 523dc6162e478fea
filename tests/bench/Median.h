// The median of a benchmark's repeated timings: it stands firm against the few runs slowed by
// other work on the machine. An odd count gives the middle value, an even one the upper middle;
// no values give 0.
#pragma once

#include <algorithm>
#include <vector>

namespace benchtest
{
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}
} // namespace benchtest
