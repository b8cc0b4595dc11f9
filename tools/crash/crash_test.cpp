// zelvo-crash-test: runs zelvo-sync export and import on freshly generated installations, kills
// the run with SIGKILL at a seeded random moment (or at a named failpoint), runs it again to
// completion, and checks that nothing was lost or duplicated and that every index file and
// the server database are sound. tools/crash-test builds the programs and calls this with the
// failpoint names.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <cctype>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crash_programs.h"
#include "data/catalogue.h"
#include "demo_installation.h"
#include "server/connection.h"
#include "server/query.h"
#include "xbase/errors.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using namespace zelvo;
using namespace zelvo::crash;

constexpr char kUsage[] =
    "usage: zelvo-crash-test --bin DIR [--trials N] [--first K] [--seed S] [--direction "
    "export|import|both]\n"
    "                        [--records R] [--failpoint-names a,b,...] [--work DIR] [--keep]\n"
    "  --bin              folder holding zelvo-sync, zelvo-demo and zelvo-xbase\n"
    "  --trials           random kills per direction (default 3)\n"
    "  --seed             seed of the kill moments (default 1)\n"
    "  --first            number of the first trial (default 1): trials K.. of the same seed\n"
    "  --direction        which runs to kill (default both)\n"
    "  --records          records per table of each generated installation (default 16)\n"
    "  --failpoint-names  failpoints to stop at, each at every passage a run makes, after the\n"
    "                     random kills\n"
    "  --work             scratch folder (default a new folder in /dev/shm or the temp folder)\n"
    "  --keep             keep every trial's folder, not only the failed ones\n"
    "  --writer           another program edits and appends customers during each export\n"
    "  --self-test        make each kind of fault by hand and show that the checks count it\n"
    "The last line reads: trials: N, lost: L, duplicated: D, index faults: F\n";

struct Options {
    fs::path bin;
    int trials = 3;
    int first = 1;  // number of the first trial: a long run can be shared out by ranges
    std::uint64_t seed = 1;
    bool exportRuns = true;
    bool importRuns = true;
    int records = 16;
    std::vector<std::string> failpoints;
    fs::path work;
    bool keep = false;
    bool selfTest = false;
    bool writer = false;  // the accounting program edits and appends during each export
};

// splitmix64: the kill moments depend on the seed alone, whatever the standard library.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    long between(long low, long high) {                                      // [low, high]
        return low + static_cast<long>(next() % static_cast<std::uint64_t>(high - low + 1));
    }

  private:
    std::uint64_t state_;
};

// ---------------------------------------------------------------------------------------------
// Reading the folders and the server

// One form for a value whichever side it was read from: blanks trimmed, amounts as numbers
// (the server gives them in its own scale).
std::string comparable(std::string value, const std::string& field) {
    value.erase(value.find_last_not_of(' ') + 1);
    value.erase(0, value.find_first_not_of(' ') == std::string::npos
                       ? value.size()
                       : value.find_first_not_of(' '));
    if (field.starts_with("VALOR") && !value.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", std::stod(value));
        return text;
    }
    return value;
}

using Bag = std::map<std::string, int>;  // value -> how many times

Bag bagOf(const std::vector<std::string>& values, const std::string& field) {
    Bag bag;
    for (const std::string& v : values) ++bag[comparable(v, field)];
    return bag;
}

// This program's own attachment to a trial's database, used only in its --server mode, in a
// process started like the runs (see Server below).
class Attachment {
  public:
    explicit Attachment(const fs::path& database) {
        server::ConnectionParams params;
        params.set("Database", database.string());
        params.set("User_Name", "SYSDBA");
        connection_ = std::make_unique<server::Connection>(params);
        connection_->open();
    }
    ~Attachment() {
        try {
            connection_->close();
        } catch (...) {
        }
    }
    std::vector<std::string> column(const std::string& sql) {
        server::Query query(*connection_);
        query.addSql(sql);
        query.open();
        std::vector<std::string> values;
        for (; !query.eof(); query.next()) values.push_back(query.field(0).asString());
        query.close();
        return values;
    }

    void execute(const std::string& sql) { server::Query::execute(*connection_, sql); }

  private:
    std::unique_ptr<server::Connection> connection_;
};

constexpr char kSelect[] = "select:";
constexpr char kExecute[] = "execute:";

// --server DATABASE (select:SQL | execute:SQL)...: each select's first column is written as
// "= count" and then one "length value" line per row, so any byte travels.
int serverMode(int argc, char** argv) {
    try {
        Attachment attachment(argv[2]);
        for (int i = 3; i < argc; ++i) {
            const std::string statement = argv[i];
            if (statement.starts_with(kExecute)) {
                attachment.execute(statement.substr(std::strlen(kExecute)));
                std::cout << "= 0\n";
                continue;
            }
            if (!statement.starts_with(kSelect))
                throw std::invalid_argument("--server takes select:SQL or execute:SQL, not " +
                                            statement);
            const std::vector<std::string> values =
                attachment.column(statement.substr(std::strlen(kSelect)));
            std::cout << "= " << values.size() << "\n";
            for (const std::string& v : values) std::cout << v.size() << " " << v << "\n";
        }
        std::cout.flush();
        return std::cout ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "zelvo-crash-test --server " << argv[2] << ": " << e.what() << "\n";
        return 1;
    }
}

