/*
 * Turns server values into text, and decimal text back into scaled integers. formatDecimal and
 * parseDecimal mirror each other and use integer arithmetic only, so nothing is rounded:
 * "-1234.50" at scale 2 is units -123450 both ways. toText chooses the form by the type the
 * variant holds and leaves decimals to formatDecimal.
 */
#include "server/value.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace zelvo::server {

namespace {

// Indexed by exponent, 0 to 18, which covers the largest scale allowed.
constexpr std::uint64_t kPow10[] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL,
                                    1000000000000000000ULL};

}  // namespace

std::string formatDecimal(const Decimal& value) {
    // Magnitude as unsigned so that the most negative int64 has no overflow.
    std::uint64_t magnitude = value.units < 0 ? 0 - static_cast<std::uint64_t>(value.units)
                                              : static_cast<std::uint64_t>(value.units);
    std::string digits = std::to_string(magnitude);
    const auto scale = static_cast<std::size_t>(value.scale);
    // Pads with zeros so that one digit is left before the point: units 5 at scale 2 becomes
    // "005", then "0.05". The sign goes on last and so is not counted as a digit.
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
    if (value.units < 0) digits.insert(0, 1, '-');
    return digits;
}

std::optional<Decimal> parseDecimal(std::string_view text, int precision, int scale) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool negative = false;
    // Takes one sign only; a second sign, or a blank after the first, fails the digit check below.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::string_view whole = text;
    std::string_view fraction;
    if (auto point = text.find('.'); point != std::string_view::npos) {
        whole = text.substr(0, point);
        fraction = text.substr(point + 1);
    }
    // Refuses an empty text, a lone sign and a lone point, while "5." and ".5" pass.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    auto allDigits = [](std::string_view s) {
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    if (!allDigits(whole) || !allDigits(fraction)) return std::nullopt;

    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    const auto fractionDigits = static_cast<std::size_t>(scale);
    if (fraction.size() > fractionDigits) {
        // At scale 2, "1.500" is cut to "1.50" but "1.505" is refused.
        if (fraction.substr(fractionDigits).find_first_not_of('0') != std::string_view::npos)
            return std::nullopt;  // would lose digits
        fraction = fraction.substr(0, fractionDigits);
    }
    // Leading zeros are gone by now and do not count. With precision 5 and scale 2, "0999.99"
    // passes and "1000" does not.
    if (static_cast<int>(whole.size()) > precision - scale) return std::nullopt;

    // At most 18 digits in all, so the magnitude fits an int64.
    std::uint64_t units = 0;
    for (char c : whole) units = units * 10 + static_cast<std::uint64_t>(c - '0');
    for (char c : fraction) units = units * 10 + static_cast<std::uint64_t>(c - '0');
    // Makes up for fraction digits the text left out: "12.5" at scale 2 gives 125, times 10 is
    // 1250.
    units *= kPow10[fractionDigits - fraction.size()];
    auto signedUnits = static_cast<std::int64_t>(units);
    return Decimal{negative ? -signedUnits : signedUnits, scale};
}

std::string toText(const Value& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(const Decimal& d) const { return formatDecimal(d); }
        std::string operator()(const zelvo::Date& d) const { return zelvo::formatDate(d); }
        std::string operator()(double d) const {
            char buffer[64];
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, whatever the locale. It adds no terminator, so the end comes from
            // result.ptr.
            auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
            return std::string(buffer, result.ptr);
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace zelvo::server
