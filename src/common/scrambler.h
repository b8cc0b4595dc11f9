// The scrambler of the server passwords kept in the configuration file. It hides a password
// from a casual look at the file; it is not encryption.
//
// Both directions work byte by byte on Windows-1252 text against a key of 50 ASCII letters
// (the build setting ZELVO_SCRAMBLE_KEY). The key positions run 1, 2, ..., 50, then 2, ..., 50
// again and so on: the first key letter is used only for the first character.
// Scrambling adds the key letter's code modulo 256; unscrambling subtracts it. Every byte
// 0-255 comes back, the euro sign and the rest of 0x80-0x9F included.
#pragma once

#include <string>
#include <string_view>

namespace zelvo {

// Scrambled text of a plain Windows-1252 password; same length.
std::string CifraSenha(std::string_view plain);

// Plain Windows-1252 password of a scrambled text; same length. A text the scrambler did not
// produce gives some other text of the same length (the server then refuses the log-on).
std::string DecifraSenha(std::string_view scrambled);

}  // namespace zelvo