// Reads back what serverMode wrote; a malformed answer is an error, never fewer rows.
std::vector<std::vector<std::string>> parseServerAnswer(const std::string& text,
                                                        std::size_t statements) {
    std::vector<std::vector<std::string>> columns;
    std::size_t at = 0;
    auto readNumber = [&](char end) {
        const std::size_t stop = text.find(end, at);
        std::size_t n = 0;
        if (stop == std::string::npos ||
            std::from_chars(text.data() + at, text.data() + stop, n).ptr != text.data() + stop)
            throw std::runtime_error("unreadable answer from the server reader");
        at = stop + 1;
        return n;
    };
    for (std::size_t s = 0; s < statements; ++s) {
        if (text.compare(at, 2, "= ") != 0)
            throw std::runtime_error("unreadable answer from the server reader");
        at += 2;
        const std::size_t rows = readNumber('\n');
        std::vector<std::string> values;
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t length = readNumber(' ');
            if (at + length + 1 > text.size() || text[at + length] != '\n')
                throw std::runtime_error("unreadable answer from the server reader");
            values.push_back(text.substr(at, length));
            at += length + 1;
        }
        columns.push_back(std::move(values));
    }
    if (at != text.size()) throw std::runtime_error("unreadable answer from the server reader");
    return columns;
}

std::string firstLine(const std::string& text);

// The trial's database is opened only between runs and only by programs started with the
// trial's environment - this program again, in its --server mode - never by an engine in this
// process, which would keep lock files apart from the runs' and leave engine threads behind in
// the process that forks every run.
class Server {
  public:
    explicit Server(const Installation& inst) : inst_(inst) {}

    // The first column of each select, in order, read in one attachment.
    std::vector<std::vector<std::string>> columns(const std::vector<std::string>& selects) const {
        std::vector<std::string> statements;
        for (const std::string& sql : selects) statements.push_back(kSelect + sql);
        return parseServerAnswer(run(statements), selects.size());
    }
    std::vector<std::string> column(const std::string& sql) const { return columns({sql})[0]; }
    void execute(const std::string& sql) const { parseServerAnswer(run({kExecute + sql}), 1); }

  private:
    std::string run(const std::vector<std::string>& statements) const {
        std::vector<std::string> argv{fs::read_symlink("/proc/self/exe").string(), "--server",
                                      inst_.database.string()};
        argv.insert(argv.end(), statements.begin(), statements.end());
        const Ran ran = runProgram(argv, inst_, "", std::nullopt, inst_.root / "server.log");
        if (ran.exitCode != 0)
            throw std::runtime_error("reading the server " + inst_.database.string() +
                                     " failed: " + firstLine(ran.output));
        return ran.output;
    }
    Installation inst_;
};

const std::string& localName(const std::string& component) {
    return data::findLocalTable(component)->tableName;
}

// The field a destination table is compared by: the bank tables of the destination keep the
// amount under their own name.
std::string targetField(const data::ServerTable& table, const std::string& component) {
    return data::findLocalTable(component)->localOnly ? "VALOR"
                                                      : demo::travellingField().at(table.name);
}

// ---------------------------------------------------------------------------------------------
// What a trial counts

struct Count {
    long lost = 0;
    long duplicated = 0;
    long unmarked = 0;  // would be sent or received again by the next run
    std::vector<std::string> indexFaults;
    std::vector<std::string> warnings;  // the database validation's warnings: no fault
    std::vector<std::string> notes;     // where the faults are, for the trial's line

    bool clean() const {
        return lost == 0 && duplicated == 0 && unmarked == 0 && indexFaults.empty();
    }
};

// Compares what arrived with what was expected, value by value.
void compare(const Bag& expected, const Bag& arrived, const std::string& where, Count& count) {
    long lost = 0, duplicated = 0;
    for (const auto& [value, n] : expected) {
        auto it = arrived.find(value);
        const int got = it == arrived.end() ? 0 : it->second;
        if (got < n) lost += n - got;
        if (got > n) duplicated += got - n;
    }
    for (const auto& [value, n] : arrived)
        if (!expected.contains(value)) duplicated += n;
    if (lost > 0) count.notes.push_back(where + " lost " + std::to_string(lost));
    if (duplicated > 0) count.notes.push_back(where + " duplicated " + std::to_string(duplicated));
    count.lost += lost;
    count.duplicated += duplicated;
}

// The origin before an export: each table's states and identifying values, record by record.
struct ExportStart {
    std::map<std::string, std::vector<std::string>> states;
    std::map<std::string, Bag> pending;
    long pendingRecords = 0;
    // Records (0-based) another program edited while they were pending: the run may mark them
    // "A", changed since sent, rather than "S".
    std::map<std::string, std::set<std::size_t>> editedWhilePending;
};

// The accounting program at work beside an export: it edits customers still pending (never a
// sent or changed one, whose state it would have to change) under their record locks, and
// appends new customers under the header lock, until stopped.
class NeighbourWriter {
  public:
    NeighbourWriter(const fs::path& folder, std::uint64_t seed)
        : folder_(folder), random_(seed), thread_([this] { work(); }) {}
    ~NeighbourWriter() { stop(); }
    NeighbourWriter(const NeighbourWriter&) = delete;
    NeighbourWriter& operator=(const NeighbourWriter&) = delete;

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const std::vector<std::string>& appended() const { return appended_; }
    const std::set<std::size_t>& edited() const { return edited_; }
    const std::string& error() const { return error_; }

