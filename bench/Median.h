#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The median of repeated timings: one slow turn on a shared machine does not move it.
inline double medianOf (std::vector<double> values)
{
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}
