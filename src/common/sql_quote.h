// The one way a value is written into an SQL text: as a string literal between single quotes,
// every inner single quote doubled. Used for local SQL over the data folder and for the server,
// so that no text from a record, a field of a dialog or the configuration can change what a
// statement does.
#pragma once

#include <string>
#include <string_view>

namespace zelvo {

// Returns `value` as an SQL string literal: 'O''Brien' for O'Brien, '' for an empty text.
// Bytes are kept as they are (Windows-1252 stays Windows-1252).
// Throws zelvo::Error when the value holds a NUL byte: SQL texts end at the first NUL, so such a
// value cannot be written into one safely.
std::string quoteSqlString(std::string_view value);

// Returns `name` (a table or column name) as an SQL quoted identifier: "CODIGO_CLI", every
// inner double quote doubled. A quoted name is matched with its case, so pass upper case for
// names created unquoted.
std::string quoteSqlName(std::string_view name);

}  // namespace zelvo
