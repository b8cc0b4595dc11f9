// Speed and memory of the import's download against a baseline measured in the same run.
//
//   import_bench [--records N] [--small N] [--memory] [--proxy-rows N] [--folder DIR]
//   import_bench --prepare N DIR   (N waiting rows in DIR, for a profiler; prints the command)
//
// The server's ITEM table (85 columns) holds --records rows (default 100,000), all waiting;
// they are imported into a local ITEM table with three index files of one tag each
// (UPPER(DESCRICAO), CODITEM, GRUPO+CODITEM), as the import run does it: the waiting rows
// selected on the server and streamed, the journal, each record appended on its own with its
// index files kept current, the marks applied in batches. The download runs in a process of
// its own, whose peak memory is reported.
//
// Baselines, in the same run on the same data, each with a fresh database and local table of its
// own, values made before the clock starts: the waiting rows marked through one bare prepared
// UPDATE by key committing every 20 rows, plus the table engine appending the same records (each
// append on its own, as a run posts them); and what the server and the disk can take: the same
// UPDATEs in one transaction and the same appends in one batch of the table engine, the local
// files forced to disk once at the end. When --records is larger than --small (default 10,000),
// --small rows are measured too, for the growth of the import's time against n log n.
//
// On the embedded engine always; over TCP to the server named by ZELVO_TEST_FB_HOST,
// ZELVO_TEST_FB_USER, ZELVO_TEST_FB_PASSWORD and ZELVO_TEST_FB_DIR when set (bench/import/run
// starts one), and then also --proxy-rows rows (default 10,000, at most --records) through a
// proxy adding 5 ms each way. With --records 1000000 or --memory, peak memory is measured with
// a server table of 1,000,000 rows of which 100,000 wait. --folder holds the local tables and
// the embedded databases (default: the system's temporary folder, on the disk as a user's
// company folder is); a memory-backed folder (/dev/shm) takes the disk's forced writes out and
// shows the program's own costs.
//
// Besides the readable lines, one machine line per measure:
//   bench-result,<measure>,<ours>,<baseline>,<ratio>,<goal>,<met>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../growth.h"
#include "../server/delay_proxy.h"
#include "common/dates.h"
#include "common/error.h"
#include "data/catalogue.h"
#include "data/schema.h"
#include "server/connection.h"
#include "server/message.h"
#include "server/query.h"
#include "server/schema.h"
#include "server/statement.h"
#include "server/table_buffer.h"
#include "server/transaction.h"
#include "sync/import/importacao.h"
#include "sync/import/journal.h"
#include "sync/run_observer.h"
#include "sync/schema/table_layout.h"
#include "xbase/index.h"
#include "xbase/table.h"
#include "xbase/table_create.h"

