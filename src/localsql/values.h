// Text forms of SQL values shared by the query results and cast(x as sql_char).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/dates.h"

namespace zelvo::localsql {

// A real as the program shows numbers: '.' as decimal point, up to 15 significant digits, whole
// values without ".0" (100, 12.5, -0.25).
std::string formatReal(double value);

// "yyyy-mm-dd" -> "dd/mm/yyyy" and "yyyy-mm-dd hh:mm:ss" -> "dd/mm/yyyy hh:mm:ss" for a real
// date; nullopt for any other text.
std::optional<std::string> isoDateAsShown(std::string_view text);

// Reads "yyyy-mm-dd" (a date-time's time part is ignored); nullopt for anything else.
std::optional<Date> parseIsoDate(std::string_view text);

// "yyyy-mm-dd". REQUIRES: a valid date.
std::string isoDate(const Date& date);

}  // namespace zelvo::localsql
