// Speed of the export run against baselines measured in the same run, values made before the
// clock starts: the same rows inserted through one bare prepared INSERT committing every 20 rows;
// and what the server and the disk can take: the same rows through the bare INSERT in one
// transaction, then the local records marked "S" in one batch of the table engine and the table
// forced to disk once. The export's time is the whole run: marking, count queries, the upload
// with its receipts or key marks, the local "S" marks with their index files, the run log. After
// each export of customers, the import run (as the import dialog starts it) takes the exported
// rows into an empty customers table of a second company folder, for the import's time against
// the export's.
//
//   export_bench [--records N] [--small N] [--accounts N] [--proxy-rows N] [--folder DIR]
//                [--only NAME,...] [--rounds N]
//
// Customers and accounting entries (selector 3: two account look-ups per entry among --accounts
// accounts, default 5,000) at --records records (default 100,000; --rows is the same), into an
// empty database and ("shared") into one already holding --records rows of another company with
// the same codes. When
// --records is larger than --small (default 10,000) the run also exports --small records, to
// show how the time grows against n log n. On the embedded engine always; over TCP to the
// server named by ZELVO_TEST_FB_HOST, ZELVO_TEST_FB_USER, ZELVO_TEST_FB_PASSWORD and
// ZELVO_TEST_FB_DIR when they are set (bench/export/run starts one), and then also --proxy-rows
// customers (default the smaller of --records and 10,000) through a proxy adding 5 ms each way.
// Each measure is the median of --rounds rounds (default 3; the proxy's, once), alternating
// whether the baselines or the export go first. --folder holds the company folders and the
// embedded databases (default: the system's temporary folder); every database is a fresh one.
//
// Besides the readable lines, one line per measure for bench/run:
//   bench-result,<measure>,<ours>,<baseline>,<ratio>,<goal>,<met>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../growth.h"
#include "../server/delay_proxy.h"
#include "common/error.h"
#include "data/catalogue.h"
#include "data/schema.h"
#include "server/connection.h"
#include "server/message.h"
#include "server/schema.h"
#include "server/statement.h"
#include "server/table_buffer.h"
#include "server/transaction.h"
#include "localsql/connection.h"
#include "sync/data_folder.h"
#include "sync/export/exportacao.h"
#include "sync/import/import_run.h"
#include "sync/run_observer.h"
#include "sync/schema/table_layout.h"
#include "xbase/file.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

using namespace zelvo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Target {
    std::string name;
    std::string host;  // "" embedded, "127.0.0.1", "127.0.0.1/port"
    std::string folder;
    std::string user = "SYSDBA";
    std::string password;
};

struct Field {
    std::string name;
    char type;
    int length;
    int decimals = 0;
};

const std::vector<Field> kCustomerFields = {
    {"CODIGO_CLI", 'C', 5},  {"NOME_CLI", 'C', 50},   {"FANT_CLI", 'C', 45},
    {"END_CLI", 'C', 40},    {"BAIRRO_CLI", 'C', 26}, {"CEP_CLI", 'C', 9},
    {"CIDADE_CLI", 'C', 26}, {"ESTADO_CLI", 'C', 2},  {"FONE_CLI", 'C', 15},
    {"CGC_CLI", 'C', 14},    {"DT_CAD_CLI", 'D', 8},  {"LIM_CRED", 'N', 14, 2},
    {"EMAIL", 'C', 55},      {"OBS_CLI", 'C', 250},   {"ST_SINC", 'C', 1}};

const std::vector<Field> kEntryFields = {
    {"CODIGO_LC", 'C', 6},    {"TIPO_REG", 'N', 5},   {"DATA_LC", 'D', 8},
    {"DOCUM_LC", 'C', 6},     {"DEBITO_LC", 'C', 16}, {"CREDITO_LC", 'C', 16},
    {"VALOR_LC", 'N', 14, 2}, {"CODHIST_LC", 'C', 3}, {"COMP_LC", 'C', 206},
    {"USUARIO", 'C', 10},     {"CD_INTEGRA", 'C', 7}, {"ST_SINC", 'C', 1}};