namespace {

using namespace zelvo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Target {
    std::string name;
    std::string host;    // "" embedded, "127.0.0.1", "127.0.0.1/port"
    std::string folder;  // where the server keeps the databases
    std::string user = "SYSDBA";
    std::string password;
};

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this process so far, every thread.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

server::ConnectionParams params(const Target& target, const std::string& file) {
    server::ConnectionParams p;
    p.set("Database", server::databaseString(target.host, target.folder + "/" + file));
    p.set("User_Name", target.user);
    p.set("Password", target.password);
    return p;
}

const data::ServerTable& itemTable() {
    return *data::findServerTable("ITEM");
}

// A digit 0-9 as a derived table, for generating rows on the server.
const char kDigits[] =
    "(SELECT 0 AS X FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE UNION ALL "
    "SELECT 2 FROM RDB$DATABASE UNION ALL SELECT 3 FROM RDB$DATABASE UNION ALL "
    "SELECT 4 FROM RDB$DATABASE UNION ALL SELECT 5 FROM RDB$DATABASE UNION ALL "
    "SELECT 6 FROM RDB$DATABASE UNION ALL SELECT 7 FROM RDB$DATABASE UNION ALL "
    "SELECT 8 FROM RDB$DATABASE UNION ALL SELECT 9 FROM RDB$DATABASE)";

// A new database with ITEM holding `total` rows (codes I0000000000, ...), every `step`-th
// waiting.
void makeServer(const Target& target, const std::string& file, std::size_t total,
                std::size_t step) {
    server::Connection connection(params(target, file));
    server::createDatabase(connection, data::createTableStatement(itemTable()));
    std::string from, number;
    std::size_t scale = 1;
    for (int d = 0; scale < total; ++d, scale *= 10) {
        const std::string alias = "D" + std::to_string(d);
        from += (from.empty() ? "" : ", ") + std::string(kDigits) + " " + alias;
        number += (number.empty() ? "" : " + ") + std::to_string(scale) + " * " + alias + ".X";
    }
    if (from.empty()) return;
    const std::string i = "N.I";
    const std::string sql =
        "INSERT INTO ITEM (CODITEM, DESCRICAO, CDTRIBI, RED_ITM, TP_PRODUTO, GRUPO, UNIDADE, "
        "QTD_CAIXA, SALATUAL, CUSTMEDIO, VENDANORM, ULTFORN1, ULTAQUIS, ULTVENDA, PESO_LIQ, "
        "CLASFISC, COD_CFO, USUARIO, COD_NCM, LOCALIZA, COD_BARRA, ST_SINC) "
        "SELECT 'I' || LPAD(" +
        i + ", 10, '0'), 'PRODUTO ' || " + i + " || ' LINHA ' || MOD(" + i + ", 977), MOD(" + i +
        ", 90), MOD(" + i + ", 10000) / 1000.0, 'A', 'G' || MOD(" + i + ", 97), 'UN', 12, MOD(" +
        i + ", 5000) + 0.125, MOD(" + i + ", 700) + 0.3333, MOD(" + i + ", 900) + 0.5, LPAD(MOD(" +
        i + ", 999), 5, '0'), DATEADD(MOD(" + i +
        ", 3650) DAY TO DATE '2015-01-01'), DATEADD(MOD(" + i +
        ", 365) DAY TO DATE '2024-01-01'), 1.25, '8471', '5102', 'BENCH', '84713012', "
        "'PRATELEIRA ' || MOD(" +
        i + ", 50), '789' || LPAD(" + i +
        ", 10, '0'), "
        "CASE WHEN MOD(" +
        i + ", " + std::to_string(step) +
        ") = 0 THEN ' ' ELSE 'S' END "
        "FROM (SELECT " +
        number + " AS I FROM " + from + ") N WHERE " + i + " < " + std::to_string(total);
    server::Query::execute(connection, sql);
}

// The local fields of a server table's columns: numbers with room for their sign and point.
std::vector<xbase::FieldSpec> localFields(const data::ServerTable& table) {
    std::vector<xbase::FieldSpec> fields;
    for (const data::Column& c : table.columns) {
        if (c.type == data::ColumnType::Char) {
            fields.push_back({c.name, 'C', c.size});
        } else if (c.type == data::ColumnType::Date) {
            fields.push_back({c.name, 'D', 8});
        } else {
            fields.push_back({c.name, 'N', std::min(c.size + 2, 20), c.scale});
        }
    }
    return fields;
}

// The local ITEM table: the server's columns (numbers with room for their sign and point),
// three index files of one tag each.
void makeLocal(const fs::path& folder) {
    fs::create_directories(folder);
    xbase::TableSpec tableSpec;
    tableSpec.format = xbase::TableFormat::FoxPro2;
    tableSpec.fields = localFields(itemTable());
    auto disk = xbase::diskFolder(folder);
    xbase::createTable(*disk, "ITEM", tableSpec);
    xbase::Table table(folder, "ITEM");
    table.open();
    const std::pair<const char*, const char*> tags[] = {
        {"SIDESCIT", "UPPER(DESCRICAO)"}, {"CODITEM", "CODITEM"}, {"SIORIGIT", "GRUPO+CODITEM"}};
    for (const auto& [file, expression] : tags) {
        auto index =
            xbase::IndexFile::create(disk->create(std::string(file) + ".cdx"), table.fields());
        index->createTag({file, expression, "", false, false, false}, table.recordScan());
    }
}

xbase::TableOptions itemOptions() {
    xbase::TableOptions options;
    options.indexFiles = data::findLocalTable("ITEM")->indexFiles;
    return options;
}

class QuietObserver : public sync::RunObserver {
  public:
    void setLabel(const std::string&) override {}
    void setProgressMaximum(int) override {}
    void setProgressPosition(int p) override { position_ = p; }
    int progressPosition() const override { return position_; }
    void setStatusPanel(const std::string&) override {}
    void showMessage(const std::string&) override {}
    void processEvents() override {}

