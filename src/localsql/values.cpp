#include "localsql/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zelvo::localsql {

namespace {

bool digitsAt(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Length of the time part " hh:mm:ss" after a date, 0 when absent, -1 when malformed.
int timePart(std::string_view rest) {
    if (rest.empty()) return 0;
    int hour = 0, minute = 0, second = 0;
    if (rest.size() != 9 || rest[0] != ' ' || rest[3] != ':' || rest[6] != ':' ||
        !digitsAt(rest, 1, 2, hour) || !digitsAt(rest, 4, 2, minute) ||
        !digitsAt(rest, 7, 2, second) || hour > 23 || minute > 59 || second > 59) {
        return -1;
    }
    return 9;
}

}  // namespace

std::string formatReal(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

std::optional<Date> parseIsoDate(std::string_view text) {
    Date date;
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !digitsAt(text, 0, 4, date.year) ||
        !digitsAt(text, 5, 2, date.month) || !digitsAt(text, 8, 2, date.day) ||
        !isValidDate(date) || timePart(text.substr(10)) < 0) {
        return std::nullopt;
    }
    return date;
}

std::optional<std::string> isoDateAsShown(std::string_view text) {
    const std::optional<Date> date = parseIsoDate(text);
    if (!date) return std::nullopt;
    return formatDate(*date) + std::string(text.substr(10));
}

std::string isoDate(const Date& date) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buffer;
}

}  // namespace zelvo::localsql