const std::vector<Field> kAccountFields = {{"CODIGO_CT", 'C', 16}, {"DESC_CT", 'C', 50}};

void createDbf(const fs::path& file, const std::vector<Field>& fields) {
    const std::size_t headerLength = 32 + 32 * fields.size() + 1;
    std::size_t recordLength = 1;
    for (const Field& f : fields) recordLength += static_cast<std::size_t>(f.length);
    std::string bytes(headerLength + 1, '\0');
    bytes[0] = 0x03;
    bytes[1] = 124;
    bytes[2] = 1;
    bytes[3] = 1;
    bytes[8] = static_cast<char>(headerLength & 0xFF);
    bytes[9] = static_cast<char>(headerLength >> 8);
    bytes[10] = static_cast<char>(recordLength & 0xFF);
    bytes[11] = static_cast<char>(recordLength >> 8);
    bytes[29] = 0x03;
    std::size_t offset = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        char* d = bytes.data() + 32 + 32 * i;
        for (std::size_t k = 0; k < fields[i].name.size(); ++k) d[k] = fields[i].name[k];
        d[11] = fields[i].type;
        d[12] = static_cast<char>(offset & 0xFF);
        d[13] = static_cast<char>((offset >> 8) & 0xFF);
        d[16] = static_cast<char>(fields[i].length);
        d[17] = static_cast<char>(fields[i].decimals);
        offset += static_cast<std::size_t>(fields[i].length);
    }
    bytes[headerLength - 1] = 0x0D;
    bytes[headerLength] = 0x1A;
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

// An index file of a local table and the key of its one tag.
struct IndexFileKey {
    std::string file;
    std::string key;
};

xbase::TableOptions indexOptions(const std::vector<IndexFileKey>& indexes) {
    xbase::TableOptions options;
    for (const IndexFileKey& index : indexes) options.indexFiles.push_back(index.file);
    return options;
}

const std::vector<IndexFileKey> kCustomerIndex = {{"INDCODCL", "CODIGO_CLI"}};
const std::vector<IndexFileKey> kEntryIndex = {{"CTCODLC", "CODIGO_LC"}};

// A table of `count` records made by `fill`, with index files of one tag each.
template <class Fill>
void makeTable(const fs::path& folder, const std::string& table, const std::vector<Field>& fields,
               const std::vector<IndexFileKey>& indexes, std::size_t count, Fill fill) {
    createDbf(folder / (table + ".dbf"), fields);
    {
        xbase::Table t(folder, table);
        t.open();
        for (const IndexFileKey& wanted : indexes) {
            auto index = xbase::IndexFile::create(
                xbase::createDiskFile(folder / (wanted.file + ".cdx")), t.fields());
            index->createTag({"CHAVE", wanted.key, ""}, t.recordScan());
        }
    }
    xbase::Table t(folder, table, indexOptions(indexes));
    t.open();
    xbase::Table::Batch batch(t);
    for (std::size_t n = 0; n < count; ++n) {
        t.insert();
        fill(t, n);
        t.post();
    }
    batch.commit();
}

// Five characters for customer n: base 36, so 100,000 customers fit the server's CHAR(5).
std::string customerCode(std::size_t n) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string code(5, '0');
    for (int i = 4; i >= 0; --i, n /= 36) code[static_cast<std::size_t>(i)] = digits[n % 36];
    return code;
}

std::string accountCode(std::size_t n) {
    return "1." + std::to_string(1000 + n);
}

