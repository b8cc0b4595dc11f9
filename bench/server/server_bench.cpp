// Speed of the table buffer against a bare prepared statement, measured in the same run:
// inserts of new rows (upload) and marks of ST_SINC (download), applying every 20 rows, on the
// embedded engine, over TCP to 127.0.0.1, and through a proxy adding 5 ms each way. Baseline
// and buffer take turns in rounds of a twentieth of the rows.
//
//   server_bench [--records N] [--proxy-rows N] [--table NAME] [--folder DIR] [--server-folder DIR]
//
// --records: rows per case (default 100,000; --rows is the same); --proxy-rows: rows through the
// proxy (default the smaller of --records and 2,000: every bare statement there waits 10 ms,
// so the baseline alone takes about a minute per 2,000 rows and case).
// --folder: where the embedded databases go (default: the temporary folder); --server-folder:
// where the server keeps its databases (default ZELVO_TEST_FB_DIR; the server's user must be
// able to write there). A folder in memory (/dev/shm) takes the disk's write latency out of the
// comparison, leaving the work of the program, the engine and the network.
//
// The TCP and proxy cases use the server named by ZELVO_TEST_FB_HOST, ZELVO_TEST_FB_USER,
// ZELVO_TEST_FB_PASSWORD and ZELVO_TEST_FB_DIR (bench/server/run starts one); without them only
// the embedded case runs.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/error.h"
#include "data/catalogue.h"
#include "data/schema.h"
#include "delay_proxy.h"
#include "server/connection.h"
#include "server/message.h"
#include "server/query.h"
#include "server/schema.h"
#include "server/statement.h"
#include "server/table_buffer.h"
#include "server/transaction.h"
#include "sync/schema/table_layout.h"

