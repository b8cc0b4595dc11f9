#include "reports/run_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/cp1252.h"
#include "common/error.h"
#include "common/translation.h"
#include "common/utf8.h"

namespace zelvo::reports {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

std::string utf8Text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        if (decodeUtf8(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            out += kReplacement;  // one byte at a time, so the next character still shows
            ++pos;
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
            throw Error(fill(translate("reports", "Unable to read %1: %2. Check that the file may "
                                                  "be read by this user."),
                             {file.string(), ec.message()}));
        }
        return std::nullopt;
    }

    auto fail = [&file](int error) {
        return Error(fill(translate("reports", "Unable to read %1: %2. Check that the file may be "
                                               "read by this user and is not locked by another "
                                               "program."),
                          {file.string(), std::strerror(error)}));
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
