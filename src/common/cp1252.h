// Windows-1252 text, the code page of the local tables, the configuration file and the server
// connection, and its conversion to and from UTF-8 for the windows and the command line.
//
// Every one of the 256 bytes has a character: the five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control characters of the same number, so a
// byte string survives a trip through UTF-8 and back unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The Unicode character of a Windows-1252 byte.
char32_t cp1252ToUnicode(unsigned char byte);

// The Windows-1252 byte of a Unicode character; nullopt when the code page has none.
std::optional<unsigned char> unicodeToCp1252(char32_t character);

// Windows-1252 bytes to UTF-8. Never fails.
std::string cp1252ToUtf8(std::string_view cp1252);

// UTF-8 to Windows-1252 bytes. Throws zelvo::Error naming the character and its position when
// the text is not valid UTF-8 or holds a character the code page cannot store.
std::string utf8ToCp1252(std::string_view utf8);

// As utf8ToCp1252, but nullopt instead of an error.
std::optional<std::string> tryUtf8ToCp1252(std::string_view utf8);

}  // namespace zelvo
