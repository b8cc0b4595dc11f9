#include "xbase/field_codec.h"

#include <charconv>
#include <cstdio>

#include "common/translation.h"

namespace zelvo::xbase {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads 1..maxDigits digits at `pos`; returns the count read.
int readNumber(std::string_view s, std::size_t& pos, int maxDigits, int& value) {
    int n = 0;
    value = 0;
    while (pos < s.size() && n < maxDigits && isDigit(s[pos])) {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++n;
    }
    return n;
}

// Parses " hh:mm[:ss]" at `pos` into milliseconds; true when the rest of the text is such a
// time (or empty).
bool readTime(std::string_view s, std::size_t pos, std::int32_t& millis, bool& present) {
    present = false;
    millis = 0;
    if (pos == s.size()) return true;
    if (s[pos] != ' ' && s[pos] != 'T') return false;
    ++pos;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    int h = 0, m = 0, sec = 0;
    if (readNumber(s, pos, 2, h) == 0 || pos >= s.size() || s[pos] != ':') return false;
    ++pos;
    if (readNumber(s, pos, 2, m) != 2) return false;
    if (pos < s.size()) {
        if (s[pos] != ':') return false;
        ++pos;
        if (readNumber(s, pos, 2, sec) != 2) return false;
        // Fractions of a second, as some servers print them.
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            int frac = 0, fd = readNumber(s, pos, 3, frac);
            if (fd == 0) return false;
            while (fd++ < 3) frac *= 10;
            while (pos < s.size() && isDigit(s[pos])) ++pos;
            millis = frac;
        }
    }
    if (pos != s.size() || h > 23 || m > 59 || sec > 59) return false;
    millis += ((h * 60 + m) * 60 + sec) * 1000;
    present = true;
    return true;
}

bool readDatePart(std::string_view s, std::size_t& pos, Date& out) {
    int a = 0, b = 0, c = 0;
    std::size_t start = pos;
    int na = readNumber(s, pos, 4, a);
    if (na == 4 && pos < s.size() && s[pos] == '-') {  // yyyy-MM-dd
        ++pos;
        if (readNumber(s, pos, 2, b) != 2 || pos >= s.size() || s[pos] != '-') return false;
        ++pos;
        if (readNumber(s, pos, 2, c) != 2) return false;
        out = Date{a, b, c};
        return isValidDate(out);
    }
    pos = start;
    na = readNumber(s, pos, 2, a);  // dd/MM/yyyy
    if (na == 0 || pos >= s.size() || s[pos] != '/') return false;
    ++pos;
    if (readNumber(s, pos, 2, b) == 0 || pos >= s.size() || s[pos] != '/') return false;
    ++pos;
    if (readNumber(s, pos, 4, c) != 4) return false;
    out = Date{c, b, a};
    return isValidDate(out);
}

}  // namespace

bool plausibleJulianDay(std::int32_t julianDay) {
    return julianDay >= 1721426 && julianDay <= 5373484;
}

