// The code page of a table's character data, named by the mark at byte 29 of its header:
// Windows-1252 (0x03, and unmarked tables, taken as the installation's Windows-1252), MS-DOS
// 850 (0x02) and MS-DOS 437 (0x01). Any other mark is not read.
//
// The engine keeps a table's text in the table's own bytes wherever keys and conditions are
// worked out (UPPER() and LOWER() with the page's own letters), and gives its callers
// Windows-1252 text, the text of the server and of the rest of the program: a character the
// other side cannot hold is refused, never replaced.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::xbase {

class CodePage {
  public:
    // The page of a header mark; null for a mark this program does not read.
    static const CodePage* forMark(std::uint8_t mark);
    static const CodePage& windows1252();

    int number() const { return number_; }  // 1252, 850, 437
    // True for Windows-1252: table bytes and the callers' text are the same.
    bool windows() const { return number_ == 1252; }

    char32_t toUnicode(unsigned char byte) const;
    std::optional<unsigned char> fromUnicode(char32_t character) const;

    // UPPER() and LOWER() of one byte; nullopt when the accounting program's result is not
    // certain (Windows-1252: the small s, oe, z with caron and y with diaeresis under UPPER,
    // their capitals under LOWER). A letter whose other case the page lacks stays as it is.
    std::optional<unsigned char> upper(unsigned char byte) const;
    std::optional<unsigned char> lower(unsigned char byte) const;

    // Table bytes to Windows-1252 text and back. On a character the other side cannot hold
    // they return false with `bad` set to its position in `from`.
    bool toWindows(std::string_view from, std::string& to, std::size_t& bad) const;
    bool fromWindows(std::string_view from, std::string& to, std::size_t& bad) const;
    // The same, throwing zelvo::Error that names the character the other side lacks.
    std::string toWindows(std::string_view stored) const;
    std::string fromWindows(std::string_view windowsText) const;

    // A character as a user reads it in a message: "'õ' (U+00F5)".
    static std::string describe(char32_t character);

  private:
    CodePage(int number, const std::array<char32_t, 128>& high);
    int number_;
    std::array<char32_t, 256> unicode_{};
    std::array<std::int16_t, 256> fromWindows_{};  // -1: the page has no such character
    std::array<std::int16_t, 256> toWindows_{};
    std::array<std::int16_t, 256> upper_{};        // -1: uncertain
    std::array<std::int16_t, 256> lower_{};
};

// The code page named by a table header's mark, or a zelvo::Error naming the table and the mark.
const CodePage& requireCodePage(std::uint8_t mark, const std::string& tableName);

}  // namespace zelvo::xbase
