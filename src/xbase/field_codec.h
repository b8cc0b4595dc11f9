// Conversions between field bytes, dates, numbers and the text forms the engine reads and
// writes. Kept apart from the record so they can be tested on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/dates.h"

namespace zelvo::xbase {

using zelvo::Date;

// True when a date-time field's day number is one of the years 1 to 9999.
bool plausibleJulianDay(std::int32_t julianDay);

// "dd/MM/yyyy hh:mm:ss"; milliseconds are rounded to the nearest second.
// REQUIRES: a valid date.
std::string formatDateTime(Date date, std::int32_t millis);

// Dates as text: "dd/MM/yyyy" (day and month may have one digit) or "yyyy-MM-dd", each
// optionally followed by a time of 00:00:00. Blank text is the blank date (none).
// Returns false with `why` set when the text is not such a date.
bool parseDateText(std::string_view text, std::optional<Date>& out, std::string& why);
// Date-times: a date as above optionally followed by " hh:mm" or " hh:mm:ss".
bool parseDateTimeText(std::string_view text, std::optional<Date>& date, std::int32_t& millis,
                       std::string& why);

// A decimal number held as text, split into sign, digits and the position of the point, so
// that writing it into a numeric field never passes through binary floating point.
struct DecimalText {
    bool negative = false;
    std::string digits;  // no leading zeros, "" for zero
    int exponent = 0;    // value = digits x 10^exponent
};
// Accepts an optional sign, digits with an optional '.' and an optional exponent (e.g. "1e-3").
// Blank text is not a number here (callers decide what blank means).
bool parseDecimalText(std::string_view text, DecimalText& out, std::string& why);
// The number rounded half away from zero to `decimals` places and written the way FoxPro
// writes numeric fields: right-aligned in `width`, '.' before the decimals. Returns false
// when it does not fit the width.
bool formatNumericField(const DecimalText& value, int width, int decimals, std::string& out);
// The value scaled by 10^decimals and rounded half away from zero, as a 64-bit integer;
// false when it does not fit.
bool scaledInteger(const DecimalText& value, int decimals, std::int64_t& out);

// Trims blanks (spaces, and the NUL bytes some writers pad with) on both sides or the right.
std::string_view trimBlanks(std::string_view text);
std::string_view trimRightBlanks(std::string_view text);

// The shortest text that reads back as exactly this double ("1.5", "0.1", "-3").
std::string shortestNumberText(double value);

}  // namespace zelvo::xbase