void makeCustomers(const fs::path& folder, std::size_t count) {
    makeTable(folder, "CLIENTES", kCustomerFields, kCustomerIndex, count,
              [](xbase::Table& t, std::size_t n) {
                  t.fieldByName("CODIGO_CLI").setText(customerCode(n));
                  t.fieldByName("NOME_CLI").setText("Cliente " + std::to_string(n));
                  t.fieldByName("FANT_CLI").setText("Fantasia " + std::to_string(n % 977));
                  t.fieldByName("END_CLI").setText("Rua " + std::to_string(n % 1013) + ", 12");
                  t.fieldByName("BAIRRO_CLI").setText("Centro");
                  t.fieldByName("CEP_CLI").setText("01310-100");
                  t.fieldByName("CIDADE_CLI").setText("Sao Paulo");
                  t.fieldByName("ESTADO_CLI").setText("SP");
                  t.fieldByName("FONE_CLI").setText("11 5555-" + std::to_string(1000 + n % 9000));
                  t.fieldByName("CGC_CLI").setText(std::to_string(10000000000000 + n));
                  t.fieldByName("DT_CAD_CLI").setText("15/03/2013");
                  t.fieldByName("LIM_CRED").setText(std::to_string(n % 5000) + ".50");
                  t.fieldByName("EMAIL").setText("cliente" + std::to_string(n) + "@exemplo.com");
                  t.fieldByName("OBS_CLI").setText("Observacao do cliente " + std::to_string(n));
              });
}

void makeEntries(const fs::path& folder, std::size_t count, std::size_t accounts) {
    makeTable(folder, "CTCONTAS", kAccountFields, {{"CTCODCT", "CODIGO_CT"}}, accounts,
              [](xbase::Table& t, std::size_t n) {
                  t.fieldByName("CODIGO_CT").setText(accountCode(n));
                  t.fieldByName("DESC_CT").setText("Conta " + std::to_string(n));
              });
    makeTable(folder, "CTLANCAM", kEntryFields, kEntryIndex, count,
              [accounts](xbase::Table& t, std::size_t n) {
                  char code[16];
                  std::snprintf(code, sizeof code, "%06zu", n + 1);
                  t.fieldByName("CODIGO_LC").setText(code);
                  t.fieldByName("TIPO_REG").setText("1");
                  t.fieldByName("DATA_LC").setText("15/03/2013");
                  t.fieldByName("DOCUM_LC").setText(std::to_string(n % 99999));
                  t.fieldByName("DEBITO_LC").setText(accountCode((n * 7) % accounts));
                  t.fieldByName("CREDITO_LC").setText(accountCode((n * 13 + 1) % accounts));
                  t.fieldByName("VALOR_LC").setText(std::to_string(n % 10000) + ".25");
                  t.fieldByName("CODHIST_LC").setText("001");
                  t.fieldByName("COMP_LC").setText("Historico do lancamento " + std::to_string(n));
                  t.fieldByName("USUARIO").setText("BENCH");
                  t.fieldByName("CD_INTEGRA").setText("X");
              });
}

server::ConnectionParams params(const Target& target, const std::string& file) {
    server::ConnectionParams p;
    p.set("Database", server::databaseString(target.host, target.folder + "/" + file));
    p.set("User_Name", target.user);
    p.set("Password", target.password);
    return p;
}

// A new database with the whole schema, forced writes as a new installation has them.
std::unique_ptr<server::Connection> newDatabase(const Target& target, const std::string& file) {
    auto connection = std::make_unique<server::Connection>(params(target, file));
    server::createDatabase(*connection, data::serverSchemaSql());
    return connection;
}

void dropDatabase(std::unique_ptr<server::Connection>& connection) {
    try {
        connection->drop();
    } catch (...) {
    }
    connection.reset();
}

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The rows of a local table, converted as the upload converts them, and the bare INSERT that
// takes them.
struct BareRows {
    std::string insert;
    std::vector<std::vector<server::Value>> rows;
};

