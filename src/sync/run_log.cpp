#include "sync/run_log.h"

#include <cstdio>

#include "common/cp1252.h"
#include "common/error.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace zelvo::sync {

void appendRunLog(const std::filesystem::path& logFile, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += utf8ToCp1252(line);
        text += "\r\n";
    }
    std::FILE* file = std::fopen(logFile.string().c_str(), "ab");
    if (file == nullptr) {
        throw Error("Unable to write the run log " + logFile.string() +
                    ": check that the program's folder can be written.");
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
#ifndef _WIN32
    ok = ::fsync(fileno(file)) == 0 && ok;
#endif
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        throw Error("Unable to write the run log " + logFile.string() +
                    ": the disk refused the write (is it full?).");
    }
}

}  // namespace zelvo::sync
