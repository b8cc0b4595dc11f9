// The run logs beside the program, "DadosExp.txt" (export) and "DadosImp.txt" (import): each
// run appends its record, which the log viewers show. Windows-1252 text, CR LF line ends, as
// the files of the original installation.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::sync {

inline constexpr char kExportLogName[] = "DadosExp.txt";
inline constexpr char kImportLogName[] = "DadosImp.txt";

// Appends `lines` (UTF-8; converted to Windows-1252) to the log file and flushes it to disk.
// A log that cannot be written raises zelvo::Error naming the file: the run has already done its
// work by then, so callers report it without undoing anything.
void appendRunLog(const std::filesystem::path& logFile, const std::vector<std::string>& lines);

}  // namespace zelvo::sync
