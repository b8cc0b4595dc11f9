/*
 * Turns the value of a key expression into index key bytes that sort correctly when compared as
 * unsigned bytes. encodeKey deals with NULL and the indicator byte and leaves the rest to
 * valueBytes, which checks that the value suits the tag's key kind and calls the matching ordered
 * form. A value that does not fit throws instead of giving a wrong key, except that text is cut to
 * the width. The functions share no state; the KeyFormat passed in decides kind and width.
 */
#include "xbase/key.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/translation.h"

namespace zelvo::xbase {

KeyKind keyKindOf(ExpressionType type) {
    switch (type) {
        case ExpressionType::Character:
            return KeyKind::Character;
        case ExpressionType::Number:
        // Dates are indexed by their day number, so they share the form of numbers.
        case ExpressionType::Date:
            return KeyKind::Double;
        case ExpressionType::Integer:
            return KeyKind::Integer;
        case ExpressionType::Currency:
            return KeyKind::Currency;
        case ExpressionType::DateTime:
            return KeyKind::DateTime;
        case ExpressionType::Logical:
            return KeyKind::Logical;
    }
    return KeyKind::Character;
}

// The NULL-indicator byte is not counted: a nullable tag of numbers needs 8 bytes here but a
// format.length of 9.
int naturalKeyLength(KeyKind kind, int characterWidth) {
    switch (kind) {
        case KeyKind::Character:
            return characterWidth;
        case KeyKind::Integer:
            return 4;
        case KeyKind::Logical:
            return 1;
        case KeyKind::Double:
        case KeyKind::Currency:
        case KeyKind::DateTime:
            return 8;
    }
    return characterWidth;
}

// Setting the sign bit puts positive numbers above negative ones, and inverting all bits of a
// negative makes larger magnitudes sort lower. 1.0 goes from 3FF0... to BFF0..., -1.0 becomes
// 400FFF... and -2.0 becomes 3FFFFF..., which gives the order -2, -1, 1.
std::string orderedDouble(double value) {
    if (value == 0) value = 0;  // -0.0 sorts as +0.0
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits >> 63) != 0) {
        bits = ~bits;
    } else {
        bits |= std::uint64_t{1} << 63;
    }
    std::string out(8, '\0');
    // Highest byte first, whatever the machine's own byte order, because comparison starts at the
    // first byte.
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
    return out;
}

std::string orderedInteger(std::int32_t value) {
    // Flipping the sign bit moves negatives below zero in unsigned order: -1 becomes 7FFFFFFF, 0
    // becomes 80000000 and 1 becomes 80000001.
    auto bits = static_cast<std::uint32_t>(value) ^ 0x80000000u;
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (24 - 8 * i));
    return out;
}

std::string orderedCurrency(std::int64_t scaledValue) {
    // An amount of 1.50 arrives as 15000 and is stored as 80 00 00 00 00 00 3A 98.
    auto bits = static_cast<std::uint64_t>(scaledValue) ^ (std::uint64_t{1} << 63);
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
    return out;
}