namespace {

using namespace zelvo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBatch = 20;

struct Target {
    std::string name;
    std::string host;  // "" embedded, "127.0.0.1", "127.0.0.1/port"
    std::string folder;
    std::string user, password;
    std::size_t rows;
};

// The text of column `c` of row `r`: every field filled, as an export copies them all.
std::string cellText(const data::ServerTable& table, std::size_t c, std::size_t r) {
    const data::Column& column = table.columns[c];
    if (c == 0) {
        std::string key = std::to_string(r);
        return std::string(static_cast<std::size_t>(column.size) - key.size(), '0') + key;
    }
    if (column.name == "ST_SINC") return "";
    switch (column.type) {
        case data::ColumnType::Char: {
            std::string text = "V" + std::to_string(r % 997) + "-" + column.name;
            text.resize(std::min<std::size_t>(text.size(), static_cast<std::size_t>(column.size)));
            return text;
        }
        case data::ColumnType::Decimal:
            return column.scale > 0 ? std::to_string(r % 1000) + "." +
                                          std::string(static_cast<std::size_t>(column.scale), '5')
                                    : std::to_string(r % 1000);
        case data::ColumnType::Date:
            return "15/0" + std::to_string(1 + r % 9) + "/2013";
    }
    return {};
}

struct Database {
    server::Connection connection;
    Database(const Target& target, const std::string& file, const data::ServerTable& table)
        : connection(params(target, file)) {
        server::createDatabase(connection, data::createTableStatement(table) + "\n");
    }
    ~Database() {
        try {
            connection.drop();
        } catch (...) {
        }
    }
    static server::ConnectionParams params(const Target& target, const std::string& file) {
        server::ConnectionParams p;
        p.set("Database", server::databaseString(target.host, target.folder + "/" + file));
        p.set("User_Name", target.user.empty() ? "SYSDBA" : target.user);
        p.set("Password", target.password);
        return p;
    }
};

// Wall-clock and process CPU seconds. On a machine shared with other work the wall clock
// also counts the time the process waited for a core; the CPU time (client and, embedded, the
// engine itself) does not.
struct Spent {
    double wall = 0, cpu = 0;
    Spent& operator+=(const Spent& o) {
        wall += o.wall;
        cpu += o.cpu;
        return *this;
    }
};

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Start {
    Clock::time_point wall = Clock::now();
    double cpu = cpuNow();
};

Spent seconds(const Start& start) {
    return {std::chrono::duration<double>(Clock::now() - start.wall).count(), cpuNow() - start.cpu};
}

// The four ways of writing rows, each able to go on where it stopped, so that baseline and
// buffer can take turns: a disk whose speed drifts during the run (other programs writing)
// then weighs on both alike.

// Baseline insert: one prepared INSERT of every column, values bound in the statement's own
// layout, a commit every 20 rows.
class BaselineInsert {
  public:
    BaselineInsert(server::Connection& c, const data::ServerTable& table)
        : c_(c), table_(table), converter_(c, sync::tableLayout(table)) {
        std::string names, marks;
        for (const auto& column : table.columns) {
            names += (names.empty() ? "" : ", ") + column.name;
            marks += marks.empty() ? "?" : ", ?";
        }
        server::Transaction tx(c);
        insert_.emplace(c, tx,
                        "INSERT INTO " + table.name + " (" + names + ") VALUES (" + marks + ")",
                        "baseline insert");
        tx.commit();
        converter_.createDataSet();
    }
    // Rows [from, to); returns the seconds spent on the server, not on making the values.
    Spent run(std::size_t from, std::size_t to) {
        // Values as the layout types them, made before the clock starts.
        std::vector<std::vector<server::Value>> values;
        for (std::size_t r = from; r < to; ++r) {
            converter_.insert();
            values.emplace_back();
            for (std::size_t i = 0; i < table_.columns.size(); ++i) {
                converter_.field(i).setAsString(cellText(table_, i, r));
                values.back().push_back(converter_.field(i).value());
            }
            converter_.cancel();
        }
        const Start start;
        std::vector<unsigned char> buffer(insert_->inputLength());
        std::optional<server::Transaction> tx;
        for (std::size_t r = from; r < to; ++r) {
            if (!tx) tx.emplace(c_);
            for (std::size_t i = 0; i < values[r - from].size(); ++i)
                server::fb::writeField(buffer.data(), insert_->inputFields()[i],
                                       values[r - from][i], "baseline");
            insert_->executeRaw(*tx, buffer.data(), nullptr);
            if ((r + 1) % kBatch == 0 || r + 1 == to) {
                tx->commit();
                tx.reset();
            }
        }
        return seconds(start);
    }

  private:
    server::Connection& c_;
    const data::ServerTable& table_;
    server::TableBuffer converter_;
    std::optional<server::fb::Statement> insert_;
};

// The upload's way: insert, set every field by name as text, post; apply every 20 rows.
class BufferInsert {
  public:
    BufferInsert(server::Connection& c, const data::ServerTable& table)
        : table_(table), cds_(c, sync::tableLayout(table)) {
        cds_.createDataSet();
    }
    Spent run(std::size_t from, std::size_t to) {
        const Start start;
        for (std::size_t r = from; r < to; ++r) {
            cds_.insert();
            for (std::size_t i = 0; i < table_.columns.size(); ++i)
                cds_.fieldByName(table_.columns[i].name).setAsString(cellText(table_, i, r));
            cds_.post();
            if ((r + 1) % kBatch == 0 || r + 1 == to) {
                const auto result = cds_.applyUpdates();
                if (!result.refused.empty() || result.rowByRow)
                    throw zelvo::Error("benchmark insert went row by row");
            }
        }
        return seconds(start);
    }