std::string formatDateTime(Date date, std::int32_t millis) {
    std::int32_t seconds = (millis + 500) / 1000;
    if (seconds >= 86400) {  // rounding reached midnight
        seconds -= 86400;
        date = addDays(date, 1);
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return formatDate(date) + buf;
}

bool parseDateText(std::string_view text, std::optional<Date>& out, std::string& why) {
    std::string_view s = trimBlanks(text);
    out.reset();
    if (s.empty()) return true;
    std::size_t pos = 0;
    Date d;
    std::int32_t millis = 0;
    bool hasTime = false;
    if (!readDatePart(s, pos, d) || !readTime(s, pos, millis, hasTime)) {
        why = fill(translate("xbase", "'%1' is not a date (write it as dd/MM/yyyy)"), {text});
        return false;
    }
    if (hasTime && millis != 0) {
        why = fill(translate("xbase", "'%1' has a time of day, which a date field cannot hold"),
                   {text});
        return false;
    }
    out = d;
    return true;
}

bool parseDateTimeText(std::string_view text, std::optional<Date>& date, std::int32_t& millis,
                       std::string& why) {
    std::string_view s = trimBlanks(text);
    date.reset();
    millis = 0;
    if (s.empty()) return true;
    std::size_t pos = 0;
    Date d;
    bool hasTime = false;
    if (!readDatePart(s, pos, d) || !readTime(s, pos, millis, hasTime)) {
        why = fill(translate("xbase", "'%1' is not a date and time (write it as dd/MM/yyyy "
                                      "hh:mm:ss)"),
                   {text});
        return false;
    }
    date = d;
    return true;
}

bool parseDecimalText(std::string_view text, DecimalText& out, std::string& why) {
    std::string_view s = trimBlanks(text);
    out = DecimalText{};
    std::size_t pos = 0;
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) {
        out.negative = s[pos] == '-';
        ++pos;
    }
    std::string digits;
    int fractionDigits = 0;
    bool point = false, any = false;
    for (; pos < s.size(); ++pos) {
        char c = s[pos];
        if (isDigit(c)) {
            any = true;
            // Leading zeros are dropped; after the point they still count towards the scale.
            if (!(digits.empty() && c == '0')) digits.push_back(c);
            if (point) ++fractionDigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) {
        why = fill(translate("xbase", "'%1' is not a number"), {text});
        return false;
    }
    int exponent = 0;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        ++pos;
        bool neg = false;
        if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) neg = s[pos++] == '-';
        int e = 0, n = 0;
        while (pos < s.size() && isDigit(s[pos]) && n < 4) {
            e = e * 10 + (s[pos++] - '0');
            ++n;
        }
        if (n == 0) {
            why = fill(translate("xbase", "'%1' is not a number"), {text});
            return false;
        }
        exponent = neg ? -e : e;
    }
    if (pos != s.size()) {
        why = fill(translate("xbase", "'%1' is not a number (use a point before the decimals)"),
                   {text});
        return false;
    }
    out.digits = digits;
    out.exponent = exponent - fractionDigits;
    if (out.digits.empty()) out.negative = false;
    return true;
}

namespace {

// digits x 10^exponent rounded half away from zero to an integer count of 10^-decimals.
std::string roundedScaledDigits(const DecimalText& value, int decimals) {
    std::string digits = value.digits;
    int shift = value.exponent + decimals;
    if (digits.empty()) return "";
    if (shift >= 0) {
        if (shift > 400) shift = 400;  // absurd magnitudes fail the width check anyway
        digits.append(static_cast<std::size_t>(shift), '0');
        return digits;
    }
    std::size_t drop = static_cast<std::size_t>(-shift);
    if (drop > digits.size()) return "";  // rounds to zero (first dropped digit is an implied 0)
    char firstDropped = digits[digits.size() - drop];
    digits.resize(digits.size() - drop);
    if (firstDropped >= '5') {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i];
    }
    std::size_t nz = digits.find_first_not_of('0');
    return nz == std::string::npos ? "" : digits.substr(nz);
}

}  // namespace

bool formatNumericField(const DecimalText& value, int width, int decimals, std::string& out) {
    std::string m = roundedScaledDigits(value, decimals);
    bool negative = value.negative && !m.empty();
    if (m.size() < static_cast<std::size_t>(decimals) + 1) {
        m.insert(m.begin(), static_cast<std::size_t>(decimals) + 1 - m.size(), '0');
    }
    std::string text = negative ? "-" : "";
    text += m.substr(0, m.size() - decimals);
    if (decimals > 0) text += "." + m.substr(m.size() - decimals);
    if (text.size() > static_cast<std::size_t>(width)) return false;
    out.assign(static_cast<std::size_t>(width) - text.size(), ' ');
    out += text;
    return true;
}

bool scaledInteger(const DecimalText& value, int decimals, std::int64_t& out) {
    std::string m = roundedScaledDigits(value, decimals);
    if (m.empty()) {
        out = 0;
        return true;
    }
    if (m.size() > 19) return false;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(m.data(), m.data() + m.size(), v);
    if (ec != std::errc() || p != m.data() + m.size()) return false;
    const std::uint64_t limit = value.negative ? std::uint64_t(INT64_MAX) + 1 : INT64_MAX;
    if (v > limit) return false;
    out = value.negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
}

std::string_view trimRightBlanks(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

std::string_view trimBlanks(std::string_view text) {
    text = trimRightBlanks(text);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
    return text;
}

std::string shortestNumberText(double value) {
    if (value == 0) return "0";  // also for negative zero
    char buf[400];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) {
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        return std::string(buf, r.ptr);
    }
    return std::string(buf, p);
}

}  // namespace zelvo::xbase
