#include "common/cp1252.h"

#include <array>
#include <cstdio>

#include "common/error.h"
#include "common/translation.h"
#include "common/utf8.h"

namespace zelvo {

namespace {

// 0x80-0x9F; every other byte is the Unicode character of the same number.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

struct Conversion {
    std::string text;
    std::string problem;  // empty on success
};

Conversion convert(std::string_view utf8) {
    Conversion result;
    result.text.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        const auto c = decodeUtf8(utf8, pos);
        if (!c) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(utf8[start])));
            result.problem =
                fill(translate("common", "the text is not valid UTF-8 (byte %1 at position %2)"),
                     {byte, std::to_string(start + 1)});
            return result;
        }
        const auto byte = unicodeToCp1252(*c);
        if (!byte) {
            char character[16];
            std::snprintf(character, sizeof character, "U+%04X", static_cast<unsigned>(*c));
            result.problem = fill(translate("common", "the character %1 at position %2 cannot be "
                                                      "stored in Windows-1252 text"),
                                  {character, std::to_string(start + 1)});
            return result;
        }
        result.text += static_cast<char>(*byte);
    }
    return result;
}

}  // namespace

char32_t cp1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

std::optional<unsigned char> unicodeToCp1252(char32_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
        return static_cast<unsigned char>(character);
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == character) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::string cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size() + cp1252.size() / 4);
    for (const char ch : cp1252) appendUtf8(out, cp1252ToUnicode(static_cast<unsigned char>(ch)));
    return out;
}

std::string utf8ToCp1252(std::string_view utf8) {
    Conversion result = convert(utf8);
    if (!result.problem.empty()) {
        throw Error(fill(translate("common", "Cannot convert the text to Windows-1252: %1. Remove "
                                             "or replace that character and try again."),
                         {result.problem}));
    }
    return std::move(result.text);
}

std::optional<std::string> tryUtf8ToCp1252(std::string_view utf8) {
    Conversion result = convert(utf8);
    if (!result.problem.empty()) return std::nullopt;
    return std::move(result.text);
}

}  // namespace zelvo