  private:
    const data::ServerTable& table_;
    server::TableBuffer cds_;
};

// Baseline mark: one prepared UPDATE ... SET ST_SINC = 'S' by key, a commit every 20 rows.
class BaselineMark {
  public:
    BaselineMark(server::Connection& c, const data::ServerTable& table) : c_(c), table_(table) {
        server::Transaction tx(c);
        update_.emplace(
            c, tx,
            "UPDATE " + table.name + " SET ST_SINC = 'S' WHERE " + table.columns[0].name + " = ?",
            "baseline mark");
        tx.commit();
    }
    Spent run(std::size_t from, std::size_t to) {
        std::vector<server::Value> keys;
        for (std::size_t r = from; r < to; ++r) keys.emplace_back(cellText(table_, 0, r));
        const Start start;
        std::vector<unsigned char> buffer(update_->inputLength());
        std::optional<server::Transaction> tx;
        for (std::size_t r = from; r < to; ++r) {
            if (!tx) tx.emplace(c_);
            server::fb::writeField(buffer.data(), update_->inputFields()[0], keys[r - from],
                                   "baseline");
            update_->executeRaw(*tx, buffer.data(), nullptr);
            if ((r + 1) % kBatch == 0 || r + 1 == to) {
                tx->commit();
                tx.reset();
            }
        }
        return seconds(start);
    }

  private:
    server::Connection& c_;
    const data::ServerTable& table_;
    std::optional<server::fb::Statement> update_;
};

// Baseline of the download's marking with bare statements: a cursor over the waiting rows, every
// field read as text (as the download copies them), and one prepared UPDATE by key per row, a
// commit every 20.
class BaselineReadMark {
  public:
    BaselineReadMark(server::Connection& c, const data::ServerTable& table, std::size_t rows)
        : c_(c), table_(table), rows_(rows) {
        server::Transaction tx(c);
        update_.emplace(
            c, tx,
            "UPDATE " + table.name + " SET ST_SINC = 'S' WHERE " + table.columns[0].name + " = ?",
            "baseline mark");
        tx.commit();
    }
    Spent run(std::size_t from, std::size_t to) {
        const Start start;
        if (!cursor_) {
            std::string columns;
            for (const auto& column : table_.columns)
                columns += (columns.empty() ? "" : ", ") + column.name;
            read_.emplace(c_, server::Transaction::Kind::ReadCommitted);
            select_.emplace(c_, *read_,
                            "SELECT " + columns + " FROM " + table_.name + " WHERE ST_SINC = ' '",
                            "baseline read");
            cursor_.emplace(select_->open(*read_, {}));
        }
        std::vector<unsigned char> buffer(update_->inputLength());
        std::optional<server::Transaction> tx;
        server::Value key;
        std::vector<server::Value> row(table_.columns.size());
        for (std::size_t r = from; r < to; ++r) {
            if (!cursor_->fetch()) throw zelvo::Error("baseline: rows missed");
            // Every field read as text, as the download copies them into the local table.
            for (std::size_t i = 0; i < row.size(); ++i) {
                cursor_->read(i, row[i]);
                copied_ += server::toText(row[i]).size();
            }
            key = row[0];
            if (!tx) tx.emplace(c_);
            server::fb::writeField(buffer.data(), update_->inputFields()[0], key, "baseline");
            update_->executeRaw(*tx, buffer.data(), nullptr);
            if ((r + 1) % kBatch == 0 || r + 1 == to) {
                tx->commit();
                tx.reset();
            }
        }
        if (to == rows_) {
            cursor_->close();
            cursor_.reset();
            select_.reset();
            read_->commit();
        }
        return seconds(start);
    }