  private:
    int position_ = 0;
};

// This process's peak resident memory in KB. Not getrusage's maxrss: Linux carries that over
// from the parent through fork and exec, so a child forked by a large parent would report the
// parent's size. VmHWM belongs to the memory of the program now running.
long peakMemoryKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) throw Error("cannot read /proc/self/status for the peak memory");
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(status);
    if (kb < 0) throw Error("/proc/self/status gives no VmHWM");
    return kb;
}

// The download in this process (run by the child): prints "seconds cpu-seconds appended marked
// maxrss-kb".
int childImport(const std::string& database, const std::string& user, const fs::path& folder) {
    server::ConnectionParams p;
    p.set("Database", database);
    p.set("User_Name", user);
    if (const char* password = std::getenv("ZELVO_BENCH_PASSWORD")) p.set("Password", password);
    server::Connection connection(p);
    connection.open();
    QuietObserver observer;
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    sync::TableImport stats;
    {
        sync::ImportJournal journal(folder);
        sync::ImportSession session(observer, journal, today());
        server::TableBuffer cds(connection, sync::tableLayout(itemTable()));
        xbase::Table IBD(folder, "ITEM", itemOptions());
        sync::Importacao(session, cds, IBD, 0, 0);
        IBD.close();
        stats = session.tables.back();
        if (!session.refused.empty()) throw Error("the server refused marks");
    }
    const double elapsed = seconds(start);
    const double cpu = cpuSeconds() - cpuStart;
    std::printf("%.6f %.6f %zu %zu %ld\n", elapsed, cpu, stats.appended, stats.marked,
                peakMemoryKb());
    return 0;
}

struct ImportMeasure {
    double seconds = 0;
    double cpu = 0;
    std::size_t appended = 0;
    std::size_t marked = 0;
    long maxRssKb = 0;
};

// Runs the download in a fresh process of this program, so its memory is its own.
ImportMeasure importInChild(const Target& target, const std::string& databaseString,
                            const fs::path& folder) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw Error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::setenv("ZELVO_BENCH_PASSWORD", target.password.c_str(), 1);
        ::execl("/proc/self/exe", "import_bench", "--child-import", databaseString.c_str(),
                target.user.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ImportMeasure m;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "%lf %lf %zu %zu %ld", &m.seconds, &m.cpu, &m.appended,
                    &m.marked, &m.maxRssKb) != 5) {
        throw Error("the import process failed: " + output);
    }
    return m;
}

// The waiting rows' field texts, as the download reads them, for the baseline's appends.
std::vector<std::vector<std::string>> waitingRows(server::Connection& connection) {
    server::TableBuffer cds(connection, sync::tableLayout(itemTable()));
    cds.setFilter("ST_SINC = ' '");
    cds.setFiltered(true);
    cds.open();
    std::vector<std::vector<std::string>> rows;
    for (; !cds.eof(); cds.next()) {
        std::vector<std::string> row;
        for (std::size_t i = 0; i < cds.fieldCount(); ++i) row.push_back(cds.field(i).asString());
        rows.push_back(std::move(row));
    }
    cds.close();
    return rows;
}

// How long reading the waiting rows alone takes, as the import reads them (through the table
// buffer, streamed from the server): no baseline includes it, the import cannot do without it.
double readingSeconds(server::Connection& connection) {
    const auto start = Clock::now();
    server::TableBuffer cds(connection, sync::tableLayout(itemTable()));
    cds.setFilter("ST_SINC = ' '");
    cds.setFiltered(true);
    cds.open();
    std::size_t rows = 0;
    for (; !cds.eof(); cds.next()) ++rows;
    if (rows == 0) throw Error("no waiting rows to read");
    return seconds(start);
}

struct BaselineMeasure {
    double marks = 0;
    double appends = 0;
    double cpu = 0;  // processor time of both
    double seconds() const { return marks + appends; }
};

// How a baseline groups its work.
struct BaselineShape {
    std::size_t commitEvery;  // marks committed every so many rows; 0: once, after the last
    bool oneBatch;            // the appends in one batch of the table engine, else each on its own
};

