// The run logs kept beside the executable (sync::kExportLogName and sync::kImportLogName), read
// for the two log viewers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::reports {

// The text of a log file's bytes as UTF-8. A file that begins with a byte-order mark is read in
// the encoding the mark names (UTF-8, UTF-16 little- or big-endian), the mark left out; any
// other file is Windows-1252. Bytes that do not form a character of the named encoding become
// U+FFFD, so nothing stops the reading.
std::string decodeRunLog(std::string_view bytes);

// The lines of a text, split at CR LF, LF or a lone CR. A break at the very end makes no extra
// empty line; an empty text has no lines.
std::vector<std::string> splitLines(std::string_view text);

// The lines of the log `fileName` in `programFolder`, decoded as above. nullopt when there is no
// such file (a folder of that name does not count). Throws zelvo::Error naming the file and the
// system's reason when the file exists but cannot be read.
std::optional<std::vector<std::string>> readRunLog(const std::filesystem::path& programFolder,
                                                   std::string_view fileName);

}  // namespace zelvo::reports
