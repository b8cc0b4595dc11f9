#include "xbase/code_page.h"

#include <cstdio>

#include "common/cp1252.h"
#include "common/error.h"
#include "common/translation.h"
#include "common/utf8.h"

namespace zelvo::xbase {
namespace {

constexpr std::array<char32_t, 128> kCp850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0-B7
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8-CF
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0-D7
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8-DF
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0-E7
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8-EF
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0-F7
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

constexpr std::array<char32_t, 128> kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

std::array<char32_t, 128> windowsHigh() {
    std::array<char32_t, 128> high{};
    for (int b = 0; b < 128; ++b) high[std::size_t(b)] = cp1252ToUnicode(static_cast<unsigned char>(b + 128));
    return high;
}

// Case pairs of the Latin letters: ASCII, and the Latin-1 letters whose capitals lie 0x20 below
// them (but for the division and multiplication signs).
char32_t latinUpper(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}
char32_t latinLower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

}  // namespace

CodePage::CodePage(int number, const std::array<char32_t, 128>& high) : number_(number) {
    for (int b = 0; b < 256; ++b) unicode_[std::size_t(b)] = b < 128 ? char32_t(b) : high[std::size_t(b - 128)];
    fromWindows_.fill(-1);
    for (int b = 0; b < 256; ++b) {
        const char32_t u = unicode_[std::size_t(b)];
        const auto w = unicodeToCp1252(u);
        toWindows_[std::size_t(b)] = w ? std::int16_t(*w) : std::int16_t(-1);
        if (w) fromWindows_[*w] = std::int16_t(b);
    }
    for (int b = 0; b < 256; ++b) {
        const char32_t u = unicode_[std::size_t(b)];
        auto byteOf = [&](char32_t c) {
            auto found = fromUnicode(c);
            return found ? std::int16_t(*found) : std::int16_t(b);
        };
        upper_[std::size_t(b)] = byteOf(latinUpper(u));
        lower_[std::size_t(b)] = byteOf(latinLower(u));
    }
    if (number == 1252) {
        // s, oe, z with caron and y with diaeresis: FoxPro's pairing of these could not be
        // confirmed. A capital stays a capital under UPPER and a small letter small under LOWER.
        for (unsigned char small : {0x9A, 0x9C, 0x9E, 0xFF}) upper_[small] = -1;
        for (unsigned char capital : {0x8A, 0x8C, 0x8E, 0x9F}) lower_[capital] = -1;
    }
}

const CodePage& CodePage::windows1252() {
    static const CodePage page(1252, windowsHigh());
    return page;
}

const CodePage* CodePage::forMark(std::uint8_t mark) {
    static const CodePage dos850(850, kCp850);
    static const CodePage dos437(437, kCp437);
    switch (mark) {
        case 0x00:  // unmarked: the installation's own Windows-1252
        case 0x03:
            return &windows1252();
        case 0x02:
            return &dos850;
        case 0x01:
            return &dos437;
        default:
            return nullptr;
    }
}

char32_t CodePage::toUnicode(unsigned char byte) const {
    return unicode_[byte];
}

std::optional<unsigned char> CodePage::fromUnicode(char32_t character) const {
    if (character < 128) return static_cast<unsigned char>(character);
    for (int b = 128; b < 256; ++b) {
        if (unicode_[std::size_t(b)] == character) return static_cast<unsigned char>(b);
    }
    return std::nullopt;
}

std::optional<unsigned char> CodePage::upper(unsigned char byte) const {
    if (upper_[byte] < 0) return std::nullopt;
    return static_cast<unsigned char>(upper_[byte]);
}

std::optional<unsigned char> CodePage::lower(unsigned char byte) const {
    if (lower_[byte] < 0) return std::nullopt;
    return static_cast<unsigned char>(lower_[byte]);
}

namespace {
bool translate(const std::array<std::int16_t, 256>& map, std::string_view from, std::string& to,
               std::size_t& bad) {
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        const std::int16_t b = map[static_cast<unsigned char>(from[i])];
        if (b < 0) {
            bad = i;
            return false;
        }
        to[i] = static_cast<char>(b);
    }
    return true;
}
}  // namespace

bool CodePage::toWindows(std::string_view from, std::string& to, std::size_t& bad) const {
    if (windows()) {
        to.assign(from);
        return true;
    }
    return translate(toWindows_, from, to, bad);
}

bool CodePage::fromWindows(std::string_view from, std::string& to, std::size_t& bad) const {
    if (windows()) {
        to.assign(from);
        return true;
    }
    return translate(fromWindows_, from, to, bad);
}

std::string CodePage::toWindows(std::string_view stored) const {
    std::string out;
    std::size_t bad = 0;
    if (!toWindows(stored, out, bad)) {
        // zelvo::translate: this file's own translate() maps between code pages.
        throw Error(fill(zelvo::translate("xbase", "the character %1 of code page %2 does not exist "
                                                   "in Windows-1252, the text of the server and of "
                                                   "this program"),
                         {describe(toUnicode(static_cast<unsigned char>(stored[bad]))),
                          std::to_string(number_)}));
    }
    return out;
}

std::string CodePage::fromWindows(std::string_view windowsText) const {
    std::string out;
    std::size_t bad = 0;
    if (!fromWindows(windowsText, out, bad)) {
        throw Error(fill(zelvo::translate("xbase", "the text has the character %1, which the "
                                                   "table's code page %2 does not have"),
                         {describe(windows1252().toUnicode(static_cast<unsigned char>(windowsText[bad]))),
                          std::to_string(number_)}));
    }
    return out;
}

std::string CodePage::describe(char32_t character) {
    std::string shown;
    if (character >= 0x20 && character != 0x7F && !(character >= 0x80 && character < 0xA0))
        appendUtf8(shown, character);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    return shown.empty() ? std::string(code) : "'" + shown + "' (" + code + ")";
}

const CodePage& requireCodePage(std::uint8_t mark, const std::string& tableName) {
    if (const CodePage* page = CodePage::forMark(mark)) return *page;
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(mark));
    throw Error(fill(zelvo::translate("xbase", "Table %1 is marked with code page %2, which this "
                                               "program does not read (it reads only Windows-1252, "
                                               "850 and 437, and unmarked tables, taken as "
                                               "Windows-1252). Nothing was read or written; convert "
                                               "the table to one of those pages in the accounting "
                                               "program."),
                     {tableName, code}));
}

}  // namespace zelvo::xbase