// The run's grouping: a commit every 20 marks, each append on its own (as a run posts them).
constexpr BaselineShape kPerBatch{20, false};
// What the server and the disk can take: every mark in one transaction, every append in one
// batch, the local files forced to disk once at the end.
constexpr BaselineShape kOneTransaction{0, true};

// The waiting rows marked through one bare prepared UPDATE by key and the same records appended
// by the table engine, grouped as `shape` says; the table forced to disk at the end.
BaselineMeasure baseline(server::Connection& connection, const fs::path& folder,
                         BaselineShape shape) {
    const auto rows = waitingRows(connection);
    BaselineMeasure m;

    std::optional<server::fb::Statement> update;
    {
        server::Transaction tx(connection);
        // By the table's key, the synchroniser's identity column, as the import's marks go.
        update.emplace(connection, tx, "UPDATE ITEM SET ST_SINC = 'S' WHERE ID_SINC = ?",
                       "baseline update");
        tx.commit();
    }
    std::vector<server::Value> keys;
    {
        server::Query waiting(connection);
        waiting.addSql("SELECT ID_SINC FROM ITEM WHERE ST_SINC = ' '");
        for (waiting.open(); !waiting.eof(); waiting.next()) keys.push_back(waiting.field(0).value());
    }
    const double cpuStart = cpuSeconds();
    auto start = Clock::now();
    std::vector<unsigned char> buffer(update->inputLength());
    std::optional<server::Transaction> tx;
    for (std::size_t r = 0; r < keys.size(); ++r) {
        if (!tx) tx.emplace(connection);
        server::fb::writeField(buffer.data(), update->inputFields()[0], keys[r], "baseline");
        update->executeRaw(*tx, buffer.data(), nullptr);
        const bool last = r + 1 == keys.size();
        if (last || (shape.commitEvery > 0 && (r + 1) % shape.commitEvery == 0)) {
            tx->commit();
            tx.reset();
        }
    }
    m.marks = seconds(start);

    xbase::Table table(folder, "ITEM", itemOptions());
    table.open();
    start = Clock::now();
    {
        std::optional<xbase::Table::Batch> batch;
        if (shape.oneBatch) batch.emplace(table);
        for (const auto& row : rows) {
            table.insert();
            for (std::size_t f = 0; f < row.size(); ++f)
                table.field(static_cast<int>(f)).setText(row[f]);
            table.post();
        }
        if (batch) batch->commit();
    }
    table.flush();
    m.appends = seconds(start);
    m.cpu = cpuSeconds() - cpuStart;
    if (table.recordCount() != rows.size()) throw Error("the baseline did not append every row");
    server::Query left(connection);
    left.addSql("SELECT COUNT(*) FROM ITEM WHERE ST_SINC = ' '");
    left.open();
    if (left.field(0).asInteger() != 0) throw Error("the baseline left rows waiting");
    return m;
}

void dropDatabase(const Target& target, const std::string& file) {
    try {
        server::Connection connection(params(target, file));
        connection.open();
        connection.drop();
    } catch (const std::exception&) {
    }
}

struct Comparison {
    ImportMeasure imported;
    BaselineMeasure base;
    BaselineMeasure oneTransaction;
    double baselineSeconds() const { return base.seconds(); }
};