BareRows bareRows(server::Connection& connection, const fs::path& folder, const std::string& table,
                  const std::map<std::string, std::string>* accounts) {
    const data::ServerTable& serverTable = *data::findServerTable(table);
    server::TableBuffer converter(connection, sync::tableLayout(serverTable));
    converter.createDataSet();
    xbase::Table local(folder, table);
    local.open();
    std::vector<std::string> columns;
    std::vector<int> localIndex;
    for (int i = 0; i < local.fieldCount(); ++i) {
        if (!serverTable.findColumn(local.fieldName(i))) continue;
        columns.push_back(local.fieldName(i));
        localIndex.push_back(i);
    }
    if (accounts) {
        columns.push_back("DESC_DEB");
        columns.push_back("DESC_CRED");
    }
    BareRows bare;
    for (; !local.eof(); local.next()) {
        converter.insert();
        std::vector<server::Value> row;
        for (std::size_t c = 0; c < localIndex.size(); ++c) {
            const std::string& name = columns[c];
            const bool empty = name == "ST_SINC" || name == "CD_INTEGRA" || name == "TIPO_REG";
            server::BufferField field = converter.fieldByName(name);
            field.setAsString(empty ? std::string() : local.field(localIndex[c]).asText());
            row.push_back(field.value());
        }
        if (accounts) {
            for (const char* side : {"DEBITO_LC", "CREDITO_LC"}) {
                auto it = accounts->find(local.fieldByName(side).asText());
                row.emplace_back(it == accounts->end() ? std::string() : it->second);
            }
        }
        converter.cancel();
        bare.rows.push_back(std::move(row));
    }
    local.close();

    std::string names, marks;
    for (const std::string& name : columns) {
        names += (names.empty() ? "" : ", ") + name;
        marks += marks.empty() ? "?" : ", ?";
    }
    bare.insert = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    return bare;
}

// The time of inserting the rows through one prepared INSERT, committing every `commitEvery`
// rows (0: once, after the last). The statement is prepared before the clock starts.
double insertRows(server::Connection& connection, const BareRows& bare, std::size_t commitEvery) {
    std::optional<server::fb::Statement> insert;
    {
        server::Transaction tx(connection);
        insert.emplace(connection, tx, bare.insert, "baseline insert");
        tx.commit();
    }
    const auto start = Clock::now();
    std::vector<unsigned char> buffer(insert->inputLength());
    std::optional<server::Transaction> tx;
    for (std::size_t r = 0; r < bare.rows.size(); ++r) {
        if (!tx) tx.emplace(connection);
        for (std::size_t i = 0; i < bare.rows[r].size(); ++i) {
            server::fb::writeField(buffer.data(), insert->inputFields()[i], bare.rows[r][i],
                                   "baseline");
        }
        insert->executeRaw(*tx, buffer.data(), nullptr);
        const bool last = r + 1 == bare.rows.size();
        if (last || (commitEvery > 0 && (r + 1) % commitEvery == 0)) {
            tx->commit();
            tx.reset();
        }
    }
    return seconds(start);
}

// The baseline: the rows inserted with one prepared INSERT and a commit every 20 rows.
double baseline(server::Connection& connection, const fs::path& folder, const std::string& table,
                const std::map<std::string, std::string>* accounts) {
    return insertRows(connection, bareRows(connection, folder, table, accounts), 20);
}

// What the server and the disk can take: the same rows inserted in one transaction, then every
// local record marked "S" in one batch of the table engine (its index files open, as the export
// has them) and the table forced to disk once, at the end.
double oneTransactionBaseline(server::Connection& connection, const fs::path& folder,
                              const std::string& table,
                              const std::map<std::string, std::string>* accounts,
                              const std::vector<IndexFileKey>& indexes) {
    const BareRows bare = bareRows(connection, folder, table, accounts);
    xbase::Table local(folder, table, indexOptions(indexes));
    local.open();
    const int state = local.layout().fieldIndex("ST_SINC");
    const double inserts = insertRows(connection, bare, 0);
    const auto start = Clock::now();
    std::size_t marked = 0;
    {
        xbase::Table::Batch batch(local);
        const std::uint32_t count = local.recordCount();
        for (std::uint32_t n = 1; n <= count; ++n) {
            if (!local.editAt(n)) continue;
            local.field(state).setText("S");
            local.post();
            ++marked;
        }
        batch.commit();
    }
    local.flush();
    const double marks = seconds(start);
    if (marked != bare.rows.size()) throw Error("the baseline did not mark every record");
    local.close();
    return inserts + marks;
}

