// Text and number routines shared by the settings, connection, export and import code, and the
// one comparison of names (tables, fields, columns, files) without regard to case.
// All texts are Windows-1252 byte strings: one byte is one character.
#pragma once

#include <string>
#include <string_view>

namespace zelvo {

// True when `a` and `b` are equal once ASCII letters are folded to one case. Bytes above 127
// (accented Windows-1252 letters) must match exactly: the result never depends on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The substring of at most `count` characters starting at the 1-based position `start`.
// Empty when `start` lies beyond the end or `count` is not positive; a `start` below 1 counts
// as 1 (the count is not shortened for it).
std::string CopiaTexto(std::string_view text, int start, int count);

// The code (0-255) of the first byte of a Windows-1252 text; 0 for an empty text.
int CodigoAnsi(std::string_view text);

// `value` in fixed-point notation with `decimals` digits after a '.' (halves rounded away from
// zero, no leading blanks, a result of zero carries no sign), then '0' characters put in front
// until the text is at least `width` long. Never shortens: 1234567 at width 6 stays "1234567".
// A minus sign stays where the notation puts it and the zeros go before it: -5 at width 6 is
// "0000-5". `decimals` below 0 counts as 0 and above 18 as 18.
// Throws zelvo::Error for NaN or an infinite value, which no code may be built from.
std::string ZeroEsquerda(int width, int decimals, double value);

}  // namespace zelvo
