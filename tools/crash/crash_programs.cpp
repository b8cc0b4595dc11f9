/*
 * Runs the programs of a crash trial as child processes and reports what they leave behind. Every
 * method of Programs here goes through runProgram, which ties the child's environment to one
 * Installation, sends its output to a log and hands back a Ran. install has to come first, since
 * it makes the database and the settings that the others are pointed at. sync then makes a run
 * that may be cut short, and indexFaults and validate look over the tables and the database
 * afterwards.
 */
#include "crash_programs.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "data/catalogue.h"

namespace zelvo::crash {
namespace {

using Clock = std::chrono::steady_clock;

// Returns a full path because runProgram uses execve, which does not search PATH itself. The first
// folder with a match wins, as in a shell; empty entries are skipped, and /usr/bin stands in only
// when PATH is not set at all.
std::optional<fs::path> findTool(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((fs::path(folder) / name).c_str(), X_OK) == 0)
            return fs::path(folder) / name;
    return std::nullopt;
}

// A missing gfix is reported but is no error. The caller keeps the result in a static, so the
// notice appears once per process.
std::optional<fs::path> findGfix() {
    std::optional<fs::path> gfix = findTool("gfix");
    if (!gfix)
        std::cout << "gfix not found (package firebird3.0-utils): the server databases are "
                     "not validated"
                  << std::endl;
    return gfix;
}

// A folder that cannot be queried counts as not in memory, so its database keeps its page size.
// The type of f_type differs between platforms, hence the cast before comparing.
bool inMemory(const fs::path& dir) {
    struct statfs about {};
    return ::statfs(dir.c_str(), &about) == 0 &&
           static_cast<unsigned long>(about.f_type) == TMPFS_MAGIC;
}

}  // namespace

Ran runProgram(const std::vector<std::string>& argv, const Installation& inst,
               const std::string& failpoint, std::optional<double> killAfter, const fs::path& log) {
    // Everything the child needs is made before the fork: between fork and exec it only
    // opens, duplicates and executes.
    std::map<std::string, std::string> environment;
    // A map keeps one value per name, so the settings below replace inherited ones instead of
    // standing beside them.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos)
            environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    environment["ZELVO_DRIVE_ROOT"] = inst.root.string();
    // The embedded engine's shared lock files of the trial's own, for every program that opens
    // the trial's database (this program's reads of it included): a process killed while
    // holding one of their mutexes must not stall every other Firebird program on the machine.
    environment["FIREBIRD_LOCK"] = (inst.root / "firebird-lock").string();
    environment.erase("ZELVO_PASSWORD");
    // A failpoint inherited from the caller's shell must not reach a run that asked for none.
    environment.erase("ZELVO_FAILPOINT");
    if (!failpoint.empty()) environment["ZELVO_FAILPOINT"] = failpoint;
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    // The pointers are taken only when entries is complete: another push_back could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string logPath = log.string();

    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Reading from /dev/null gives end of file at once, so a program that prompts cannot wait
        // for an answer.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    // The loop below returns only once the child is reaped: a killed run has closed every file
    // it held (the database included) before the next program starts.
    int status = 0;
    bool sentKill = false, hung = false;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // The kill is sent once, at killAfter or at kHangSeconds, whichever comes first, and the
        // loop goes on until the child is reaped. Only the second counts as hung: with killAfter
        // at 0.5, a run stopped at 0.5 seconds was killed as planned.
        if (!sentKill && ((killAfter && elapsed >= *killAfter) || elapsed >= kHangSeconds)) {
            hung = !(killAfter && elapsed >= *killAfter);
            ::kill(child, SIGKILL);
            sentKill = true;
        }
        // A planned kill needs a finer clock, so it is polled every 0.2 ms instead of every 2 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(killAfter ? 200 : 2000));
    }
    Ran ran;
    ran.hung = hung;
    ran.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // This goes by how the child really ended and not by sentKill, since it may have finished just
    // before the signal came.
    ran.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) ran.exitCode = WEXITSTATUS(status);
    std::ifstream text(log, std::ios::binary);
    ran.output.assign(std::istreambuf_iterator<char>(text), {});
    return ran;
}

Installation Programs::install(const fs::path& dir, int records) const {
    Installation inst;
    inst.root = dir;
    inst.origin = dir / "SIS" / "FIRMA1";
    inst.destination = dir / "SIS" / "FIRMA2";
    inst.database = dir / "servidor.fdb";
    inst.ini = dir / "ZELVOsincronismo.ini";
    // This also creates dir itself, which the first log needs: if the log cannot be opened, the
    // child exits with 126.
    fs::create_directories(dir / "firebird-lock");
    Ran ran = runProgram({exe("zelvo-sync"), "schema", "--database", inst.database.string()},
                         inst, "", std::nullopt, dir / "schema.log");
    if (ran.exitCode != 0) throw std::runtime_error("zelvo-sync schema failed:\n" + ran.output);
    // The rebuild belongs between the schema and the demo data, while the database is still empty.
    if (inMemory(dir)) wholePages(inst);
    ran =
        runProgram({exe("zelvo-demo"), "--root", dir.string(), "--config", inst.ini.string(),
                    "--database", inst.database.string(), "--records", std::to_string(records)},
                   inst, "", std::nullopt, dir / "demo.log");
    if (ran.exitCode != 0) throw std::runtime_error("zelvo-demo failed:\n" + ran.output);
    return inst;
}