class QuietObserver : public sync::RunObserver {
  public:
    void setLabel(const std::string&) override {}
    void setProgressMaximum(int) override {}
    void setProgressPosition(int p) override { position_ = p; }
    int progressPosition() const override { return position_; }
    void setStatusPanel(const std::string&) override {}
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void processEvents() override {}
    std::vector<std::string> messages;

  private:
    int position_ = 0;
};

struct Measure {
    double baseline = 0;
    double exported = 0;
    double oneTransaction = 0;  // the one-transaction baseline, when measured
    double imported = 0;        // the exported rows imported into another company, when measured
    long baselineTrips = 0;     // round trips through the proxy, when one is counting them
    long exportTrips = 0;
};

// What a measure takes besides the baseline and the export.
struct MeasureOptions {
    // Both databases first hold the same rows from another company, with the same codes
    // (inserted as the baseline inserts them, before the clock starts), as on a server that
    // several companies send to.
    bool shared = false;
    // The one-transaction baseline too, in each round, on a database of its own.
    bool oneTransaction = false;
    // After each export, its rows imported by the import run into a second company folder.
    bool importBack = false;
};

// The proxy whose round trips the measures count (none outside the proxy case).
const bench::DelayProxy* countingProxy = nullptr;

long roundTrips() {
    return countingProxy ? countingProxy->roundTrips() : 0;
}

enum class Kind { Customers, Entries };

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The customers table of a company that receives them: the local fields the import fills
// (NAT arrives in NATURAL) and the four index files the import keeps current.
const std::vector<IndexFileKey> kReceivingCustomerIndexes = {{"INDCODCL", "CODIGO_CLI"},
                                                          {"INDNOMCL", "UPPER(NOME_CLI)"},
                                                          {"INDFATCL", "UPPER(FANT_CLI)"},
                                                          {"INDCPFCL", "CGC_CLI"}};

// The import run, as the import dialog starts it, taking every row of `file` into company 02's
// empty customers table; its time.
double importCustomers(const Target& target, const fs::path& work, const std::string& file,
                       std::size_t rows) {
    const fs::path destination = work / "drive" / "SIS" / "FIRMA02";
    fs::remove_all(destination);
    fs::create_directories(destination);
    std::vector<Field> fields = kCustomerFields;
    fields.push_back({"NATURAL", 'C', 15});
    makeTable(destination, "CLIENTES", fields, kReceivingCustomerIndexes, 0,
              [](xbase::Table&, std::size_t) {});
    server::Connection connection(params(target, file));
    connection.open();
    localsql::Connection local;
    QuietObserver observer;
    sync::ImportOptions options;
    options.programFolder = work / "bin";
    options.companySuffix = "02";
    options.product = sync::Product::Tovali;
    options.groups[config::Group::Customers] = true;
    options.connection = 1;
    const auto start = Clock::now();
    const sync::ImportResult result = sync::runImport(options, connection, local, observer);
    const double elapsed = seconds(start);
    if (result.tables.empty() || result.tables.back().appended != rows ||
        result.tables.back().marked != rows) {
        throw Error("the import did not take every exported row");
    }
    connection.close();
    fs::remove_all(destination);
    return elapsed;
}

