// The programs a crash trial drives: zelvo-sync's runs, stopped dead on demand, the
// demonstration installation they run on, and the checks that read its folders and its
// database from outside (zelvo-xbase check, gfix).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::crash {

namespace fs = std::filesystem;

enum class Direction { Export, Import };

inline const char* verbOf(Direction d) {
    return d == Direction::Export ? "export" : "import";
}

// A run still going after this long is stuck: it is killed and reported.
constexpr double kHangSeconds = 120;

struct Ran {
    bool hung = false;    // killed after kHangSeconds
    bool killed = false;  // by us or by a failpoint
    int exitCode = -1;
    double seconds = 0;
    std::string output;
};

struct Installation {
    fs::path root, origin, destination, database, ini;
};

// Runs a program with the installation's environment; stdout and stderr go to `log`. With
// `killAfter` the process is sent SIGKILL when it is still running after that many seconds.
Ran runProgram(const std::vector<std::string>& argv, const Installation& inst,
               const std::string& failpoint, std::optional<double> killAfter, const fs::path& log);

class Programs {
  public:
    explicit Programs(fs::path bin) : bin_(std::move(bin)) {}

    // Schema and demonstration installation in an empty folder.
    Installation install(const fs::path& dir, int records) const;

    Ran sync(Direction d, const Installation& inst, const std::string& failpoint,
             std::optional<double> killAfter, int run) const;

    // The tables of a company folder whose table or index files fail zelvo-xbase check.
    std::vector<std::string> indexFaults(const Installation& inst, const fs::path& folder) const;

    // The trial's database as the engine's own full validation sees it (gfix reports nothing
    // for a sound database): a kill must not leave index or record pages damaged either. What
    // the validation calls a warning (pages a killed engine left allocated and unused, say)
    // loses and damages nothing; it is counted apart, and only the rest is a fault.
    struct Validation {
        std::vector<std::string> faults;
        std::vector<std::string> warnings;
    };
    Validation validate(const Installation& inst) const;

  private:
    void wholePages(const Installation& inst) const;
    std::string exe(const char* name) const { return (bin_ / name).string(); }
    fs::path bin_;
};

}  // namespace zelvo::crash