  private:
    server::Connection& c_;
    const data::ServerTable& table_;
    std::size_t rows_;
    std::optional<server::fb::Statement> update_;
    std::optional<server::Transaction> read_;
    std::optional<server::fb::Statement> select_;
    std::optional<server::fb::Cursor> cursor_;
    std::size_t copied_ = 0;
};

// The download's way: open filtered on ST_SINC = ' ', read every field of the row, edit, set
// ST_SINC, post (the row leaves the view); apply every 20 rows.
class BufferMark {
  public:
    BufferMark(server::Connection& c, const data::ServerTable& table, std::size_t rows)
        : cds_(c, sync::tableLayout(table)), rows_(rows) {}
    Spent run(std::size_t from, std::size_t to) {
        const Start start;
        if (!cds_.active()) {
            cds_.setFilter("ST_SINC = ' '");
            cds_.setFiltered(true);
            cds_.open();
            if (cds_.recordCount() != rows_)
                throw zelvo::Error("benchmark: wrong number of waiting rows");
        }
        for (std::size_t r = from; r < to; ++r) {
            if (cds_.eof()) throw zelvo::Error("benchmark: rows missed");
            for (std::size_t i = 0; i < cds_.fieldCount(); ++i)
                copied_ += cds_.field(i).asString().size();
            cds_.edit();
            cds_.fieldByName("ST_SINC").setAsString("S");
            cds_.post();
            if ((r + 1) % kBatch == 0 || r + 1 == to) {
                const auto result = cds_.applyUpdates();
                if (!result.refused.empty() || result.rowByRow)
                    throw zelvo::Error("benchmark mark went row by row");
            }
        }
        if (to == rows_) {
            if (!cds_.eof() || copied_ == 0) throw zelvo::Error("benchmark: rows left over");
            cds_.close();
        }
        return seconds(start);
    }