// `rounds` baselines and exports, alternating which goes first, each on fresh local tables and a
// fresh database; their median times. The disk's speed here swings widely from one second to the
// next, so a single pair measures the moment as much as the code.
Measure measure(const Target& target, const fs::path& work, Kind kind, std::size_t rows,
                std::size_t accounts, std::size_t rounds, MeasureOptions options = {}) {
    const fs::path program = work / "bin";
    const fs::path data = work / "drive" / "SIS" / "FIRMA01";
    auto fresh = [&] {
        fs::remove_all(data);
        fs::create_directories(data);
        if (kind == Kind::Customers) {
            makeCustomers(data, rows);
        } else {
            makeEntries(data, rows, accounts);
        }
    };
    fs::create_directories(program);
    ::setenv("ZELVO_DRIVE_ROOT", (work / "drive").c_str(), 1);
    std::ofstream(program / "ZELVOsincronismo.ini")
        << "[CONEXAO1]\r\nORIGEM1=01\r\nCLIENTES=S\r\nCTLANCAM=S\r\n";
    const std::string table = kind == Kind::Customers ? "CLIENTES" : "CTLANCAM";
    std::map<std::string, std::string> accountNames;
    for (std::size_t n = 0; n < accounts; ++n) {
        accountNames[accountCode(n)] = "Conta " + std::to_string(n);
    }
    const std::map<std::string, std::string>* descriptions =
        kind == Kind::Entries ? &accountNames : nullptr;

    std::vector<double> baselines, exports, oneTransactions, imports;
    Measure m;
    auto database = [&](const std::string& file) {
        auto connection = newDatabase(target, file);
        if (options.shared) baseline(*connection, data, table, descriptions);
        return connection;
    };
    auto runBaseline = [&] {
        fresh();
        auto connection = database("baseline.fdb");
        const long trips = roundTrips();
        baselines.push_back(baseline(*connection, data, table, descriptions));
        m.baselineTrips = roundTrips() - trips;
        dropDatabase(connection);
    };
    auto runOneTransaction = [&] {
        if (!options.oneTransaction) return;
        fresh();
        auto connection = database("onetx.fdb");
        oneTransactions.push_back(oneTransactionBaseline(
            *connection, data, table, descriptions,
            kind == Kind::Customers ? kCustomerIndex : kEntryIndex));
        dropDatabase(connection);
    };
    auto runExport = [&] {
        fresh();
        auto connection = database("export.fdb");
        QuietObserver observer;
        sync::ExportRun run(*connection, observer);
        sync::ExportRequest request;
        request.programFolder = program;
        request.activeConnection = 1;
        request.groups[kind == Kind::Customers ? config::Group::Customers
                                               : config::Group::AccountingEntries] = true;
        request.dataIni = Date{2013, 3, 1};
        request.dataFim = Date{2013, 3, 31};
        const long trips = roundTrips();
        const auto start = Clock::now();
        run.run(request);
        exports.push_back(seconds(start));
        m.exportTrips = roundTrips() - trips;
        if (run.uploads().empty() || run.uploads().back().copied != static_cast<int>(rows)) {
            throw Error("the export did not copy every record");
        }
        if (options.importBack) imports.push_back(importCustomers(target, work, "export.fdb", rows));
        dropDatabase(connection);
    };
    for (std::size_t round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            runBaseline();
            runOneTransaction();
            runExport();
        } else {
            runExport();
            runOneTransaction();
            runBaseline();
        }
    }
    fs::remove_all(data);
    m.baseline = median(baselines);
    m.exported = median(exports);
    if (!oneTransactions.empty()) m.oneTransaction = median(oneTransactions);
    if (!imports.empty()) m.imported = median(imports);
    return m;
}

std::vector<std::string> machineLines;

// The export's rate against a baseline's (the baseline's time over the export's), at least `goal`.
void report(const std::string& what, std::size_t rows, double baselineSeconds,
            double exportSeconds, double goal) {
    const double n = static_cast<double>(rows);
    const double ratio = baselineSeconds / exportSeconds;
    std::printf(
        "%-38s %7zu rows  baseline %8.0f rows/s  export %8.0f rows/s  ratio %.2f  goal >= %g "
        "%s\n",
        what.c_str(), rows, n / baselineSeconds, n / exportSeconds, ratio, goal,
        ratio >= goal ? "met" : "MISSED");
    std::fflush(stdout);
    char line[256];
    std::snprintf(line, sizeof line,
                  "bench-result,export %s %zu,%.0f rec/s,%.0f rec/s,%.2f,>= %g,%s", what.c_str(),
                  rows, n / exportSeconds, n / baselineSeconds, ratio, goal,
                  ratio >= goal ? "yes" : "no");
    machineLines.emplace_back(line);
}