// One comparison: import and baselines on equal data, each with a fresh database and local
// table of its own. `oneTransaction`: the one-transaction baseline too.
Comparison compare(const std::string& what, const Target& serverTarget, const Target& clientTarget,
                   const fs::path& work, std::size_t total, std::size_t waiting,
                   bool oneTransaction = true) {
    const std::size_t step = std::max<std::size_t>(1, total / waiting);
    std::vector<std::string> cases = {"import", "baseline"};
    if (oneTransaction) cases.push_back("onetx");
    for (const std::string& name : cases) {
        makeServer(serverTarget, name + ".fdb", total, step);
        makeLocal(work / name);
    }

    const std::string database =
        server::databaseString(clientTarget.host, clientTarget.folder + "/import.fdb");
    const ImportMeasure imported = importInChild(clientTarget, database, work / "import");

    auto measureBaseline = [&](const std::string& name, BaselineShape shape) {
        server::Connection connection(params(clientTarget, name + ".fdb"));
        connection.open();
        return baseline(connection, work / name, shape);
    };
    const BaselineMeasure base = measureBaseline("baseline", kPerBatch);
    BaselineMeasure one;
    double reading = 0;
    if (oneTransaction) {
        {
            server::Connection connection(params(clientTarget, "onetx.fdb"));
            connection.open();
            reading = readingSeconds(connection);
        }
        one = measureBaseline("onetx", kOneTransaction);
    }
    {
        server::Connection connection(params(serverTarget, "import.fdb"));
        connection.open();
        server::Query left(connection);
        left.addSql("SELECT COUNT(*) FROM ITEM WHERE ST_SINC = ' '");
        left.open();
        if (left.field(0).asInteger() != 0 || imported.appended != imported.marked)
            throw Error("the import left rows waiting");
    }
    const double n = static_cast<double>(imported.appended);
    std::printf(
        "%-26s %7zu of %7zu rows | import %6.0f rows/s, peak %5.1f MB | baseline %6.0f rows/s "
        "(marks %.1f s + appends %.1f s) | import/baseline: time %.2f, processor %.2f\n",
        what.c_str(), imported.appended, total, n / imported.seconds, imported.maxRssKb / 1024.0,
        n / base.seconds(), base.marks, base.appends, imported.seconds / base.seconds(),
        imported.cpu / base.cpu);
    if (oneTransaction) {
        std::printf("%-26s one transaction, one batch: %6.0f rows/s (marks %.2f s + appends %.2f s)"
                    "; reading the rows alone %.2f s\n",
                    "", n / one.seconds(), one.marks, one.appends, reading);
    }
    std::fflush(stdout);
    for (const std::string& name : cases) {
        dropDatabase(serverTarget, name + ".fdb");
        fs::remove_all(work / name);
    }
    return {imported, base, one};
}

void benchResult(const std::string& measure, const std::string& ours, const std::string& base,
                 double ratio, const char* goal, bool met) {
    std::printf("bench-result,%s,%s,%s,%.2f,%s,%s\n", measure.c_str(), ours.c_str(), base.c_str(),
                ratio, goal, met ? "yes" : "no");
    std::fflush(stdout);
}

std::string secondsText(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

// The import against its baselines: time at most 1.7 times the per-batch baseline's; rate at
// least half the one-transaction baseline's.
void timeResults(const std::string& where, const Comparison& c, std::size_t rows) {
    const double ratio = c.imported.seconds / c.baselineSeconds();
    benchResult("import " + where + " vs marks+appends " + std::to_string(rows),
                secondsText(c.imported.seconds), secondsText(c.baselineSeconds()), ratio, "<= 1.7",
                ratio <= 1.7);
    const double n = static_cast<double>(c.imported.appended);
    const double rate = c.oneTransaction.seconds() / c.imported.seconds;
    char ours[32], base[32];
    std::snprintf(ours, sizeof ours, "%.0f rec/s", n / c.imported.seconds);
    std::snprintf(base, sizeof base, "%.0f rec/s", n / c.oneTransaction.seconds());
    benchResult("import " + where + " vs one transaction " + std::to_string(rows), ours, base,
                rate, ">= 0.5", rate >= 0.5);
}

// Time from `small` to `rows` waiting rows against n log n: the import's growth factor over the
// bound's, at most 1.
void growthResult(const std::string& where, std::size_t small, std::size_t rows, double smallTime,
                  double rowsTime) {
    const bench::Growth g = bench::growth(small, rows, smallTime, rowsTime);
    char ours[32], base[32];
    std::snprintf(ours, sizeof ours, "x%.2f", g.time);
    std::snprintf(base, sizeof base, "x%.2f n log n", g.bound);
    benchResult("import " + where + " time growth " + std::to_string(small) + " to " +
                    std::to_string(rows),
                ours, base, g.ratio, "<= 1", g.ratio <= 1);
}

std::size_t option(int argc, char** argv, const char* name, std::size_t fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == name) return std::stoul(argv[i + 1]);
    return fallback;
}

std::string textOption(int argc, char** argv, const char* name, std::string fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == name) return argv[i + 1];
    return fallback;
}

