// How a benchmark's time grows from a smaller number of records to a larger one, against the
// n log n that the goals allow.
#pragma once

#include <cmath>
#include <cstddef>

namespace zelvo::bench {

struct Growth {
    double time;   // the time at the larger size over the time at the smaller one
    double bound;  // the same factor for n log n
    double ratio;  // time over bound: at most 1 meets the goal
};

inline Growth growth(std::size_t small, std::size_t large, double smallTime, double largeTime) {
    const double n = static_cast<double>(large) / static_cast<double>(small);
    const double bound =
        n * std::log(static_cast<double>(large)) / std::log(static_cast<double>(small));
    const double time = largeTime / smallTime;
    return {time, bound, time / bound};
}

}  // namespace zelvo::bench
