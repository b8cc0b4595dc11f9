// Speed of the table buffer against a bare prepared statement, measured in the same run:
// inserts of new rows (upload) and marks of ST_SINC (download), applying every 20 rows, on the
// embedded engine, over TCP to 127.0.0.1, and through a proxy adding 5 ms each way.
//
//   server_bench [--rows N] [--proxy-rows N] [--table NAME]
//
// The TCP and proxy cases use the server named by ZELVO_TEST_FB_HOST, ZELVO_TEST_FB_USER,
// ZELVO_TEST_FB_PASSWORD and ZELVO_TEST_FB_DIR (bench/server/run starts one); without them only
// the embedded case runs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Baseline insert: one prepared INSERT of every column, values bound in the statement's own
// layout, a commit every 20 rows.
double baselineInsert(server::Connection& c, const data::ServerTable& table, std::size_t rows) {
    std::string names, marks;
    for (const auto& column : table.columns) {
        names += (names.empty() ? "" : ", ") + column.name;
        marks += marks.empty() ? "?" : ", ?";
    }
    // Values as the layout types them, made before the clock starts.
    server::TableBuffer converter(c, table);
    converter.createDataSet();
    std::vector<std::vector<server::Value>> values(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        converter.insert();
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            converter.field(i).setAsString(cellText(table, i, r));
            values[r].push_back(converter.field(i).value());
        }
        converter.cancel();
    }
    const auto start = Clock::now();
    std::optional<server::Transaction> tx(std::in_place, c);
    server::fb::Statement insert(
        c, *tx, "INSERT INTO " + table.name + " (" + names + ") VALUES (" + marks + ")",
        "baseline insert");
    std::vector<unsigned char> buffer(insert.inputLength());
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t i = 0; i < values[r].size(); ++i)
            server::fb::writeField(buffer.data(), insert.inputFields()[i], values[r][i],
                                   "baseline");
        insert.executeRaw(*tx, buffer.data(), nullptr);
        if ((r + 1) % kBatch == 0 || r + 1 == rows) {
            tx->commit();
            if (r + 1 < rows) tx.emplace(c);
        }
    }
    return seconds(start);
}

// The upload's way: insert, set every field by name as text, post; apply every 20 rows.
double bufferInsert(server::Connection& c, const data::ServerTable& table, std::size_t rows) {
    const auto start = Clock::now();
    server::TableBuffer cds(c, table);
    cds.createDataSet();
    for (std::size_t r = 0; r < rows; ++r) {
        cds.insert();
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            cds.fieldByName(table.columns[i].name).setAsString(cellText(table, i, r));
        cds.post();
        if ((r + 1) % kBatch == 0 || r + 1 == rows) {
            const auto result = cds.applyUpdates();
            if (!result.refused.empty() || result.rowByRow)
                throw zelvo::Error("benchmark insert went row by row");
        }
    }
    cds.close();
    return seconds(start);
}

// Baseline mark: one prepared UPDATE ... SET ST_SINC = 'S' by key, a commit every 20 rows.
double baselineMark(server::Connection& c, const data::ServerTable& table, std::size_t rows) {
    std::vector<server::Value> keys;
    for (std::size_t r = 0; r < rows; ++r) keys.emplace_back(cellText(table, 0, r));
    const auto start = Clock::now();
    std::optional<server::Transaction> tx(std::in_place, c);
    server::fb::Statement update(
        c, *tx,
        "UPDATE " + table.name + " SET ST_SINC = 'S' WHERE " + table.columns[0].name + " = ?",
        "baseline mark");
    std::vector<unsigned char> buffer(update.inputLength());
    for (std::size_t r = 0; r < rows; ++r) {
        server::fb::writeField(buffer.data(), update.inputFields()[0], keys[r], "baseline");
        update.executeRaw(*tx, buffer.data(), nullptr);
        if ((r + 1) % kBatch == 0 || r + 1 == rows) {
            tx->commit();
            if (r + 1 < rows) tx.emplace(c);
        }
    }
    return seconds(start);
}

