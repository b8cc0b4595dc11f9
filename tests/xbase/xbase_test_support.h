// Helpers shared by the table tests: temporary folders, copies of the sample files, running
// another program, and python3-dbf as an independent reader and writer of DBF files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "xbase/memory_file.h"

namespace zelvo::xbase::testing {

namespace fs = std::filesystem;

inline fs::path fixtures() {
    return fs::path(ZELVO_FIXTURES_DIR) / "xbase";
}

class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("zelvo-xbase-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Copies every file of a sample folder (e.g. "vfp-northwind") into `to`.
inline void copyFixtures(const std::string& folder, const fs::path& to) {
    for (const auto& entry : fs::directory_iterator(fixtures() / folder)) {
        fs::copy_file(entry.path(), to / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    }
}

inline std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output (and standard error when asked)
};

// Runs a shell command and collects its standard output.
inline CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
    int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs a Python program with the system interpreter, which has the dbf module.
inline CommandResult runPython(const std::string& program, const std::vector<std::string>& args,
                               const fs::path& scratch) {
    fs::path script = scratch / "oracle.py";
    writeBytes(script, program);
    std::string command = "/usr/bin/python3 " + shellQuote(script.string());
    for (const auto& a : args) command += " " + shellQuote(a);
    return run(command + " 2>&1");
}

// python3-dbf's view of tables: for each table, one row per live record, one cell per field,
// each cell
//   "s:" + hex of the text's Windows-1252 bytes (trailing blanks removed)
//   "n:" + a number, "d:" + dd/mm/yyyy, "t:" + dd/mm/yyyy hh:mm:ss, "l:T" / "l:F",
//   "N" when it reads None (a blank value, or what it takes for NULL), "E" when it fails.
// Rows are printed as "ROW" + tab + cells, each table opened by "TABLE" + tab + its position,
// since python3-dbf prints diagnostics of its own on some tables. One interpreter reads every
// table: starting it is the slow part.
inline const char* kOracleDumpProgram = R"PY(
import sys, datetime, decimal, dbf
def cell(v):
    if v is None: return 'N'
    if isinstance(v, bool): return 'l:' + ('T' if v else 'F')
    if isinstance(v, str): return 's:' + v.rstrip(' ').encode('cp1252', 'replace').hex()
    if isinstance(v, (bytes, bytearray)): return 's:' + bytes(v).rstrip(b' ').hex()
    if isinstance(v, datetime.datetime):
        return 't:' + v.strftime('%d/%m/%Y %H:%M:%S')
    if isinstance(v, datetime.date): return 'd:' + v.strftime('%d/%m/%Y')
    if isinstance(v, (int, float, decimal.Decimal)): return 'n:' + str(v)
    return 'E'
for i, path in enumerate(sys.argv[1:]):
    print('TABLE\t%d' % i)
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    for r in t:
        if dbf.is_deleted(r): continue
        out = []
        for f in t.field_names:
            try: out.append(cell(r[f]))
            except Exception: out.append('E')
        print('ROW\t' + '\t'.join(out))
    t.close()
)PY";

using OracleRows = std::vector<std::vector<std::string>>;

// Rows of each table, in the order given. Throws std::runtime_error with python's output when
// it fails.
inline std::vector<OracleRows> oracleDump(const std::vector<fs::path>& tables,
                                          const fs::path& scratch) {
    std::vector<std::string> args;
    for (const auto& t : tables) args.push_back(t.string());
    CommandResult r = runPython(kOracleDumpProgram, args, scratch);
    if (r.exitCode != 0) throw std::runtime_error("python3-dbf failed: " + r.output);
    std::vector<OracleRows> result;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("TABLE\t", 0) == 0) {
            result.emplace_back();
            continue;
        }
        if (line.rfind("ROW\t", 0) != 0 || result.empty()) continue;
        std::vector<std::string> cells;
        std::size_t start = 4;
        for (;;) {
            auto tab = line.find('\t', start);
            cells.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        result.back().push_back(std::move(cells));
    }
    if (result.size() != tables.size()) throw std::runtime_error("python3-dbf: " + r.output);
    return result;
}

inline OracleRows oracleDump(const fs::path& table, const fs::path& scratch) {
    return oracleDump(std::vector<fs::path>{table}, scratch).front();
}

inline std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The bytes of every file of an in-memory folder, to put a folder back as it was.
using Snapshot = std::map<std::string, std::vector<std::uint8_t>>;

inline Snapshot snapshot(MemoryFolder& folder) {
    Snapshot s;
    for (const auto& name : folder.names()) s[name] = folder.store(name)->bytes();
    return s;
}

inline std::shared_ptr<MemoryFolder> restore(const Snapshot& s) {
    auto folder = std::make_shared<MemoryFolder>();
    for (const auto& [name, bytes] : s) folder->add(name, bytes);
    return folder;
}

}  // namespace zelvo::xbase::testing