namespace {

[[noreturn]] void unsuitable(const Value& value, const char* wanted) {
    // Indexed by the numeric value of Value::Kind, so the order must follow that enum and a new
    // kind needs a name here.
    static const char* names[] = {"NULL",
                                  ZELVO_TRANSLATE_NOOP("xbase", "text"),
                                  ZELVO_TRANSLATE_NOOP("xbase", "number"),
                                  ZELVO_TRANSLATE_NOOP("xbase", "date"),
                                  ZELVO_TRANSLATE_NOOP("xbase", "logical"),
                                  ZELVO_TRANSLATE_NOOP("xbase", "datetime")};
    throw Error(fill(translate("xbase", "An index key needs %1 but the expression gave a %2."),
                     {translate("xbase", wanted),
                      translate("xbase", names[static_cast<int>(value.kind)])}));
}

std::string valueBytes(const Value& value, KeyKind kind, int length) {
    switch (kind) {
        case KeyKind::Character: {
            if (value.kind != Value::Kind::Character) unsuitable(value, ZELVO_TRANSLATE_NOOP("xbase", "a text"));
            // With length 5, ABCDEFG is cut to ABCDE and AB gets three blanks.
            std::string out = value.text.substr(0, static_cast<std::size_t>(length));
            out.resize(static_cast<std::size_t>(length), ' ');
            return out;
        }
        case KeyKind::Double:
            if (value.kind == Value::Kind::Number) {
                if (!std::isfinite(value.number)) {
                    throw Error(
                        translate("xbase", "An index key cannot hold a number that is not finite."));
                }
                return orderedDouble(value.number);
            }
            if (value.kind == Value::Kind::Date || value.kind == Value::Kind::DateTime) {
                // A datetime in a tag of this kind keeps its day only; the time is dropped.
                return orderedDouble(static_cast<double>(value.julianDay));
            }
            // No break is needed, since unsuitable never returns.
            unsuitable(value, ZELVO_TRANSLATE_NOOP("xbase", "a number or a date"));
        case KeyKind::Integer: {
            if (value.kind != Value::Kind::Number) unsuitable(value, ZELVO_TRANSLATE_NOOP("xbase", "a whole number"));
            double n = value.number;
            // NaN fails the first test and infinities the range test; the cast below is undefined
            // for values outside the range.
            if (n != std::trunc(n) || n < -2147483648.0 || n > 2147483647.0) {
                throw Error(fill(translate("xbase", "An integer index key cannot hold %1."),
                                 {std::to_string(n)}));
            }
            return orderedInteger(static_cast<std::int32_t>(n));
        }
        case KeyKind::Currency: {
            if (value.kind != Value::Kind::Number) unsuitable(value, ZELVO_TRANSLATE_NOOP("xbase", "a currency amount"));
            // Four decimals are kept: 12.34567 becomes 123457.
            double scaled = std::round(value.number * 10000.0);
            // Written as a negated comparison so that NaN is refused too. The limit lies just
            // under the largest 64-bit integer, which keeps the cast in range.
            if (!(std::fabs(scaled) < 9.2e18)) {
                throw Error(fill(translate("xbase", "A currency index key cannot hold %1."),
                                 {std::to_string(value.number)}));
            }
            return orderedCurrency(static_cast<std::int64_t>(scaled));
        }
        case KeyKind::DateTime: {
            if (value.kind != Value::Kind::DateTime && value.kind != Value::Kind::Date) {
                unsuitable(value, ZELVO_TRANSLATE_NOOP("xbase", "a datetime"));
            }
            if (value.julianDay == 0 && value.millis == 0) return orderedDouble(0);
            // Rounded to whole seconds, so times that differ by a few milliseconds can share a
            // key: 43200400 ms counts as 43200 s and adds 0.5 to the day.
            double seconds = std::round(static_cast<double>(value.millis) / 1000.0);
            return orderedDouble(static_cast<double>(value.julianDay) + seconds / 86400.0);
        }
        case KeyKind::Logical:
            if (value.kind != Value::Kind::Logical) unsuitable(value, ZELVO_TRANSLATE_NOOP("xbase", "a logical value"));
            return value.logical ? "T" : "F";
    }
    return std::string();
}

}  // namespace

std::string encodeKey(const Value& value, const KeyFormat& format) {
    if (value.kind == Value::Kind::Null) {
        if (!format.nullable) {
            throw Error(translate("xbase", "The key is NULL, but the tag keeps no NULL keys."));
        }
        // All zero bytes sort before any other key of the tag, as those begin with 0x80.
        return std::string(static_cast<std::size_t>(format.length), '\0');
    }
    std::string bytes = valueBytes(value, format.kind, format.valueLength());
    // The numeric forms have a fixed size whatever the format says, so a tag with an unfitting
    // length is caught here.
    if (static_cast<int>(bytes.size()) != format.valueLength()) {
        throw Error(fill(translate("xbase", "The key has %1 bytes but the tag holds %2."),
                         {std::to_string(bytes.size()), std::to_string(format.valueLength())}));
    }
    if (format.nullable) bytes.insert(bytes.begin(), static_cast<char>(0x80));
    return bytes;
}

// Text is built directly in the caller's buffer and everything else goes through the function
// above. Both ways must give identical bytes, or lookups would miss stored entries.
void encodeKey(const Value& value, const KeyFormat& format, std::string& key) {
    if (format.kind != KeyKind::Character || value.kind != Value::Kind::Character) {
        key = encodeKey(value, format);
        return;
    }
    // Text cut or padded with blanks to the key's width, as valueBytes does.
    const auto width = static_cast<std::size_t>(format.valueLength());
    key.clear();
    if (format.nullable) key.push_back(static_cast<char>(0x80));
    key.append(value.text, 0, std::min(width, value.text.size()));
    // Pads to the full length, indicator included: AB in a nullable tag of length 6 gives 80 41 42
    // 20 20 20.
    key.resize(static_cast<std::size_t>(format.length), ' ');
}

std::string describeKey(const std::string& key) {
    bool printable = true;
    for (char c : key) {
        auto u = static_cast<unsigned char>(c);
        // One control byte turns the whole key to hex, while bytes from 0x80 up count as printable
        // because accented letters lie there in single-byte code pages.
        if (u < 0x20 || u == 0x7F) printable = false;
    }
    if (printable) return "'" + key + "'";
    std::string out = "x'";
    char buffer[4];
    for (char c : key) {
        // Without the cast a byte such as E9 could be sign-extended and print as FFFFFFE9, cut
        // short by the buffer.
        std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned char>(c));
        out += buffer;
    }
    return out + "'";
}

}  // namespace zelvo::xbase
