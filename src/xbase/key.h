// Index key bytes: how a value of a key expression becomes the K bytes a tag stores, ordered so
// that unsigned byte comparison gives FoxPro's order.
#pragma once

#include <cstdint>
#include <string>

#include "xbase/expression.h"
#include "xbase/field.h"

namespace zelvo::xbase {

enum class KeyKind {
    Character,  // text bytes padded with blanks
    Double,     // numbers and dates: 8-byte ordered double
    Integer,    // a bare I field: 4 bytes, value + 0x80000000
    Currency,   // a bare Y field: 8 bytes, value x 10000 with the sign bit flipped
    DateTime,   // a bare T field: 8-byte ordered double of day + seconds / 86400
    Logical     // 'T' or 'F'
};

// The key form of a tag: what the expression yields and how many bytes the tag stores.
struct KeyFormat {
    KeyKind kind = KeyKind::Character;
    int length = 0;         // K, NULL-indicator byte included
    bool nullable = false;  // keys carry a NULL-indicator byte (option 0x02)

    // Byte that trailing compression removes and that pads short values.
    char pad() const { return kind == KeyKind::Character ? ' ' : '\0'; }
    // Length of the key proper (without the NULL-indicator byte).
    int valueLength() const { return nullable ? length - 1 : length; }
};

// The key kind an expression of this type produces.
KeyKind keyKindOf(ExpressionType type);

// Number of key bytes a kind needs; for Character the expression's width.
int naturalKeyLength(KeyKind kind, int characterWidth);

// Converts a value into exactly format.length key bytes. Throws zelvo::Error when the value is
// NULL and the tag has no NULL keys, or when the value does not suit the kind.
std::string encodeKey(const Value& value, const KeyFormat& format);

// The same into `key`, reusing its buffer (a key per record of a long batch costs no allocation).
void encodeKey(const Value& value, const KeyFormat& format, std::string& key);

// The ordered byte forms, exposed for tests and for building keys by hand.
std::string orderedDouble(double value);                // 8 bytes
std::string orderedInteger(std::int32_t value);         // 4 bytes
std::string orderedCurrency(std::int64_t scaledValue);  // 8 bytes, value x 10000

// Shows key bytes for messages: printable text as is, the rest as hex.
std::string describeKey(const std::string& key);

}  // namespace zelvo::xbase
