// Reading and writing Firebird message buffers through their metadata (offsets, types,
// scales), the way the OO API lays them out. Internal to the server layer.
#pragma once

#include <firebird/Interface.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/firebird.h"
#include "server/value.h"

namespace zelvo::server::fb {

// One field of a message: its SQL type without the nullable bit, and where it lies.
struct FieldDesc {
    std::string name;   // column name (the alias when the query gives one)
    unsigned type = 0;  // SQL_TEXT, SQL_VARYING, SQL_LONG, ...
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charset = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

std::vector<FieldDesc> describe(Firebird::IMessageMetadata* meta);

// The value of a field in a message buffer. CHAR loses its trailing blanks. A BLOB or other
// type this program never reads raises an error naming `fieldName`.
Value readField(const unsigned char* message, const FieldDesc& field);
// The same into `into`; text lands in the room of a text `into` already holds.
void readField(const unsigned char* message, const FieldDesc& field, Value& into);

// Writes `value` into a field of a message buffer, converting exactly: text into CHAR/VARCHAR
// (refused when longer than the field), integers and decimals into exact numbers of the
// field's scale (refused when digits would be lost or the number does not fit), dates into
// DATE or TIMESTAMP. `what` and `number` name the value in an error ("parameter", 3); the
// name is only put together when there is an error.
void writeField(unsigned char* message, const FieldDesc& field, const Value& value,
                std::string_view what, std::size_t number = 0);

// A message described by the values it carries: text as VARCHAR of its length in WIN1252,
// integers as BIGINT, decimals as exact numbers of their scale, dates as DATE; NULL as a null
// VARCHAR. The server converts each to the type of the parameter it meets.
struct InputMessage {
    Ref<Firebird::IMessageMetadata> meta;
    std::vector<unsigned char> buffer;
};
InputMessage buildInput(std::span<const Value> values);

}  // namespace zelvo::server::fb
