#include "common/dates.h"

#include <array>
#include <cassert>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace zelvo {

namespace {

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Reads an unsigned run of 1..maxDigits digits at text[pos]; -1 when there is none.
int readNumber(std::string_view text, std::size_t& pos, std::size_t minDigits,
               std::size_t maxDigits) {
    const std::size_t start = pos;
    int value = 0;
    while (pos < text.size() && pos - start < maxDigits &&
           std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return pos - start < minDigits ? -1 : value;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool isValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

bool isValidDate(const Date& date) {
    return isValidDate(date.year, date.month, date.day);
}

static std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

Date today() {
    const std::tm local = localNow();
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string nowText() {
    const std::tm local = localNow();
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", &local);
    return text;
}

std::string formatDate(const Date& date) {
    assert(isValidDate(date));
    if (!isValidDate(date)) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", date.day, date.month, date.year);
        return buffer;
    }
    // Written digit by digit: an import writes out a date for every date field of every row.
    const auto digit = [](int n) { return static_cast<char>('0' + n % 10); };
    const char text[10] = {digit(date.day / 10),    digit(date.day),         '/',
                           digit(date.month / 10),  digit(date.month),       '/',
                           digit(date.year / 1000), digit(date.year / 100),  digit(date.year / 10),
                           digit(date.year)};
    return std::string(text, sizeof text);
}

std::optional<Date> parseDate(std::string_view text) {
    text = trimBlanks(text);
    std::size_t pos = 0;
    const int day = readNumber(text, pos, 1, 2);
    if (day < 0 || pos >= text.size() || text[pos++] != '/') return std::nullopt;
    const int month = readNumber(text, pos, 1, 2);
    if (month < 0 || pos >= text.size() || text[pos++] != '/') return std::nullopt;
    const int year = readNumber(text, pos, 4, 4);
    if (year < 0 || pos != text.size() || !isValidDate(year, month, day)) return std::nullopt;
    return Date{year, month, day};
}

std::string formatDtos(const Date& date) {
    assert(isValidDate(date));
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", date.year, date.month, date.day);
    return buffer;
}

std::optional<Date> parseDtos(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    std::size_t pos = 0;
    const int year = readNumber(text, pos, 4, 4);
    const int month = readNumber(text, pos, 2, 2);
    const int day = readNumber(text, pos, 2, 2);
    if (year < 0 || month < 0 || day < 0 || !isValidDate(year, month, day)) return std::nullopt;
    return Date{year, month, day};
}

std::int32_t toJulianDay(const Date& date) {
    // Days from 1970-01-01 in the civil calendar, then shifted to the Julian day of that date.
    const std::chrono::year_month_day ymd{std::chrono::year{date.year},
                                          std::chrono::month{static_cast<unsigned>(date.month)},
                                          std::chrono::day{static_cast<unsigned>(date.day)}};
    const auto days = std::chrono::sys_days{ymd}.time_since_epoch().count();
    return static_cast<std::int32_t>(days + 2440588);
}

Date fromJulianDay(std::int32_t julianDay) {
    const std::chrono::sys_days days{std::chrono::days{julianDay - 2440588}};
    const std::chrono::year_month_day ymd{days};
    return Date{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

Date addDays(const Date& date, int days) {
    return fromJulianDay(toJulianDay(date) + days);
}

int weekday(const Date& date) {
    // Julian day 0 was a Monday, so (JD + 1) % 7 counts from Sunday = 0.
    return static_cast<int>((toJulianDay(date) + 1) % 7) + 1;
}

std::string_view weekdayAbbreviation(int weekday) {
    static constexpr std::array<std::string_view, 7> kNames = {"Dom", "Seg", "Ter",     "Qua",
                                                               "Qui", "Sex", "S\u00e1b"};
    assert(weekday >= 1 && weekday <= 7);
    return kNames[static_cast<std::size_t>(weekday - 1)];
}

}  // namespace zelvo
