// A field of a DBF table as its descriptor declares it, and a decoded field value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::xbase {

struct FieldDescriptor {
    std::string name;        // upper case, as stored (at most 10 characters)
    char type = 'C';         // C N F D L M I B Y T G P V Q W, '0' for _NullFlags
    std::uint32_t offset = 0;  // byte offset inside the record (deletion flag is byte 0)
    std::uint8_t length = 0;
    std::uint8_t decimals = 0;
    std::uint8_t flags = 0;  // 0x01 system, 0x02 nullable, 0x04 binary, 0x08 autoincrement
    int nullBit = -1;        // bit in _NullFlags, -1 when the field is not nullable
    int varLengthBit = -1;   // bit in _NullFlags for V/Q fields, else -1
    // A table of a database container: the field's name there, which expressions may use
    // (it may be longer than the 10 characters of `name`); empty when unknown.
    std::string longName;
};

// A field's value as expressions, keys and readers see it.
struct Value {
    enum class Kind { Null, Character, Number, Date, Logical, DateTime };

    Kind kind = Kind::Null;
    std::string text;          // Character: the stored bytes (Windows-1252), padding kept
    double number = 0;         // Number (N, F, I, B, Y)
    std::int32_t julianDay = 0;  // Date and DateTime; 0 = blank date
    std::int32_t millis = 0;     // DateTime: milliseconds since midnight
    bool logical = false;      // Logical
};

// Read access to one record, for expression evaluation (filters, index keys).
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // Position of the field, matched without regard to case; -1 when absent.
    virtual int fieldIndex(std::string_view name) const = 0;
    virtual const FieldDescriptor& field(int index) const = 0;
    virtual Value value(int index) const = 0;
    virtual bool deleted() const = 0;
    virtual std::uint32_t recordNumber() const = 0;
};

}  // namespace zelvo::xbase
