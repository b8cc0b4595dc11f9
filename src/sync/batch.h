// How many rows go to the server per apply, by the number of rows a table has to move.
#pragma once

namespace zelvo::sync {

// Up to 20 rows 3; 21 to 50 rows 5; 51 to 100 rows 8; 101 to 500 rows 15; over 500 rows 20.
constexpr int batchSize(long long rowCount) {
    if (rowCount <= 20) return 3;
    if (rowCount <= 50) return 5;
    if (rowCount <= 100) return 8;
    if (rowCount <= 500) return 15;
    return 20;
}

}  // namespace zelvo::sync
