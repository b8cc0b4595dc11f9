#include "common/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "common/error.h"
#include "common/translation.h"

namespace zelvo {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    auto fold = [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    return std::ranges::equal(a, b, [&](char x, char y) { return fold(x) == fold(y); });
}

std::string CopiaTexto(std::string_view text, int start, int count) {
    if (count <= 0) return {};
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (from >= text.size()) return {};
    return std::string(text.substr(from, static_cast<std::size_t>(count)));
}

int CodigoAnsi(std::string_view text) {
    return text.empty() ? 0 : static_cast<unsigned char>(text.front());
}

namespace {

// Adds one unit in the last place of a string of decimal digits (and at most one '.').
void incrementDigits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it == '.') continue;
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::string ZeroEsquerda(int width, int decimals, double value) {
    if (!std::isfinite(value)) {
        throw Error(translate("common",
                              "Cannot build a zero-padded number from a value that is not a "
                              "finite number."));
    }
    decimals = std::clamp(decimals, 0, 18);

    // The exact decimal expansion of the double (a double has at most 1074 fractional digits
    // and 309 integer digits), so rounding works on the true value, not on a rounded print.
    std::array<char, 1500> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                         std::fabs(value), std::chars_format::fixed, 1074);
    if (ec != std::errc()) throw Error(translate("common", "Cannot format the number for a zero-padded code."));
    const std::string_view exact(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

    const std::size_t point = exact.find('.');
    std::string digits(exact.substr(0, point + 1 + static_cast<std::size_t>(decimals)));
    if (decimals == 0) digits.pop_back();  // the '.'
    if (exact[point + 1 + static_cast<std::size_t>(decimals)] >= '5') incrementDigits(digits);

    const bool zero =
        std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
    std::string result = (value < 0 && !zero) ? "-" + digits : digits;
    if (width > 0 && result.size() < static_cast<std::size_t>(width)) {
        result.insert(0, static_cast<std::size_t>(width) - result.size(), '0');
    }
    return result;
}

}  // namespace zelvo
