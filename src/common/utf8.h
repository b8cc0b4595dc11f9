// UTF-8 encoding and decoding of single characters, shared by the code-page conversion and the
// readers of text files written by other programs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// Appends the UTF-8 form of `character` (at most U+10FFFF) to `out`.
void appendUtf8(std::string& out, char32_t character);

// Decodes the UTF-8 sequence at text[pos] and moves pos past it. nullopt, pos unchanged, when
// the bytes there are not a well-formed sequence: overlong forms, surrogates, values above
// U+10FFFF and sequences cut short by the end of the text included.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos);

}  // namespace zelvo
