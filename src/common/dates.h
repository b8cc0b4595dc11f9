// Calendar dates as the program shows and stores them: dd/MM/yyyy on screen and in SQL
// literals, yyyyMMdd inside DBF date fields, Julian day numbers in DBF date-time fields.
// Proleptic Gregorian calendar throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

struct Date {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

// True for a real calendar date of the years 1 to 9999.
bool isValidDate(int year, int month, int day);
bool isValidDate(const Date& date);

// Today's date on the local clock.
Date today();

// The local date and time to the minute, "dd/mm/yyyy hh:mm": how the run logs stamp a run.
std::string nowText();

// "dd/MM/yyyy", for example "07/03/2013". REQUIRES: a valid date.
std::string formatDate(const Date& date);

// A date typed as day/month/year: one or two digits for day and month, four for the year,
// blanks around the text allowed ("7/3/2013", "07/03/2013"). nullopt for anything else,
// an impossible date (31/04/2013) or an empty or blank date ("  /  /    ").
std::optional<Date> parseDate(std::string_view text);

// "yyyyMMdd", the form of DBF date fields. REQUIRES: a valid date.
std::string formatDtos(const Date& date);

// Reads "yyyyMMdd"; nullopt when it is not eight digits forming a valid date (the blank date
// of a DBF field, eight spaces, included).
std::optional<Date> parseDtos(std::string_view text);

// Julian day number (the day count used by DBF date-time fields: 2451545 is 01/01/2000).
std::int32_t toJulianDay(const Date& date);
// REQUIRES: a day number of the years 1 to 9999 (1721426 to 5373484).
Date fromJulianDay(std::int32_t julianDay);

// The date `days` days later (earlier when negative).
Date addDays(const Date& date, int days);

// Day of the week, 1 = Sunday ... 7 = Saturday.
int weekday(const Date& date);

// Abbreviated name of a weekday (1 = Sunday ... 7 = Saturday), as the main window's status bar
// shows it: "Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sáb". The texts are UTF-8 (for the
// windows); convert with cp1252.h where Windows-1252 is needed.
// REQUIRES: 1 <= weekday <= 7.
std::string_view weekdayAbbreviation(int weekday);

}  // namespace zelvo