// What numbering above the local maximum under the append lock costs a renumbered table: the
// receivables (SIRBMOV) of a company holding `existing` records, `waiting` more imported in this
// process. The numbering reads the codes of the records already there once (a scan) and, at
// each append, the records others appended meanwhile (none here). Measured: the import, and that
// scan on its own; goal: the scan at most a tenth of the import.
void renumberingCost(const fs::path& work, std::size_t existing, std::size_t waiting) {
    const fs::path folder = work / "receivables";
    fs::create_directories(folder);
    const data::ServerTable& receivables = *data::findServerTable("SIRBMOV");
    server::ConnectionParams p;
    p.set("Database", (work / "db" / "receivables.fdb").string());
    p.set("User_Name", "SYSDBA");
    server::Connection connection(p);
    server::createDatabase(connection, data::createTableStatement(receivables));
    server::Query::execute(connection,
                           "EXECUTE BLOCK AS DECLARE n INTEGER = 0; BEGIN WHILE (n < " +
                               std::to_string(waiting) +
                               ") DO BEGIN n = n + 1; INSERT INTO SIRBMOV (CODIGO_RB, NUMERO_DOC, "
                               "VALOR, ST_SINC) VALUES (LPAD(:n, 6, '0'), 'D' || :n, 10.5, ' '); "
                               "END END");
    xbase::TableSpec tableSpec;
    tableSpec.format = xbase::TableFormat::FoxPro2;
    tableSpec.fields = localFields(receivables);
    auto disk = xbase::diskFolder(folder);
    xbase::createTable(*disk, "SIRBMOV", tableSpec);
    xbase::TableOptions options;
    options.indexFiles = {"SIRBCOD"};
    {
        xbase::Table table(folder, "SIRBMOV");
        table.open();
        auto index = xbase::IndexFile::create(disk->create("SIRBCOD.cdx"), table.fields());
        index->createTag({"SIRBCOD", "CODIGO_RB", "", false, false, false}, table.recordScan());
        table.close();
        xbase::Table filled(folder, "SIRBMOV", options);
        filled.open();
        xbase::Table::Batch batch(filled);
        char code[16];
        for (std::size_t n = 1; n <= existing; ++n) {
            std::snprintf(code, sizeof code, "%06zu", n);
            filled.insert();
            filled.fieldByName("CODIGO_RB").setText(code);
            filled.fieldByName("ST_SINC").setText("S");
            filled.post();
        }
        batch.commit();
    }
    QuietObserver observer;
    xbase::Table IBD(folder, "SIRBMOV", options);
    IBD.open();
    const int codeField = IBD.layout().fieldIndex("CODIGO_RB");
    auto start = Clock::now();
    long highest = 0;
    IBD.scan([&](const xbase::Record& record) {
        const std::string text = record.text(codeField);
        if (!text.empty()) highest = std::max(highest, std::stol(text));
    });
    const double scan = seconds(start);
    start = Clock::now();
    {
        sync::ImportJournal journal(folder);
        sync::ImportSession session(observer, journal, today());
        server::TableBuffer cds(connection, sync::tableLayout(receivables));
        sync::Importacao(session, cds, IBD, static_cast<std::int32_t>(highest), 0);
        if (session.tables.back().appended != waiting) throw Error("not every receivable came");
    }
    const double imported = seconds(start);
    IBD.close();
    connection.drop();
    fs::remove_all(folder);
    std::printf("%-28s %zu rows into %zu | import %.3f s, the numbering's scan %.4f s (%.3f)\n",
                "receivables, renumbered", waiting, existing, imported, scan, scan / imported);
    benchResult("import renumbering scan vs receivables import " + std::to_string(waiting) +
                    " into " + std::to_string(existing),
                secondsText(scan), secondsText(imported), scan / imported, "<= 0.1",
                scan / imported <= 0.1);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 5 && std::string(argv[1]) == "--child-import")
            return childImport(argv[2], argv[3], argv[4]);
        if (argc == 4 && std::string(argv[1]) == "--prepare") {
            // For a profiler: an embedded server database and a local folder of N waiting rows
            // in DIR, and the command that imports them, printed.
            const fs::path dir = fs::absolute(argv[3]);
            const std::size_t n = std::stoul(argv[2]);
            fs::create_directories(dir);
            const Target embedded{"embedded", "", dir.string(), "SYSDBA", ""};
            makeServer(embedded, "import.fdb", n, 1);
            makeLocal(dir / "import");
            std::printf("%s --child-import %s SYSDBA %s\n", argv[0], (dir / "import.fdb").c_str(),
                        (dir / "import").c_str());
            return 0;
        }

        const std::size_t rows = std::max<std::size_t>(1, option(argc, argv, "--records", 100000));
        const std::size_t small = std::max<std::size_t>(1, option(argc, argv, "--small", 10000));
        const std::size_t proxyRows =
            std::min(rows, option(argc, argv, "--proxy-rows", std::min<std::size_t>(rows, 10000)));
        bool memory = rows >= 1000000;
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == "--memory") memory = true;
        const fs::path work =
            fs::path(textOption(argc, argv, "--folder", fs::temp_directory_path().string())) /
            ("zelvo-import-bench-" + std::to_string(::getpid()));
        fs::create_directories(work / "db");
        std::printf("folder %s\n", work.c_str());

        // Each target at --records and, when that is larger, at --small: the growth between.
        auto measureTarget = [&](const std::string& where, const Target& target) {
            const Comparison large = compare(where, target, target, work, rows, rows);
            timeResults(where, large, rows);
            if (small < rows) {
                const Comparison little = compare(where, target, target, work, small, small);
                timeResults(where, little, small);
                growthResult(where, small, rows, little.imported.seconds, large.imported.seconds);
            }
        };
        const Target embedded{"embedded", "", (work / "db").string(), "SYSDBA", ""};
        measureTarget("embedded", embedded);
        renumberingCost(work, rows, std::min<std::size_t>(rows, 10000));

        if (memory) {
            // Memory must not grow with the server table: 1,000,000 rows, 100,000 waiting.
            const std::size_t total = 1000000, waiting = 100000;
            const Comparison c = compare("embedded, 1 in 10 waiting", embedded, embedded, work,
                                         total, waiting, false);
            const double mb = static_cast<double>(c.imported.maxRssKb) / 1024.0;
            char ours[32];
            std::snprintf(ours, sizeof ours, "%.1f MB", mb);
            benchResult("import peak memory " + std::to_string(total) + " server rows " +
                            std::to_string(waiting) + " waiting",
                        ours, "200 MB", mb / 200.0, "< 1", mb < 200.0);
        }

        const char* host = std::getenv("ZELVO_TEST_FB_HOST");
        const char* user = std::getenv("ZELVO_TEST_FB_USER");
        const char* password = std::getenv("ZELVO_TEST_FB_PASSWORD");
        const char* dir = std::getenv("ZELVO_TEST_FB_DIR");
        if (host && *host && user && password && dir) {
            const Target tcp{"tcp", host, dir, user, password};
            measureTarget("tcp 127.0.0.1", tcp);

            // The same through a proxy that delays each direction by 5 ms.
            const std::string hostText(host);
            const auto slash = hostText.find('/');
            const int port =
                slash == std::string::npos ? 3050 : std::stoi(hostText.substr(slash + 1));
            bench::DelayProxy proxy(port, std::chrono::milliseconds(5));
            const Target slow{"proxy", "127.0.0.1/" + std::to_string(proxy.port()), dir, user,
                              password};
            // The one-transaction baseline is left out here: through the proxy it measures the
            // proxy's delay on every statement, which the per-batch baseline already shows.
            const Comparison c = compare("tcp through a 5 ms proxy", tcp, slow, work, proxyRows,
                                         proxyRows, false);
            // Through a slow network the import must beat the bare UPDATEs at least 5 times.
            const double speedup = c.baselineSeconds() / c.imported.seconds;
            benchResult("import through 5 ms proxy vs marks+appends " + std::to_string(proxyRows),
                        secondsText(c.imported.seconds), secondsText(c.baselineSeconds()), speedup,
                        ">= 5", speedup >= 5.0);
        } else {
            std::printf("no server on 127.0.0.1 (ZELVO_TEST_FB_* unset): TCP and proxy skipped\n");
        }
        fs::remove_all(work);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import_bench: %s\n", e.what());
        return 1;
    }
}
