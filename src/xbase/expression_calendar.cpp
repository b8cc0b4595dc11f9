#include "xbase/expression_calendar.h"

#include <cstdio>

namespace zelvo::xbase {

namespace {

// Division rounding towards minus infinity, which the day-number formulas assume.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::int32_t julianDayFromDate(int year, int month, int day) {
    int a = (14 - month) / 12;
    int y = year + 4800 - a;
    int m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void dateFromJulianDay(std::int32_t julianDay, int& year, int& month, int& day) {
    // In 64 bits, so that any 32-bit day number converts without overflow; callers check that
    // the day lies in the calendar before they show the result.
    const std::int64_t a = std::int64_t{julianDay} + 32044;
    const std::int64_t b = floorDiv(4 * a + 3, 146097);
    const std::int64_t c = a - floorDiv(146097 * b, 4);
    const std::int64_t d = floorDiv(4 * c + 3, 1461);
    const std::int64_t e = c - floorDiv(1461 * d, 4);
    const std::int64_t m = floorDiv(5 * e + 2, 153);
    day = static_cast<int>(e - floorDiv(153 * m + 2, 5) + 1);
    month = static_cast<int>(m + 3 - 12 * floorDiv(m, 10));
    year = static_cast<int>(100 * b + d - 4800 + floorDiv(m, 10));
}

bool validDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = days[month - 1];
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && leap) last = 29;
    return day <= last;
}

std::string dateDigits(std::int32_t julianDay) {
    int y = 0, m = 0, d = 0;
    dateFromJulianDay(julianDay, y, m, d);
    if (y < 0 || y > 9999) {
        // Outside the calendar (callers refuse such days first); kept printable all the same.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", y, m, d);
        return buffer;
    }
    // By hand: this runs for every key of a DTOS() index.
    std::string digits(8, '0');
    const int parts[] = {y, m, d};
    const int widths[] = {4, 2, 2};
    std::size_t end = 0;
    for (int p = 0; p < 3; ++p) {
        end += static_cast<std::size_t>(widths[p]);
        int v = parts[p];
        for (std::size_t i = end; i-- > end - static_cast<std::size_t>(widths[p]);) {
            digits[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
    }
    return digits;
}

}  // namespace zelvo::xbase
