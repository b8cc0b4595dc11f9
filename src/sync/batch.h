// How many rows go to the server per apply, by the number of rows a table has to move, and how
// many go before their forced writes and commit.
#pragma once

#include <algorithm>
#include <cstddef>

namespace zelvo::sync {

// Rows a run gathers, in whole batches, before it forces them to disk and commits them: the
// forced writes and the commit cost the same for one batch as for many, so they are paid once a
// group. Large enough that they cost little per row, small enough that a stopped run leaves
// little to check again and that the server rows stay locked for a moment only.
inline constexpr std::size_t kDefaultRowsPerCommit = 1000;
// The largest group a run gathers by itself: what it holds in memory, and what a stop leaves to
// do again, stay bounded.
inline constexpr std::size_t kMaxRowsPerCommit = 10000;

// The rows of the next group, `done` rows into a table. `chosen`, when the user set a size (not
// 0), is kept. Otherwise groups grow with the table's rows done, a quarter of them, from
// kDefaultRowsPerCommit to kMaxRowsPerCommit: each commit writes again every index page its
// group's keys fell into, and keys spread over more pages the more rows a table holds, so a
// fixed size would make a large table's commits grow with it while their number stays the same.
constexpr std::size_t rowsForNextGroup(std::size_t done, std::size_t chosen) {
    if (chosen > 0) return chosen;
    return std::clamp(done / 4, kDefaultRowsPerCommit, kMaxRowsPerCommit);
}

// Up to 20 rows 3; 21 to 50 rows 5; 51 to 100 rows 8; 101 to 500 rows 15; over 500 rows 20.
constexpr int batchSize(long long rowCount) {
    if (rowCount <= 20) return 3;
    if (rowCount <= 50) return 5;
    if (rowCount <= 100) return 8;
    if (rowCount <= 500) return 15;
    return 20;
}

}  // namespace zelvo::sync
