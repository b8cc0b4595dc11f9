// Small pieces the harnesses share.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace zelvo::fuzz {

// Runs one step. A zelvo::Error is the engine refusing the input cleanly: it is swallowed and
// the step reports false. Anything else propagates, to be caught by the fuzzer or a test.
template <typename Step>
bool clean(Step&& step) {
    try {
        step();
        return true;
    } catch (const zelvo::Error&) {
        return false;
    }
}

// Text for a message about an input: bytes outside printable ASCII shown as \xNN, so that a NUL
// does not cut the message short.
inline std::string printable(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && u != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    return out;
}

}  // namespace zelvo::fuzz