// The download's way: open filtered on ST_SINC = ' ', read the row, edit, set ST_SINC, post
// (the row leaves the view); apply every 20 rows.
double bufferMark(server::Connection& c, const data::ServerTable& table, std::size_t rows) {
    const auto start = Clock::now();
    server::TableBuffer cds(c, table);
    cds.setFilter("ST_SINC = ' '");
    cds.setFiltered(true);
    cds.open();
    if (cds.recordCount() != rows) throw zelvo::Error("benchmark: wrong number of waiting rows");
    std::size_t marked = 0;
    std::size_t copied = 0;
    while (!cds.eof()) {
        for (std::size_t i = 0; i < cds.fieldCount(); ++i) copied += cds.field(i).asString().size();
        cds.edit();
        cds.fieldByName("ST_SINC").setAsString("S");
        cds.post();
        if (++marked % kBatch == 0) {
            const auto result = cds.applyUpdates();
            if (!result.refused.empty() || result.rowByRow)
                throw zelvo::Error("benchmark mark refused");
        }
    }
    cds.applyUpdates();
    cds.close();
    if (marked != rows || copied == 0) throw zelvo::Error("benchmark: rows missed");
    return seconds(start);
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
    double baseline, buffer;  // rows per second
    double goal;
};

void measure(const Target& target, const data::ServerTable& table, std::vector<Row>& out,
             double goal) {
    const std::string stem = "bench-" + std::to_string(getpid()) + "-" + std::to_string(out.size());
    Database bare(target, stem + "-bare.fdb", table);
    Database buffered(target, stem + "-buffer.fdb", table);
    const double insertBare = baselineInsert(bare.connection, table, target.rows);
    const double insertBuffer = bufferInsert(buffered.connection, table, target.rows);
    out.push_back({"insert " + target.name, target.rows, target.rows / insertBare,
                   target.rows / insertBuffer, goal});
    std::fflush(stdout);
    const double markBare = baselineMark(bare.connection, table, target.rows);
    const double markBuffer = bufferMark(buffered.connection, table, target.rows);
    if (countMarked(bare.connection, table) != target.rows ||
        countMarked(buffered.connection, table) != target.rows)
        throw zelvo::Error("benchmark: not every row was marked");
    out.push_back({"mark " + target.name, target.rows, target.rows / markBare,
                   target.rows / markBuffer, goal});
    std::fprintf(stderr, "  %s done\n", target.name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t rows = 100000, proxyRows = 2000;
    std::string tableName = "CLIENTES";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--rows")
            rows = std::stoul(argv[i + 1]);
        else if (option == "--proxy-rows")
            proxyRows = std::stoul(argv[i + 1]);
        else if (option == "--table")
            tableName = argv[i + 1];
    }
    const data::ServerTable* table = data::findServerTable(tableName);
    if (!table) {
        std::fprintf(stderr, "no table %s\n", tableName.c_str());
        return 2;
    }
    try {
        std::vector<Row> results;
        const auto temp =
            std::filesystem::temp_directory_path() / ("zelvo-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(temp);
        measure({"embedded", "", temp.string(), "", "", rows}, *table, results, 0.8);
        std::filesystem::remove_all(temp);

        const char* host = std::getenv("ZELVO_TEST_FB_HOST");
        const char* user = std::getenv("ZELVO_TEST_FB_USER");
        const char* password = std::getenv("ZELVO_TEST_FB_PASSWORD");
        const char* folder = std::getenv("ZELVO_TEST_FB_DIR");
        if (host && user && password && folder) {
            measure({"tcp", host, folder, user, password, rows}, *table, results, 0.8);
            zelvo::bench::DelayProxy proxy(3050, std::chrono::milliseconds(5));
            measure({"proxy 5ms", std::string(host) + "/" + std::to_string(proxy.port()), folder,
                     user, password, proxyRows},
                    *table, results, 5.0);
        } else {
            std::fprintf(stderr, "no server (ZELVO_TEST_FB_*): tcp and proxy cases skipped\n");
        }

        std::printf("\nTable %s (%zu fields), apply every %zu rows\n", table->name.c_str(),
                    table->columns.size(), kBatch);
        std::printf("%-18s %8s %14s %14s %8s %6s %s\n", "case", "rows", "baseline r/s",
                    "buffer r/s", "ratio", "goal", "");
        bool allMet = true;
        for (const Row& r : results) {
            const double ratio = r.buffer / r.baseline;
            const bool met = ratio >= r.goal;
            allMet = allMet && met;
            std::printf("%-18s %8zu %14.0f %14.0f %8.2f %6.1f %s\n", r.what.c_str(), r.rows,
                        r.baseline, r.buffer, ratio, r.goal, met ? "met" : "MISSED");
        }
        return allMet ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
