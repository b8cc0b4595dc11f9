#include "common/scrambler.h"

#include <cstddef>

#include "common/build_settings.h"
#include "common/text.h"

namespace zelvo {

namespace {

constexpr std::string_view kKey = build::kScrambleKey;
static_assert(kKey.size() == 50, "the scramble key must hold 50 letters");

// Code of the key letter for the character at 0-based index i: position 1 for the first
// character, then 2..50 round and round.
int keyCode(std::size_t i) {
    const std::size_t position = i == 0 ? 1 : 2 + (i - 1) % (kKey.size() - 1);
    return CodigoAnsi(CopiaTexto(kKey, static_cast<int>(position), 1));
}

}  // namespace

std::string CifraSenha(std::string_view plain) {
    std::string scrambled(plain.size(), '\0');
    for (std::size_t i = 0; i < plain.size(); ++i) {
        int s = CodigoAnsi(plain.substr(i, 1)) + keyCode(i);
        if (s > 255) s -= 256;
        scrambled[i] = static_cast<char>(s);
    }
    return scrambled;
}

std::string DecifraSenha(std::string_view scrambled) {
    std::string plain(scrambled.size(), '\0');
    for (std::size_t i = 0; i < scrambled.size(); ++i) {
        int d = CodigoAnsi(scrambled.substr(i, 1)) - keyCode(i);
        if (d < 0) d += 256;
        plain[i] = static_cast<char>(d);
    }
    return plain;
}

}  // namespace zelvo
