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

// One run's record in its log: a heading, what the run worked on (connection, server database,
// company folders, period), then what came of it (per-table counts, refusals with their reasons,
// the run summary) and the message it ended with. The export and the import fill one each;
// anything else a run learns can be added as a fact or a line.
struct RunLogRecord {
    std::string heading;                  // "Exportação iniciada em 02/04/2013 08:15"
    std::vector<std::string> facts;       // one "label: value" line each, under the heading
    std::vector<std::string> lines;       // counts, refusals, summary lines, in order
    std::string endMessage;               // how the run ended (message shown, or the error)

    // Adds "label: value" to the facts; the label is in the user's language.
    void addFact(const std::string& label, const std::string& value);
    // The record as log lines: heading, facts indented, lines, end message, an empty line.
    std::vector<std::string> logLines() const;
};

// Appends `lines` (UTF-8; converted to Windows-1252) to the log file and flushes it to disk.
// A log that cannot be written raises zelvo::Error naming the file: the run has already done its
// work by then, so callers report it without undoing anything.
void appendRunLog(const std::filesystem::path& logFile, const std::vector<std::string>& lines);
void appendRunRecord(const std::filesystem::path& logFile, const RunLogRecord& record);

}  // namespace zelvo::sync
