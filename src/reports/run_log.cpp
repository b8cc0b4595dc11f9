#include "reports/run_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/cp1252.h"
#include "common/error.h"

namespace zelvo::reports {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at text[pos], 0 when it is not one (overlong forms,
// surrogates, values above U+10FFFF and cut-off sequences included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

std::string utf8Text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t length = utf8SequenceLength(bytes, pos);
        if (length == 0) {
            out += kReplacement;
            ++pos;
        } else {
            out.append(bytes.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

std::string utf16Text(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unitAt = [&](std::size_t pos) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[pos]);
        const auto second = static_cast<unsigned char>(bytes[pos + 1]);
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    std::size_t pos = 0;
    while (pos + 1 < bytes.size()) {
        const char32_t unit = unitAt(pos);
        pos += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && pos + 1 < bytes.size()) {
            const char32_t low = unitAt(pos);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                pos += 2;
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += kReplacement;
        } else {
            appendUtf8(out, unit);
        }
    }
    if (pos < bytes.size()) out += kReplacement;  // an odd byte at the end
    return out;
}

bool startsWith(std::string_view bytes, std::string_view mark) {
    return bytes.substr(0, mark.size()) == mark;
}

}  // namespace

std::string decodeRunLog(std::string_view bytes) {
    if (startsWith(bytes, "\xEF\xBB\xBF")) return utf8Text(bytes.substr(3));
    if (startsWith(bytes, "\xFF\xFE")) return utf16Text(bytes.substr(2), false);
    if (startsWith(bytes, "\xFE\xFF")) return utf16Text(bytes.substr(2), true);
    return cp1252ToUtf8(bytes);
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, pos - start));
            pos += (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
            start = pos;
        } else {
            ++pos;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::optional<std::vector<std::string>> readRunLog(const std::filesystem::path& programFolder,
                                                   std::string_view fileName) {
    const std::filesystem::path file = programFolder / std::string(fileName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        if (ec && ec != std::errc::no_such_file_or_directory) {
            throw Error("Unable to read " + file.string() + ": " + ec.message() +
                        ". Check that the file may be read by this user.");
        }
        return std::nullopt;
    }

    auto fail = [&file](int error) {
        return Error("Unable to read " + file.string() + ": " + std::strerror(error) +
                     ". Check that the file may be read by this user and is not locked by "
                     "another program.");
    };
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!in) throw fail(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, in.get());
        bytes.append(buffer, got);
        if (got < sizeof buffer) {
            if (std::ferror(in.get())) throw fail(errno ? errno : EIO);
            break;
        }
    }
    return splitLines(decodeRunLog(bytes));
}

}  // namespace zelvo::reports
