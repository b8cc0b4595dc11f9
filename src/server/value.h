// Values as they travel between the program and the server. Numbers with decimals stay exact
// (a scaled integer, never a double) and every value reads as text the same way everywhere:
//   NULL     ""                      (so max() over no rows reads as empty text)
//   text     as stored; CHAR columns arrive with their trailing blanks removed, so a CHAR(1)
//            holding one blank reads as "" (Firebird compares CHAR with blank padding, so a
//            filter ST_SINC = ' ' still finds it)
//   decimal  "-1234.50": '.' as separator, always `scale` digits after it
//   integer  "42"
//   date     "dd/MM/yyyy"
// Text is Windows-1252 bytes, the connection character set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/dates.h"

namespace zelvo::server {

// units / 10^scale, 0 <= scale <= 18.
struct Decimal {
    std::int64_t units = 0;
    int scale = 0;
    friend bool operator==(const Decimal&, const Decimal&) = default;
};

using Value = std::variant<std::monostate, std::string, std::int64_t, Decimal, zelvo::Date, double>;

inline bool isNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

// The text a value reads as (see above).
std::string toText(const Value& value);

std::string formatDecimal(const Decimal& value);

// Reads a decimal text exactly into `scale` digits after the point: blanks around it allowed,
// optional sign, '.' as separator, digits after the point beyond `scale` only when they are
// zeros, at most `precision` - `scale` digits before it. nullopt for anything else, including an
// empty or blank text (callers decide what empty means).
// REQUIRES: 0 <= scale <= precision <= 18.
std::optional<Decimal> parseDecimal(std::string_view text, int precision, int scale);

// The most digits a server exact number holds.
inline constexpr int kMaxPrecision = 18;

}  // namespace zelvo::server
