#include "sync/run_log.h"

#include <cstdio>

#include "common/cp1252.h"
#include "common/error.h"
#include "common/translation.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace zelvo::sync {

void RunLogRecord::addFact(const std::string& label, const std::string& value) {
    facts.push_back(label + ": " + value);
}

std::vector<std::string> RunLogRecord::logLines() const {
    std::vector<std::string> out;
    out.push_back(heading);
    for (const std::string& fact : facts) out.push_back("  " + fact);
    out.insert(out.end(), lines.begin(), lines.end());
    if (!endMessage.empty()) out.push_back(endMessage);
    out.push_back("");
    // The log is Windows-1252: a character it cannot hold (from a folder name in an error, say)
    // must not cost the whole record.
    for (std::string& line : out) {
        if (tryUtf8ToCp1252(line)) continue;
        std::string plain;
        for (const unsigned char c : line) plain += c < 0x80 ? static_cast<char>(c) : '?';
        line = plain;
    }
    return out;
}

void appendRunRecord(const std::filesystem::path& logFile, const RunLogRecord& record) {
    appendRunLog(logFile, record.logLines());
}

void appendRunLog(const std::filesystem::path& logFile, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += utf8ToCp1252(line);
        text += "\r\n";
    }
    std::FILE* file = std::fopen(logFile.string().c_str(), "ab");
    if (file == nullptr) {
        throw Error(fill(translate("sync", "Unable to write the run log %1: check that the "
                                           "program's folder can be written."),
                         {logFile.string()}));
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
#ifndef _WIN32
    ok = ::fsync(fileno(file)) == 0 && ok;
#endif
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        throw Error(fill(translate("sync", "Unable to write the run log %1: the disk refused the "
                                           "write (is it full?)."),
                         {logFile.string()}));
    }
}

}  // namespace zelvo::sync
