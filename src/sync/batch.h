// How many rows go to the server per apply, by the number of rows a table has to move, and how
// many go before their forced writes and commit.
#pragma once

#include <cstddef>

namespace zelvo::sync {

// Rows a run gathers, in whole batches, before it forces them to disk and commits them: the
// forced writes and the commit cost the same for one batch as for many, so they are paid once a
// group. Large enough that they cost little per row, small enough that a stopped run leaves
// little to check again and that the server rows stay locked for a moment only.
inline constexpr std::size_t kDefaultRowsPerCommit = 1000;

// Up to 20 rows 3; 21 to 50 rows 5; 51 to 100 rows 8; 101 to 500 rows 15; over 500 rows 20.
constexpr int batchSize(long long rowCount) {
    if (rowCount <= 20) return 3;
    if (rowCount <= 50) return 5;
    if (rowCount <= 100) return 8;
    if (rowCount <= 500) return 15;
    return 20;
}

}  // namespace zelvo::sync