  private:
    server::TableBuffer cds_;
    std::size_t rows_;
    std::size_t copied_ = 0;
};

// Runs the ways in turns of `round` rows, each on rows [from, to); returns their total seconds.
template <class... Ways>
std::array<Spent, sizeof...(Ways)> inTurns(std::size_t rows, std::size_t round, Ways&... ways) {
    std::array<Spent, sizeof...(Ways)> spent{};
    for (std::size_t from = 0; from < rows; from += round) {
        const std::size_t to = std::min(rows, from + round);
        std::size_t n = 0;
        ((spent[n++] += ways.run(from, to)), ...);
    }
    return spent;
}

std::size_t countMarked(server::Connection& c, const data::ServerTable& table) {
    server::Query q(c);
    q.addSql("select count(*) n from " + table.name + " where st_sinc = 'S'");
    q.open();
    return static_cast<std::size_t>(q.fieldByName("N").asInteger());
}

struct Row {
    std::string what;
    std::size_t rows;
    Spent baseline, buffer;
    double goal;
};

void measure(const Target& target, const data::ServerTable& table, std::vector<Row>& out,
             double goal) {
    const std::string stem = "bench-" + std::to_string(getpid()) + "-" + std::to_string(out.size());
    Database bare(target, stem + "-bare.fdb", table);
    Database bareRead(target, stem + "-bare-read.fdb", table);
    Database buffered(target, stem + "-buffer.fdb", table);
    const std::size_t round = std::max<std::size_t>(kBatch, target.rows / 20);
    {
        BaselineInsert a(bare.connection, table);
        BufferInsert b(buffered.connection, table);
        BaselineInsert fill(bareRead.connection, table);  // rows for the second baseline
        auto [bareTime, bufferTime, unused] = inTurns(target.rows, round, a, b, fill);
        (void)unused;
        out.push_back({"insert " + target.name, target.rows, bareTime, bufferTime, goal});
    }
    {
        BaselineMark a(bare.connection, table);
        BaselineReadMark b(bareRead.connection, table, target.rows);
        BufferMark c(buffered.connection, table, target.rows);
        auto [updateOnly, readUpdate, bufferTime] = inTurns(target.rows, round, a, b, c);
        out.push_back({"mark " + target.name, target.rows, readUpdate, bufferTime, goal});
        out.push_back({"  vs update only", target.rows, updateOnly, bufferTime, 0});
    }
    for (Database* db : {&bare, &bareRead, &buffered})
        if (countMarked(db->connection, table) != target.rows)
            throw zelvo::Error("benchmark: not every row was marked");
    std::fprintf(stderr, "  %s done\n", target.name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t rows = 100000;
    std::optional<std::size_t> proxyRowsOption;
    std::string tableName = "CLIENTES";
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--rows" || option == "--records")
            rows = std::stoul(argv[i + 1]);
        else if (option == "--proxy-rows")
            proxyRowsOption = std::stoul(argv[i + 1]);
        else if (option == "--table")
            tableName = argv[i + 1];
        else if (option == "--folder")
            folder = argv[i + 1];
        else if (option == "--server-folder")
            setenv("ZELVO_TEST_FB_DIR", argv[i + 1], 1);
    }
    const std::size_t proxyRows = proxyRowsOption.value_or(std::min<std::size_t>(rows, 2000));
    const data::ServerTable* table = data::findServerTable(tableName);
    if (!table) {
        std::fprintf(stderr, "no table %s\n", tableName.c_str());
        return 2;
    }
    try {
        std::vector<Row> results;
        const auto temp = folder / ("zelvo-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(temp);
        measure({"embedded", "", temp.string(), "", "", rows}, *table, results, 0.8);
        std::filesystem::remove_all(temp);

        const char* host = std::getenv("ZELVO_TEST_FB_HOST");
        const char* user = std::getenv("ZELVO_TEST_FB_USER");
        const char* password = std::getenv("ZELVO_TEST_FB_PASSWORD");
        const char* serverFolder = std::getenv("ZELVO_TEST_FB_DIR");
        if (host && user && password && serverFolder) {
            measure({"tcp", host, serverFolder, user, password, rows}, *table, results, 0.8);
            // The server's port rides on the host ("127.0.0.1/3051"); 3050 when it does not.
            const std::string hostText = host;
            const auto slash = hostText.find('/');
            const int serverPort =
                slash == std::string::npos ? 3050 : std::stoi(hostText.substr(slash + 1));
            zelvo::bench::DelayProxy proxy(serverPort, std::chrono::milliseconds(5));
            measure({"proxy 5ms", hostText.substr(0, slash) + "/" + std::to_string(proxy.port()),
                     serverFolder, user, password, proxyRows},
                    *table, results, 5.0);
        } else {
            std::fprintf(stderr, "no server (ZELVO_TEST_FB_*): tcp and proxy cases skipped\n");
        }

        std::printf("\nTable %s (%zu fields), apply every %zu rows\n", table->name.c_str(),
                    table->columns.size(), kBatch);
        std::printf("%-17s %7s | %12s %12s %6s %5s %-6s | %12s %12s %6s\n", "case", "rows",
                    "baseline r/s", "buffer r/s", "ratio", "goal", "", "cpu base r/s",
                    "cpu buf r/s", "ratio");
        bool allMet = true;
        for (const Row& r : results) {
            const double n = static_cast<double>(r.rows);
            const double ratio = r.baseline.wall / r.buffer.wall;
            const bool met = ratio >= r.goal;
            allMet = allMet && met;
            const char* verdict = r.goal == 0 ? "" : met ? "met" : "MISSED";
            std::printf("%-17s %7zu | %12.0f %12.0f %6.2f %5.1f %-6s | %12.0f %12.0f %6.2f\n",
                        r.what.c_str(), r.rows, n / r.baseline.wall, n / r.buffer.wall, ratio,
                        r.goal, verdict, n / r.baseline.cpu, n / r.buffer.cpu,
                        r.baseline.cpu / r.buffer.cpu);
        }
        std::printf(
            "rows per second by the wall clock; \"cpu\" columns: by this process's CPU "
            "time (client, proxy, and the engine itself when embedded)\n\n");
        // One machine-readable line per measure for bench/run.
        for (const Row& r : results) {
            if (r.goal == 0) continue;
            const double n = static_cast<double>(r.rows);
            const double ratio = r.baseline.wall / r.buffer.wall;
            std::printf("bench-result,server %s %s %zu,%.0f rec/s,%.0f rec/s,%.2f,>= %g,%s\n",
                        r.what.c_str(), table->name.c_str(), r.rows, n / r.buffer.wall,
                        n / r.baseline.wall, ratio, r.goal, ratio >= r.goal ? "yes" : "no");
        }
        std::fflush(stdout);
        // A missed goal is a result (met = no), not a failure of the benchmark.
        (void)allMet;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