// The import of the exported rows against their export: at most 1.5 times its time.
void reportImportBack(const std::string& where, std::size_t rows, const Measure& m) {
    const double ratio = m.imported / m.exported;
    const bool met = ratio <= 1.5;
    std::printf("%-38s %7zu rows  export %.2f s  import %.2f s  ratio %.2f  goal <= 1.5 %s\n",
                ("import vs export customers " + where).c_str(), rows, m.exported, m.imported,
                ratio, met ? "met" : "MISSED");
    std::fflush(stdout);
    char line[256];
    std::snprintf(line, sizeof line,
                  "bench-result,import vs export customers %s %zu,%.2f s,%.2f s,%.2f,<= 1.5,%s",
                  where.c_str(), rows, m.imported, m.exported, ratio, met ? "yes" : "no");
    machineLines.emplace_back(line);
}

// Time from `small` to `rows` records against n log n: the export's growth factor over the
// bound's, at most 1.
void reportGrowth(const std::string& what, std::size_t small, std::size_t rows, double smallTime,
                  double rowsTime) {
    const bench::Growth g = bench::growth(small, rows, smallTime, rowsTime);
    const double n = static_cast<double>(rows) / static_cast<double>(small);
    std::printf("%-38s time x%.1f for rows x%.0f (n log n: x%.1f)  %s\n", what.c_str(), g.time, n,
                g.bound, g.ratio <= 1 ? "met" : "MISSED");
    std::fflush(stdout);
    char line[256];
    std::snprintf(line, sizeof line,
                  "bench-result,export %s time growth %zu to %zu,x%.2f,x%.2f n log n,%.2f,<= 1,%s",
                  what.c_str(), small, rows, g.time, g.bound, g.ratio, g.ratio <= 1 ? "yes" : "no");
    machineLines.emplace_back(line);
}

std::size_t option(int argc, char** argv, const char* name, std::size_t fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == name) return std::stoul(argv[i + 1]);
    }
    return fallback;
}

std::string textOption(int argc, char** argv, const char* name, std::string fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == name) return argv[i + 1];
    }
    return fallback;
}