Ran Programs::sync(Direction d, const Installation& inst, const std::string& failpoint,
                   std::optional<double> killAfter, int run) const {
    // The log's name holds the verb and the run number, so runs with different numbers keep their
    // logs; repeating a number overwrites the earlier one.
    return runProgram(
        {exe("zelvo-sync"), verbOf(d), "--connection", "1", "--config", inst.ini.string()},
        inst, failpoint, killAfter,
        inst.root / (std::string(verbOf(d)) + "-" + std::to_string(run) + ".log"));
}

std::vector<std::string> Programs::indexFaults(const Installation& inst,
                                               const fs::path& folder) const {
    std::vector<std::string> faults;
    for (const data::LocalTable& local : data::localTables()) {
        const fs::path dbf = folder / (local.tableName + ".dbf");
        if (!fs::exists(dbf)) continue;
        std::vector<std::string> argv{exe("zelvo-xbase"), "check", dbf.string()};
        // Index files are passed by name because check does not notice a separate one by itself.
        // Those that do not exist are left out.
        for (const std::string& index : local.indexFiles) {
            const fs::path cdx = folder / (index + ".cdx");
            if (fs::exists(cdx)) argv.push_back(cdx.string());
        }
        const Ran ran = runProgram(argv, inst, "", std::nullopt, inst.root / "check.log");
        // Any exit code but 0 counts, so a check that could not run is listed as a fault too. The
        // first line of its output serves as the reason.
        if (ran.exitCode != 0) {
            std::string first = ran.output.substr(0, ran.output.find('\n'));
            faults.push_back(folder.filename().string() + "/" + local.tableName + " (" + first +
                             ")");
        }
    }
    return faults;
}

Programs::Validation Programs::validate(const Installation& inst) const {
    // Without gfix the result is empty, just as for a database with no faults; only the notice
    // from findGfix tells them apart.
    static const std::optional<fs::path> gfix = findGfix();
    if (!gfix) return {};
    // The -n option makes gfix report without repairing, so the database stays as the trial left
    // it.
    const Ran ran = runProgram(
        {gfix->string(), "-v", "-full", "-n", "-user", "SYSDBA", inst.database.string()}, inst,
        "", std::nullopt, inst.root / "validation.log");
    Validation validation;
    std::string faultText;
    std::stringstream lines(ran.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "summary of validation errors") continue;
        // Warnings are kept apart and do not make the validation fail; every other line that is
        // neither blank nor the summary heading joins the fault text.
        if (lower.find("warning") != std::string::npos) {
            validation.warnings.push_back(inst.database.filename().string() + ": " + line);
        } else {
            faultText += (faultText.empty() ? "" : " ") + line;
        }
    }
    // A failure that printed nothing usable must still show, so its exit code becomes the text,
    // for example "exit 1".
    if (ran.exitCode != 0 && faultText.empty()) faultText = "exit " + std::to_string(ran.exitCode);
    if (faultText.empty()) return validation;
    if (faultText.size() > 160) faultText.resize(160);
    validation.faults.push_back(inst.database.filename().string() + " fails validation (" +
                                faultText + ")");
    return validation;
}

// A memory-backed folder takes a write one 4 KiB memory page at a time and stops between
// them when the writer is killed, so a killed run can leave an 8 KiB database page half new
// and half old - a torn page, which the engine cannot recover from and which no killed
// writer was seen to cause on a disk. There the trial's new, empty database is rebuilt with
// 4 KiB pages, which such a folder writes whole.
void Programs::wholePages(const Installation& inst) const {
    // Unlike gfix, gbak is required here: without the rebuild a kill could leave torn pages that
    // say nothing about the program under trial.
    static const std::optional<fs::path> gbak = findTool("gbak");
    if (!gbak)
        throw std::runtime_error(
            "gbak not found (package firebird3.0-utils): it is needed to give the trials' "
            "databases in " +
            inst.root.parent_path().string() +
            " whole pages; install it or give --work a folder on a disk");
    const std::string copy = (inst.root / "servidor.fbk").string();
    // The order matters: the backup has to exist before -rep replaces the database with one
    // restored from it in 4096-byte pages.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{gbak->string(), "-b", "-user", "SYSDBA",
                                   inst.database.string(), copy},
          std::vector<std::string>{gbak->string(), "-rep", "-page_size", "4096", "-user",
                                   "SYSDBA", copy, inst.database.string()}}) {
        const Ran ran = runProgram(argv, inst, "", std::nullopt, inst.root / "gbak.log");
        if (ran.exitCode != 0)
            throw std::runtime_error("gbak could not rebuild " + inst.database.string() +
                                     " with 4 KiB pages: " + ran.output);
    }
    fs::remove(copy);
}

}  // namespace zelvo::crash