  private:
    void work() {
        try {
            xbase::TableOptions options;
            options.indexFiles = data::findLocalTable("CLIENTES")->indexFiles;
            options.lockWait = std::chrono::milliseconds(200);
            xbase::Table table(folder_, "CLIENTES", options);
            table.open();
            const std::uint32_t existing = table.recordCount();
            for (int step = 0; !stopping_; ++step) {
                try {
                    const std::uint32_t n = 1 + static_cast<std::uint32_t>(random_.next() % existing);
                    if (table.editAt(n)) {
                        const std::string state = table.fieldByName("ST_SINC").asText();
                        if (state.empty() || state == "T") {
                            table.fieldByName("NOME_CLI").setText("Editado " + std::to_string(step));
                            table.post();
                            edited_.insert(n - 1);
                        } else {
                            table.cancel();
                        }
                    }
                    if (step % 5 == 0) {
                        char code[8];
                        std::snprintf(code, sizeof code, "9%04zu", appended_.size() + 1);
                        table.insert();
                        table.fieldByName("CODIGO_CLI").setText(code);
                        table.fieldByName("NOME_CLI").setText("Cliente novo");
                        table.post();
                        appended_.push_back(code);
                    }
                } catch (const xbase::LockConflictError&) {
                    if (table.state() != xbase::Table::State::Browse) table.cancel();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            table.close();
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }

    fs::path folder_;
    Random random_;
    std::atomic<bool> stopping_{false};
    std::vector<std::string> appended_;
    std::set<std::size_t> edited_;
    std::string error_;
    std::thread thread_;  // last: starts once everything above is ready
};

ExportStart exportStart(const Installation& inst) {
    ExportStart start;
    for (const data::ServerTable& server : data::serverTables()) {
        const std::string& table = localName(server.exportLocalTable);
        const std::string& field = demo::travellingField().at(server.name);
        const std::vector<std::string> states = demo::columnValues(inst.origin, table, "ST_SINC");
        const std::vector<std::string> values = demo::columnValues(inst.origin, table, field);
        std::vector<std::string> pending;
        for (std::size_t i = 0; i < states.size(); ++i)
            if (comparable(states[i], "ST_SINC").empty()) pending.push_back(values[i]);
        start.pendingRecords += static_cast<long>(pending.size());
        start.states[server.name] = states;
        start.pending[server.name] = bagOf(pending, field);
    }
    return start;
}

// The engine's validation of the trial's database; a database the checks could not read is a
// fault even where the validation names none.
void addServerFaults(const Programs& programs, const Installation& inst,
                     const std::string& unreadable, Count& count) {
    Programs::Validation validation = programs.validate(inst);
    std::vector<std::string>& faults = validation.faults;
    count.warnings.insert(count.warnings.end(), validation.warnings.begin(),
                          validation.warnings.end());
    if (faults.empty() && !unreadable.empty())
        faults.push_back(inst.database.filename().string() + " unreadable (" + unreadable + ")");
    if (!unreadable.empty()) count.notes.push_back("server not read: " + unreadable);
    count.indexFaults.insert(count.indexFaults.end(), faults.begin(), faults.end());
}

// After an export ran to completion: every pending record once on the server and marked sent;
// the records that were not pending keep their state.
Count checkExport(const Programs& programs, const Installation& inst, const ExportStart& start) {
    Count count;
    std::vector<std::string> selects;
    for (const data::ServerTable& t : data::serverTables())
        selects.push_back("select " + demo::travellingField().at(t.name) + " from " + t.name);
    std::string unreadable;
    std::vector<std::vector<std::string>> onServer;
    try {
        onServer = Server(inst).columns(selects);
    } catch (const std::runtime_error& e) {
        unreadable = firstLine(e.what());
    }
    std::size_t n = 0;
    for (const data::ServerTable& t : data::serverTables()) {
        const std::string& table = localName(t.exportLocalTable);
        const std::string& field = demo::travellingField().at(t.name);
        if (unreadable.empty())
            compare(start.pending.at(t.name), bagOf(onServer.at(n++), field), "server " + t.name,
                    count);
        const std::vector<std::string> states = demo::columnValues(inst.origin, table, "ST_SINC");
        const std::vector<std::string>& before = start.states.at(t.name);
        long unmarked = 0, disturbed = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const std::string now = i < states.size() ? comparable(states[i], "ST_SINC") : "?";
            const std::string was = comparable(before[i], "ST_SINC");
            const auto edited = start.editedWhilePending.find(t.name);
            const bool mayBeChanged =
                edited != start.editedWhilePending.end() && edited->second.contains(i);
            if (was.empty() && now != "S" && !(now == "A" && mayBeChanged)) ++unmarked;
            if (!was.empty() && now != was) ++disturbed;
        }
        if (states.size() != before.size())
            count.notes.push_back(table + " has " + std::to_string(states.size()) +
                                  " records, had " + std::to_string(before.size()));
        if (unmarked > 0)
            count.notes.push_back(table + " " + std::to_string(unmarked) + " not marked sent");
        // A sent or changed record given another state would be sent again or never.
        if (disturbed > 0)
            count.notes.push_back(table + " " + std::to_string(disturbed) +
                                  " records not pending changed state");
        count.unmarked += unmarked + disturbed;
    }
    for (const std::string& fault : programs.indexFaults(inst, inst.origin))
        count.indexFaults.push_back(fault);
    addServerFaults(programs, inst, unreadable, count);
    return count;
}

// The server and the destination before an import: the waiting rows of each server table and
// what each destination table already holds.
struct ImportStart {
    std::map<std::string, Bag> waiting;      // by server table
    std::map<std::string, Bag> destination;  // by server table and destination component
    long waitingRows = 0;
};

std::string destinationKey(const data::ServerTable& t, const std::string& component) {
    return t.name + " in " + localName(component);
}

ImportStart importStart(const Installation& inst) {
    ImportStart start;
    std::vector<std::string> selects;
    for (const data::ServerTable& t : data::serverTables())
        selects.push_back("select " + demo::travellingField().at(t.name) + " from " + t.name +
                          " where st_sinc is null or st_sinc = ''");
    const std::vector<std::vector<std::string>> waiting = Server(inst).columns(selects);
    std::size_t n = 0;
    for (const data::ServerTable& t : data::serverTables()) {
        const std::vector<std::string>& values = waiting.at(n++);
        start.waitingRows += static_cast<long>(values.size());
        start.waiting[t.name] = bagOf(values, demo::travellingField().at(t.name));
    }
    for (const data::ServerTable& t : data::serverTables())
        for (const std::string& component : t.importLocalTables) {
            const std::string field = targetField(t, component);
            start.destination[destinationKey(t, component)] =
                bagOf(demo::columnValues(inst.destination, localName(component), field), field);
        }
    return start;
}

// After an import ran to completion: every waiting row once in each of its destination tables,
// every row marked received on the server, nothing that was there before gone.
Count checkImport(const Programs& programs, const Installation& inst, const ImportStart& start) {
    Count count;
    std::string unreadable;
    {
        std::vector<std::string> selects;
        for (const data::ServerTable& t : data::serverTables())
            selects.push_back("select count(*) from " + t.name +
                              " where st_sinc is distinct from 'S'");
        std::vector<std::vector<std::string>> counts;
        try {
            counts = Server(inst).columns(selects);
        } catch (const std::runtime_error& e) {
            unreadable = firstLine(e.what());
        }
        std::size_t n = 0;
        for (const data::ServerTable& t : data::serverTables()) {
            if (!unreadable.empty()) break;
            const std::vector<std::string>& left = counts.at(n++);
            const long unmarked = left.empty() ? 0 : std::stol(left.front());
            if (unmarked > 0)
                count.notes.push_back("server " + t.name + " " + std::to_string(unmarked) +
                                      " not marked received");
            count.unmarked += unmarked;
        }
    }
    for (const data::ServerTable& t : data::serverTables()) {
        for (const std::string& component : t.importLocalTables) {
            const std::string field = targetField(t, component);
            const std::string key = destinationKey(t, component);
            Bag added =
                bagOf(demo::columnValues(inst.destination, localName(component), field), field);
            long gone = 0;
            for (const auto& [value, n] : start.destination.at(key)) {
                int& now = added[value];
                if (now < n) gone += n - now;
                now = std::max(0, now - n);
                if (now == 0) added.erase(value);
            }
            if (gone > 0) count.notes.push_back(key + " lost " + std::to_string(gone) + " old");
            count.lost += gone;
            compare(start.waiting.at(t.name), added, key, count);
        }
    }
    for (const std::string& fault : programs.indexFaults(inst, inst.destination))
        count.indexFaults.push_back(fault);
    addServerFaults(programs, inst, unreadable, count);
    return count;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > 160) line.resize(160);
    return line;
}

// ---------------------------------------------------------------------------------------------
// Self-test: the checks must see each kind of fault. One clean run per direction, then each
// fault is made by hand in a copy of the finished installation and must be counted.

enum class Expect { Lost, Duplicated, Unmarked, IndexFault };

const char* expectName(Expect e) {
    switch (e) {
        case Expect::Lost:
            return "lost";
        case Expect::Duplicated:
            return "duplicated";
        case Expect::Unmarked:
            return "unmarked";
        case Expect::IndexFault:
            return "index faults";
    }
    return "";
}

long counted(const Count& c, Expect e) {
    switch (e) {
        case Expect::Lost:
            return c.lost;
        case Expect::Duplicated:
            return c.duplicated;
        case Expect::Unmarked:
            return c.unmarked;
        case Expect::IndexFault:
            return static_cast<long>(c.indexFaults.size());
    }
    return 0;
}

// Writes `text` over field `name` of record `n` straight into the file, behind the table
// engine's back (the index files are not told), or over the deletion flag when `name` is empty.
void overwriteInFile(const fs::path& dbf, std::uint32_t n, const std::string& name,
                     const std::string& text) {
    std::fstream file(dbf, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char head[32];
    file.read(reinterpret_cast<char*>(head), 32);
    const unsigned headerLength = head[8] | (head[9] << 8);
    const unsigned recordLength = head[10] | (head[11] << 8);
    unsigned offset = 1;  // after the deletion flag
    bool found = name.empty();
    for (unsigned at = 32; !found && at + 32 <= headerLength; at += 32) {
        char descriptor[32];
        file.seekg(at);
        file.read(descriptor, 32);
        if (descriptor[0] == 0x0D) break;
        if (std::string(descriptor, strnlen(descriptor, 11)) == name) {
            found = true;
            break;
        }
        offset += static_cast<unsigned char>(descriptor[16]);
    }
    if (!found) throw std::runtime_error("no field " + name + " in " + dbf.string());
    file.seekp(headerLength + (n - 1) * recordLength + (name.empty() ? 0 : offset));
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file) throw std::runtime_error("cannot write " + dbf.string());
}

// Writes over the body of a data page in the middle of a database file (its page header kept),
// as a torn write would: the engine's validation must see it.
void spoilDataPage(const fs::path& database) {
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    const std::size_t pageSize =
        static_cast<unsigned char>(bytes.at(16)) | (static_cast<unsigned char>(bytes.at(17)) << 8);
    constexpr char kDataPage = 5;
    std::vector<std::size_t> dataPages;
    for (std::size_t page = 1; (page + 1) * pageSize <= bytes.size(); ++page)
        if (bytes[page * pageSize] == kDataPage) dataPages.push_back(page);
    if (pageSize < 1024 || dataPages.empty())
        throw std::runtime_error("no data page found in " + database.string());
    file.clear();
    file.seekp(static_cast<std::streamoff>(dataPages[dataPages.size() / 2] * pageSize + 16));
    const std::string spoilt(pageSize - 16, '\xff');
    file.write(spoilt.data(), static_cast<std::streamsize>(spoilt.size()));
    if (!file) throw std::runtime_error("cannot write " + database.string());
}

xbase::Table openForWriting(const fs::path& folder, const std::string& table) {
    xbase::TableOptions options;
    options.indexFiles = data::findLocalTable(table)->indexFiles;
    return xbase::Table(folder, table, options);
}

struct Injection {
    Direction direction;
    const char* what;
    Expect expect;
    std::function<void(const Installation&, const ExportStart*)> make;
};

const std::vector<Injection>& injections() {
    static const std::vector<Injection> cases = {
        {Direction::Export, "a sent customer missing on the server", Expect::Lost,
         [](const Installation& inst, const ExportStart*) {
             Server(inst).execute(
                 "delete from CLIENTES where CODIGO_CLI = "
                 "(select min(CODIGO_CLI) from CLIENTES)");
         }},
        {Direction::Export, "a billing row on the server twice", Expect::Duplicated,
         [](const Installation& inst, const ExportStart*) {
             std::string columns;
             for (const data::Column& c : data::findServerTable("COB2")->columns)
                 columns += (columns.empty() ? "" : ", ") + c.name;
             Server(inst).execute("insert into COB2 (" + columns + ") select first 1 " + columns +
                                  " from COB2");
         }},
        {Direction::Export, "a sent customer's local mark undone", Expect::Unmarked,
         [](const Installation& inst, const ExportStart* start) {
             const std::vector<std::string>& before = start->states.at("CLIENTES");
             xbase::Table t = openForWriting(inst.origin, "CLIENTES");
             t.open();
             for (std::size_t i = 0; !t.eof(); t.next(), ++i) {
                 if (!comparable(before.at(i), "ST_SINC").empty()) continue;
                 t.edit();
                 t.fieldByName("ST_SINC").setText("");
                 t.post();
                 break;
             }
             t.close();
         }},
        {Direction::Export, "a customer code changed behind the index", Expect::IndexFault,
         [](const Installation& inst, const ExportStart*) {
             overwriteInFile(inst.origin / "CLIENTES.dbf", 1, "CODIGO_CLI", "9");
         }},
        {Direction::Export, "a data page of the server database overwritten", Expect::IndexFault,
         [](const Installation& inst, const ExportStart*) { spoilDataPage(inst.database); }},
        {Direction::Import, "a received row's server mark undone", Expect::Unmarked,
         [](const Installation& inst, const ExportStart*) {
             Server(inst).execute(
                 "update SIRBMOV set ST_SINC = null where NUMERO_DOC = "
                 "(select min(NUMERO_DOC) from SIRBMOV)");
         }},
        {Direction::Import, "a received customer deleted at the destination", Expect::Lost,
         [](const Installation& inst, const ExportStart*) {
             overwriteInFile(inst.destination / "CLIENTES.dbf", 1, "", "*");
         }},
        {Direction::Import, "a received supplier appended twice", Expect::Duplicated,
         [](const Installation& inst, const ExportStart*) {
             xbase::Table t = openForWriting(inst.destination, "FORNECED");
             t.open();
             std::vector<std::string> values;
             for (int i = 0; i < t.fieldCount(); ++i) values.push_back(t.field(i).asText());
             t.insert();
             for (int i = 0; i < t.fieldCount(); ++i) t.field(i).setText(values[i]);
             t.post();
             t.close();
         }},
    };
    return cases;
}

Installation moved(const fs::path& dir) {
    return {dir, dir / "SIS" / "FIRMA1", dir / "SIS" / "FIRMA2", dir / "servidor.fdb",
            dir / "ZELVOsincronismo.ini"};
}

int selfTest(const Programs& programs, const Options& options, const fs::path& work) {
    int missed = 0;
    for (Direction d : {Direction::Export, Direction::Import}) {
        const std::string verb = verbOf(d);
        const Installation base = programs.install(work / ("self-" + verb), options.records);
        if (d == Direction::Import &&
            programs.sync(Direction::Export, base, "", std::nullopt, 0).exitCode != 0)
            throw std::runtime_error("the export that fills the server failed");
        std::optional<ExportStart> exportBefore;
        std::optional<ImportStart> importBefore;
        if (d == Direction::Export) {
            exportBefore = exportStart(base);
        } else {
            importBefore = importStart(base);
        }
        const Ran ran = programs.sync(d, base, "", std::nullopt, 1);
        if (ran.exitCode != 0)
            throw std::runtime_error("the clean " + verb + " failed: " + firstLine(ran.output));
        auto check = [&](const Installation& inst) {
            return d == Direction::Export ? checkExport(programs, inst, *exportBefore)
                                          : checkImport(programs, inst, *importBefore);
        };
        const Count clean = check(base);
        std::cout << "self-test " << verb << " untouched: "
                  << (clean.clean() ? "no fault - ok" : "FAULTS where none were made") << std::endl;
        if (!clean.clean()) ++missed;

        int n = 0;
        for (const Injection& injection : injections()) {
            if (injection.direction != d) continue;
            const fs::path dir = work / ("self-" + verb + "-" + std::to_string(++n));
            fs::copy(base.root, dir, fs::copy_options::recursive);
            const Installation copy = moved(dir);
            injection.make(copy, exportBefore ? &*exportBefore : nullptr);
            const Count count = check(copy);
            const long seen = counted(count, injection.expect);
            std::cout << "self-test " << verb << " " << injection.what << ": " << seen << " "
                      << expectName(injection.expect) << (seen > 0 ? " - ok" : " - MISSED")
                      << std::endl;
            if (seen == 0) ++missed;
        }
    }
    std::cout << "self-test: " << missed << " faults missed" << std::endl;
    return missed == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Trials

struct Totals {
    long trials = 0;
    long lost = 0;
    long duplicated = 0;
    long indexFaults = 0;
    long validatorWarnings = 0;  // counted apart: not faults
    long incomplete = 0;  // trials whose run after the kill did not complete
};

// The failpoint pass stops at passages 1, 2, ... of each failpoint; no run passes one more often
// than this (a run over the demonstration's 18 tables, a few batches each).
constexpr long kMaxPassages = 400;

struct TrialPlan {
    Direction direction;
    std::string label;
    std::string failpoint;           // empty: a random moment
    std::optional<double> duration;  // a clean run's seconds; none: no kill (calibration)
    std::uint64_t seed = 0;
};

// The run a trial stops dead, and where its story stands after it.
struct Stopped {
    Ran ran;
    int run = 1;              // the number of the last run made
    std::string story;
    double cleanSeconds = 0;  // a run that went from start to finish untouched, else 0
};

// Runs the trial's run and stops it: at its failpoint, at random moments (up to three kills in
// a row), or not at all when the trial only measures a clean run.
Stopped stopRun(const Programs& programs, const Installation& inst, const TrialPlan& plan,
                bool* stoppedAtFailpoint) {
    Random rng(plan.seed);
    Stopped s;
    if (!plan.failpoint.empty()) {
        s.ran = programs.sync(plan.direction, inst, plan.failpoint, std::nullopt, s.run);
        if (stoppedAtFailpoint != nullptr) *stoppedAtFailpoint = s.ran.killed;
        s.story = s.ran.killed ? "stopped at " + plan.failpoint
                               : plan.failpoint + " not reached (exit " +
                                     std::to_string(s.ran.exitCode) + ")";
    } else if (plan.duration) {
        // Up to three kills in a row: the first always, each further one with odds of 1/3.
        for (int kill = 0; kill < 3; ++kill) {
            if (kill > 0 && !(s.ran.killed && rng.unit() < 1.0 / 3)) break;
            const double at = rng.unit() * *plan.duration;
            s.ran = programs.sync(plan.direction, inst, "", at, s.run);
            s.story += kill > 0 ? ", then " : "over " + seconds(*plan.duration) + ": ";
            s.story += s.ran.killed ? "killed at " + seconds(at)
                                    : "finished in " + seconds(s.ran.seconds) +
                                          " before the kill at " + seconds(at);
            if (kill == 0 && !s.ran.killed && s.ran.exitCode == 0) s.cleanSeconds = s.ran.seconds;
            if (s.ran.killed) ++s.run;
        }
        if (s.ran.killed) --s.run;
    } else {
        s.ran = programs.sync(plan.direction, inst, "", std::nullopt, s.run);
        s.story = "clean run in " + seconds(s.ran.seconds);
        s.cleanSeconds = s.ran.seconds;
    }
    return s;
}

// What the accounting program did beside the export joins what the export is to have sent.
void addNeighbourWork(NeighbourWriter& writer, ExportStart& start, std::string& story) {
    writer.stop();
    if (!writer.error().empty()) story += "; writer: " + writer.error();
    story += "; writer appended " + std::to_string(writer.appended().size()) + " and edited " +
             std::to_string(writer.edited().size());
    const data::ServerTable& customers = *data::findServerTable("CLIENTES");
    const std::string& field = demo::travellingField().at(customers.name);
    for (const std::string& code : writer.appended()) {
        start.states[customers.name].push_back("");
        start.pending[customers.name][comparable(code, field)] += 1;
        ++start.pendingRecords;
    }
    start.editedWhilePending[customers.name] = writer.edited();
}

// The trial's line after its story: ok, or each fault found and where the trial was kept.
std::string verdictOf(const Count& count, bool completed, const fs::path& dir) {
    std::string verdict;
    if (completed && count.clean()) {
        verdict = "ok";
    } else {
        verdict = "FAULT: lost " + std::to_string(count.lost) + ", duplicated " +
                  std::to_string(count.duplicated) + ", unmarked " +
                  std::to_string(count.unmarked) + ", index faults " +
                  std::to_string(count.indexFaults.size());
        for (const std::string& note : count.notes) verdict += "; " + note;
        for (const std::string& fault : count.indexFaults) verdict += "; index " + fault;
        verdict += "; kept in " + dir.string();
    }
    for (const std::string& warning : count.warnings) verdict += "; validation warning: " + warning;
    return verdict;
}

// One trial: a fresh installation, a run stopped dead, runs to completion, the checks. Returns
// the duration of a run that went from start to finish untouched, 0 when there was none: the
// span the kills spread over is the median of those.
double runTrial(const Programs& programs, const Options& options, const TrialPlan& plan,
                const fs::path& dir, Totals& totals, bool* stoppedAtFailpoint = nullptr) {
    std::string story;
    Count count;
    bool completed = false;
    double cleanSeconds = 0;
    try {
        const Installation inst = programs.install(dir, options.records);
        if (plan.direction == Direction::Import) {
            const Ran fill = programs.sync(Direction::Export, inst, "", std::nullopt, 0);
            if (fill.exitCode != 0)
                throw std::runtime_error("the export that fills the server failed: " +
                                         firstLine(fill.output));
        }
        std::optional<ExportStart> exportBefore;
        std::optional<ImportStart> importBefore;
        if (plan.direction == Direction::Export) {
            exportBefore = exportStart(inst);
        } else {
            importBefore = importStart(inst);
        }

        // With --writer, the accounting program edits and appends customers while the run that
        // is stopped goes; what it appended is pending for the runs that complete the work.
        std::optional<NeighbourWriter> writer;
        if (options.writer && plan.direction == Direction::Export)
            writer.emplace(inst.origin, plan.seed ^ 0x5A5AULL);

        Stopped stopped = stopRun(programs, inst, plan, stoppedAtFailpoint);
        story = std::move(stopped.story);
        cleanSeconds = stopped.cleanSeconds;
        Ran& ran = stopped.ran;
        int& run = stopped.run;
        if (writer) addNeighbourWork(*writer, *exportBefore, story);
        // What another program appended after the run had marked its records is pending: one
        // more run sends it, as the next run of the day would.
        if (ran.killed || ran.exitCode != 0 || writer) {
            if (!ran.killed && ran.exitCode != 0)
                story += " (run " + std::to_string(run) + " exit " + std::to_string(ran.exitCode) +
                         ": " + firstLine(ran.output) + ")";
            ++run;
            ran = programs.sync(plan.direction, inst, "", std::nullopt, run);
        }
        if (ran.hung) story += "; run " + std::to_string(run) + " HUNG and was killed";
        completed = ran.exitCode == 0;
        story += completed ? "; completed on run " + std::to_string(run)
                           : "; run " + std::to_string(run) + " FAILED (exit " +
                                 std::to_string(ran.exitCode) + "): " + firstLine(ran.output);

        count = plan.direction == Direction::Export ? checkExport(programs, inst, *exportBefore)
                                                    : checkImport(programs, inst, *importBefore);
        story += plan.direction == Direction::Export
                     ? "; " + std::to_string(exportBefore->pendingRecords) + " pending records"
                     : "; " + std::to_string(importBefore->waitingRows) + " waiting rows";
    } catch (const std::exception& e) {
        story += (story.empty() ? "" : "; ") + std::string("trial broken: ") + firstLine(e.what());
        completed = false;
    }

    ++totals.trials;
    totals.lost += count.lost;
    totals.duplicated += count.duplicated + count.unmarked;
    totals.indexFaults += static_cast<long>(count.indexFaults.size());
    totals.validatorWarnings += static_cast<long>(count.warnings.size());
    if (!completed) ++totals.incomplete;

    std::cout << verbOf(plan.direction) << " " << plan.label << ": " << story << " - "
              << verdictOf(count, completed, dir) << std::endl;
    if (completed && count.clean() && !options.keep) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    return cleanSeconds;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

long number(const std::string& option, const std::string& value, long low, long high) {
    long n = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error != std::errc() || end != value.data() + value.size() || n < low || n > high)
        throw std::invalid_argument(option + " takes a whole number from " + std::to_string(low) +
                                    " to " + std::to_string(high));
    return n;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--writer") {
            options.writer = true;
            continue;
        }
        if (name == "--keep" || name == "--self-test") {
            (name == "--keep" ? options.keep : options.selfTest) = true;
            continue;
        }
        if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
        const std::string value = argv[++i];
        if (name == "--bin") {
            options.bin = value;
        } else if (name == "--trials") {
            options.trials = static_cast<int>(number(name, value, 0, 100000));
        } else if (name == "--first") {
            options.first = static_cast<int>(number(name, value, 1, 1000000));
        } else if (name == "--seed") {
            options.seed = static_cast<std::uint64_t>(number(name, value, 0, 1L << 62));
        } else if (name == "--direction") {
            if (value != "export" && value != "import" && value != "both")
                throw std::invalid_argument("--direction takes export, import or both");
            options.exportRuns = value != "import";
            options.importRuns = value != "export";
        } else if (name == "--records") {
            options.records = static_cast<int>(number(name, value, 1, 10000));
        } else if (name == "--failpoint-names") {
            options.failpoints = split(value, ',');
        } else if (name == "--work") {
            options.work = value;
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (options.bin.empty()) throw std::invalid_argument("--bin is required");
    for (const char* program : {"zelvo-sync", "zelvo-demo", "zelvo-xbase"})
        if (!fs::exists(options.bin / program))
            throw std::invalid_argument((options.bin / program).string() +
                                        " not found: build it first (tools/crash-test does)");
    return options;
}

fs::path makeWorkFolder(const Options& options) {
    if (!options.work.empty()) {
        fs::create_directories(options.work);
        return options.work;
    }
    // Memory-backed when there is such a folder: a trial writes a database and two folders.
    const fs::path parent = fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0
                                ? fs::path("/dev/shm")
                                : fs::temp_directory_path();
    std::string pattern = (parent / "zelvo-crash-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder in " + parent.string());
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--server") == 0) return serverMode(argc, argv);
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << "zelvo-crash-test: " << e.what() << "\n" << kUsage;
        return 2;
    }
    try {
        const fs::path work = makeWorkFolder(options);
        std::cout << "Crash trials in " << work.string() << ", seed " << options.seed << ", "
                  << options.records << " records a table" << std::endl;
        const Programs programs(options.bin);
        if (options.selfTest) {
            const int rc = selfTest(programs, options, work);
            std::error_code ignored;
            if (rc == 0 && options.work.empty() && !options.keep) fs::remove_all(work, ignored);
            return rc;
        }
        Totals totals;
        std::vector<Direction> directions;
        if (options.exportRuns) directions.push_back(Direction::Export);
        if (options.importRuns) directions.push_back(Direction::Import);

        for (Direction d : directions) {
            const std::string verb = verbOf(d);
            // A clean run first: checks the checks, and measures the span the kills spread over.
            TrialPlan plan{d, "clean", "", std::nullopt, 0};
            std::vector<double> untouched{
                runTrial(programs, options, plan, work / (verb + "-clean"), totals)};
            for (int k = options.first; k < options.first + options.trials; ++k) {
                std::vector<double> sorted = untouched;
                std::ranges::sort(sorted);
                const double duration = std::max(0.05, sorted[sorted.size() / 2]);
                // Each trial's moments come from the seed and its number alone.
                const std::uint64_t seed =
                    Random(options.seed * 1000003ULL + static_cast<std::uint64_t>(k) * 2 +
                           (d == Direction::Import ? 1 : 0))
                        .next();
                TrialPlan random{d, "trial " + std::to_string(k), "", duration, seed};
                const double whole = runTrial(programs, options, random,
                                              work / (verb + "-" + std::to_string(k)), totals);
                if (whole > 0) untouched.push_back(whole);
            }
            // Every failpoint of the direction at every passage a run makes, so that every
            // table's batches are stopped in: passages 1, 2, ... until one the run no longer
            // reaches (reported as such).
            int n = 0;
            for (const std::string& name : options.failpoints) {
                if (!name.starts_with(verb + ".")) continue;
                for (long passage = 1; passage <= kMaxPassages; ++passage) {
                    const std::string armed = name + ":" + std::to_string(passage);
                    TrialPlan stop{d, "failpoint " + armed, armed, std::nullopt, 0};
                    bool stopped = false;
                    runTrial(programs, options, stop,
                             work / (verb + "-failpoint-" + std::to_string(++n)), totals,
                             &stopped);
                    if (!stopped) break;
                }
            }
        }

        std::error_code ignored;
        if (options.work.empty() && !options.keep && totals.lost == 0 && totals.duplicated == 0 &&
            totals.indexFaults == 0 && totals.incomplete == 0)
            fs::remove_all(work, ignored);
        if (totals.incomplete > 0)
            std::cout << "trials whose runs did not complete: " << totals.incomplete << std::endl;
        std::cout << "database validation warnings (not faults): " << totals.validatorWarnings
                  << std::endl;
        std::cout << "trials: " << totals.trials << ", lost: " << totals.lost
                  << ", duplicated: " << totals.duplicated
                  << ", index faults: " << totals.indexFaults << std::endl;
        const bool clean = totals.lost == 0 && totals.duplicated == 0 && totals.indexFaults == 0 &&
                           totals.incomplete == 0;
        return clean ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "zelvo-crash-test: " << e.what() << "\n";
        return 1;
    }
}