// Whether `what` is among the comma-separated names of `only` (everything when it is empty); a
// name of the other kind (a table for a target, say) does not count against it.
bool chosen(const std::string& only, const std::string& what) {
    if (only.empty()) return true;
    static const std::vector<std::string> targets = {"embedded", "tcp", "proxy"};
    static const std::vector<std::string> tables = {"customers", "entries"};
    // "alone": only the databases of the run's own, without the shared-database measures.
    static const std::vector<std::string> databases = {"shared", "alone"};
    const bool isTarget = std::find(targets.begin(), targets.end(), what) != targets.end();
    const bool isDatabase = std::find(databases.begin(), databases.end(), what) != databases.end();
    const std::vector<std::string>& sameKind = isTarget ? targets : isDatabase ? databases : tables;
    bool namesSameKind = false;
    std::size_t start = 0;
    while (start <= only.size()) {
        const std::size_t end = std::min(only.find(',', start), only.size());
        const std::string name = only.substr(start, end - start);
        if (name == what) return true;
        if (std::find(sameKind.begin(), sameKind.end(), name) != sameKind.end()) {
            namesSameKind = true;
        }
        start = end + 1;
    }
    return !namesSameKind;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t rows = option(argc, argv, "--records", option(argc, argv, "--rows", 100000));
    const std::size_t small = option(argc, argv, "--small", 10000);
    const std::size_t accounts = option(argc, argv, "--accounts", 5000);
    const std::size_t proxyRows =
        option(argc, argv, "--proxy-rows", std::min<std::size_t>(rows, 10000));
    // --only a,b: the cases whose target (embedded, tcp, proxy) or table (customers, entries)
    // is named, to repeat one measure on its own; "shared" the shared-database measures too,
    // "alone" without them.
    const std::string only = textOption(argc, argv, "--only", "");
    // Pairs of baseline and export per measure (the proxy's, minutes long, once).
    const std::size_t rounds = std::max<std::size_t>(1, option(argc, argv, "--rounds", 3));
    const fs::path work =
        fs::path(textOption(argc, argv, "--folder", fs::temp_directory_path().string())) /
        ("zelvo-export-bench-" + std::to_string(::getpid()));
    try {
        std::vector<Target> targets;
        targets.push_back({"embedded", "", (work / "db").string(), "SYSDBA", ""});
        fs::create_directories(work / "db");
        const char* host = std::getenv("ZELVO_TEST_FB_HOST");
        const char* user = std::getenv("ZELVO_TEST_FB_USER");
        const char* password = std::getenv("ZELVO_TEST_FB_PASSWORD");
        const char* folder = std::getenv("ZELVO_TEST_FB_DIR");
        const bool server = host && *host && user && password && folder;
        if (server) targets.push_back({"tcp", host, folder, user, password});

        for (const Target& target : targets) {
            if (!chosen(only, target.name)) continue;
            for (Kind kind : {Kind::Customers, Kind::Entries}) {
                const std::string name = kind == Kind::Customers ? "customers" : "entries";
                if (!chosen(only, name)) continue;
                const double goal = kind == Kind::Customers ? 0.7 : 0.5;
                const std::string what = name + " " + target.name;
                MeasureOptions options;
                options.oneTransaction = true;
                options.importBack = kind == Kind::Customers;
                auto reportAll = [&](std::size_t n, const Measure& m) {
                    report(what, n, m.baseline, m.exported, goal);
                    report(what + " vs one transaction", n, m.oneTransaction, m.exported, 0.5);
                    if (options.importBack) reportImportBack(target.name, n, m);
                };
                const Measure b = measure(target, work, kind, rows, accounts, rounds, options);
                reportAll(rows, b);
                if (small < rows) {
                    const Measure a = measure(target, work, kind, small, accounts, rounds, options);
                    reportAll(small, a);
                    reportGrowth(what, small, rows, a.exported, b.exported);
                }
                if (chosen(only, "shared")) {
                    // Into a database that already holds another company's rows, same codes.
                    MeasureOptions shared;
                    shared.shared = true;
                    const Measure c = measure(target, work, kind, rows, accounts, rounds, shared);
                    report(what + " shared", rows, c.baseline, c.exported, goal);
                }
            }
        }
        if (server && chosen(only, "proxy") && chosen(only, "customers")) {
            // The server's port travels in the host text ("127.0.0.1/3051"); 3050 by default.
            const std::string hostText = host;
            const auto slash = hostText.find('/');
            const int port =
                slash == std::string::npos ? 3050 : std::stoi(hostText.substr(slash + 1));
            bench::DelayProxy proxy(port, std::chrono::milliseconds(5));
            Target delayed{"proxy 5ms", std::string("127.0.0.1/") + std::to_string(proxy.port()),
                           folder, user, password};
            countingProxy = &proxy;
            const Measure m = measure(delayed, work, Kind::Customers, proxyRows, accounts, 1);
            countingProxy = nullptr;
            report("customers proxy 5ms", proxyRows, m.baseline, m.exported, 5.0);
            // What the ratio comes from: the round trips each batch of 20 rows costs.
            const double batches = std::ceil(static_cast<double>(proxyRows) / 20.0);
            std::printf("%-38s round trips per 20 rows: baseline %.1f, export %.1f\n",
                        "customers proxy 5ms", static_cast<double>(m.baselineTrips) / batches,
                        static_cast<double>(m.exportTrips) / batches);
        } else if (!server) {
            std::fprintf(stderr, "no server (ZELVO_TEST_FB_*): tcp and proxy cases skipped\n");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "export_bench: %s\n", error.what());
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    std::printf("\n");
    for (const std::string& line : machineLines) std::printf("%s\n", line.c_str());
    return 0;
}
