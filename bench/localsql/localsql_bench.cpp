// The account descriptions of the upload: for every accounting entry, the debit and the credit
// description queries, as the export runs them one entry at a time. Measured against one full
// scan of the entries in the same run, and against a folder ten times smaller.
//
// Usage: localsql_bench [--records N] [--accounts N] [--small N] [--keep DIR]
//   --records N   entries in the measured folder (default 100000; --entries is the same)
//   --small N     entries in the folder it is compared with (default N/10)
// Goals: all description queries take under 30 times one full scan; N entries cost under 12
// times what N/10 entries cost. Besides the readable lines it prints one line per measure:
//   bench-result,<measure>,<ours>,<baseline>,<ratio>,<goal>,<met>
// It exits 0 when it measured, whether the goals were met or not, and 1 when it could not.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/sql_quote.h"
#include "dbf_fixture.h"
#include "localsql/query.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string code(int number, int width) {
    std::string text = std::to_string(number);
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<std::size_t>(width - static_cast<int>(text.size())), '0');
    }
    return text;
}

std::string accountCode(int number) {
    return "1." + code(number / 100, 2) + "." + code(number, 5);
}

// A folder with `entries` accounting entries and `accounts` accounts, with the index files of
// both tables. About one entry in a hundred names an account the chart lacks.
void buildFolder(const fixture::fs::path& dir, int entries, int accounts) {
    fixture::createTable(dir, "CTCONTAS.DBF",
                         {{"CODIGO_CT", 'C', 16},
                          {"DESC_CT", 'C', 40},
                          {"CODREDU_CT", 'N', 6},
                          {"NATUR_CT", 'C', 1},
                          {"TIPO_CT", 'C', 1},
                          {"USUARIO", 'C', 10}});
    fixture::createIndex(dir, "CTCONTAS", "CTCODCT.CDX", {{"CTCODCT", "CODIGO_CT"}});
    fixture::createIndex(dir, "CTCONTAS", "CTCODRED.CDX", {{"CTCODRED", "CODREDU_CT"}});
    fixture::createIndex(dir, "CTCONTAS", "CTDESCCT.CDX", {{"CTDESCCT", "UPPER(DESC_CT)"}});
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= accounts; ++i) {
        rows.push_back({accountCode(i), "CONTA " + std::to_string(i), std::to_string(i),
                        i % 2 ? "D" : "C", "A", "SINC010124"});
    }
    fixture::appendRows(dir, "CTCONTAS", rows, {"CTCODCT", "CTCODRED", "CTDESCCT"});

    fixture::createTable(
        dir, "CTLANCAM.DBF",
        {{"CODIGO_LC", 'C', 6},   {"DATA_LC", 'D', 8},      {"DEBITO_LC", 'C', 16},
         {"CREDITO_LC", 'C', 16}, {"VALOR_LC", 'N', 14, 2}, {"HIST_LC", 'C', 40},
         {"COMP_LC", 'C', 60},    {"DOCUM_LC", 'C', 10},    {"LOTE_LC", 'C', 6},
         {"CCUSTO_LC", 'C', 10},  {"TIPO_LC", 'C', 2},      {"ORIGEM_LC", 'C', 3},
         {"USUARIO", 'C', 10},    {"FILIAL", 'C', 3},       {"CD_INTEGRA", 'C', 10},
         {"TIPO_REG", 'N', 2},    {"DATA_REG", 'D', 8},     {"CONCIL_LC", 'C', 1},
         {"REF", 'C', 10},        {"ST_SINC", 'C', 1}});
    fixture::createIndex(dir, "CTLANCAM", "CTCODLC.CDX", {{"CTCODLC", "CODIGO_LC"}});
    fixture::createIndex(dir, "CTLANCAM", "CTDATLC.CDX", {{"CTDATLC", "DTOS(DATA_LC)"}});
    fixture::createIndex(dir, "CTLANCAM", "CTINTLC.CDX", {{"CTINTLC", "DOCUM_LC"}});
    rows.clear();
    std::uint32_t seed = 12345;
    auto random = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(bound));
    };
    for (int i = 1; i <= entries; ++i) {
        const int debit = 1 + random(accounts + accounts / 100);  // some beyond the chart
        const int credit = 1 + random(accounts);
        const std::string day = code(1 + i % 28, 2) + "/" + code(1 + i % 12, 2) + "/2024";
        rows.push_back({code(i, 6),
                        day,
                        accountCode(debit),
                        accountCode(credit),
                        std::to_string(random(100000)) + ".25",
                        "LANCAMENTO " + std::to_string(i),
                        "COMPLEMENTO DO LANCAMENTO",
                        "",
                        "000001",
                        "",
                        "01",
                        "CTB",
                        "SINC010124",
                        "001",
                        "",
                        "",
                        day,
                        "",
                        "",
                        "T"});
        if (rows.size() == 10000) {
            fixture::appendRows(dir, "CTLANCAM", rows, {"CTCODLC", "CTDATLC", "CTINTLC"});
            rows.clear();
        }
    }
    fixture::appendRows(dir, "CTLANCAM", rows, {"CTCODLC", "CTDATLC", "CTINTLC"});
}

zelvo::localsql::Connection& connectTo(zelvo::localsql::Connection& connection,
                                       const fixture::fs::path& dir) {
    connection.disconnect();
    connection.setIndexFiles("CTLANCAM", {"CTDATLC", "CTINTLC", "CTCODLC"});
    connection.setIndexFiles("CTCONTAS", {"CTCODCT", "CTCODRED", "CTDESCCT"});
    connection.setConnectPath(dir);
    connection.connect();
    return connection;
}

// One full scan of the entries: every field of every record into a result.
double fullScan(zelvo::localsql::Connection& connection, int expectedRows) {
    zelvo::localsql::Query query(connection);
    query.addSql(" select * from CTLANCAM ");
    const auto start = Clock::now();
    query.open();
    const int rows = query.recordCount();
    const double seconds = secondsSince(start);
    if (rows != expectedRows) {
        throw std::runtime_error("the scan found " + std::to_string(rows) + " entries, expected " +
                                 std::to_string(expectedRows));
    }
    return seconds;
}

// Both description queries for entries first..last, as the upload runs them.
double descriptions(zelvo::localsql::Connection& connection, int first, int last, int& missing) {
    zelvo::localsql::Query query(connection);
    const auto start = Clock::now();
    for (int i = first; i <= last; ++i) {
        const std::string quoted = zelvo::quoteSqlString(code(i, 6));
        query.close();
        query.clearSql();
        query.addSql(
            " select l.*, c.desc_ct Desc_Debito from ctlancam l   inner join ctcontas c on "
            "c.codigo_ct = l.debito_lc  where l.codigo_lc = " +
            quoted);
        query.open();
        const std::string debit = query.fieldByName("DESC_DEBITO").asText();
        query.close();
        query.clearSql();
        query.addSql(
            " select l.*, c.desc_ct Desc_Credito from ctlancam l   inner join ctcontas c on "
            "c.codigo_ct = l.credito_lc  where l.codigo_lc = " +
            quoted);
        query.open();
        const std::string credit = query.fieldByName("DESC_CREDITO").asText();
        if (credit.empty()) {
            // Every credit account is in the chart: an empty description is a wrong answer.
            throw std::runtime_error("entry " + std::to_string(i) + " has no credit description");
        }
        if (debit.empty()) ++missing;
    }
    return secondsSince(start);
}

int argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == name) return std::atoi(argv[i + 1]);
    }
    return fallback;
}

// One machine line per measure; met is computed here from the unrounded ratio.
void printResult(const std::string& measure, double ours, double baseline, double goal) {
    const double ratio = ours / baseline;
    std::printf("bench-result,%s,%.3f s,%.3f s,%.2f,< %g,%s\n", measure.c_str(), ours, baseline,
                ratio, goal, ratio < goal ? "yes" : "no");
}

int run(int argc, char** argv) {
    const int entries =
        argument(argc, argv, "--records", argument(argc, argv, "--entries", 100000));
    const int accounts = argument(argc, argv, "--accounts", 5000);
    const int small = argument(argc, argv, "--small", entries / 10);
    if (entries < 10 || small < 10 || accounts < 100) {
        std::fprintf(stderr, "--records and --small need at least 10 entries, --accounts 100\n");
        return 1;
    }

    // --keep DIR builds the folders under DIR once and reuses them on later runs.
    const std::string keep = [&] {
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::string(argv[i]) == "--keep") return std::string(argv[i + 1]);
        }
        return std::string();
    }();
    fixture::TempFolder temporary("bench");
    const fixture::fs::path base = keep.empty() ? temporary.path() : fixture::fs::path(keep);
    const fixture::fs::path big = base / ("entries" + std::to_string(entries));
    const fixture::fs::path smaller = base / ("entries" + std::to_string(small));
    auto start = Clock::now();
    for (const auto& [dir, count] : {std::pair{big, entries}, std::pair{smaller, small}}) {
        if (fixture::fs::exists(dir / "CTLANCAM.DBF")) continue;
        fixture::fs::create_directories(dir);
        buildFolder(dir, count, accounts);
    }
    ::sync();  // the folders' pages on disk before anything is timed
    std::printf("folders ready in %.1f s (%d and %d entries, %d accounts)\n", secondsSince(start),
                entries, small, accounts);

    // The machine may be busy with other work: the three measurements are taken in ten
    // interleaved slices, so that each sees the same conditions.
    zelvo::localsql::Connection bigConnection;
    zelvo::localsql::Connection smallConnection;
    connectTo(bigConnection, big);
    connectTo(smallConnection, smaller);
    int missingBig = 0;
    int missingSmall = 0;
    // Both folders are taken up and their index entries read before anything is timed.
    descriptions(bigConnection, 1, 100, missingBig);
    descriptions(smallConnection, 1, 100, missingSmall);
    fullScan(bigConnection, entries);
    missingBig = missingSmall = 0;

    constexpr int kSlices = 10;
    double bigTotal = 0;
    double smallTotal = 0;
    std::vector<double> scans;
    const std::uint64_t readBefore = bigConnection.recordsRead();
    for (int slice = 0; slice < kSlices; ++slice) {
        bigTotal += descriptions(bigConnection, 1 + slice * entries / kSlices,
                                 (slice + 1) * entries / kSlices, missingBig);
        smallTotal += descriptions(smallConnection, 1 + slice * small / kSlices,
                                   (slice + 1) * small / kSlices, missingSmall);
        if (slice % 3 == 0) scans.push_back(fullScan(bigConnection, entries));
    }
    const std::uint64_t read = bigConnection.recordsRead() - readBefore -
                               static_cast<std::uint64_t>(scans.size()) * entries;
    double scan = 0;
    for (double s : scans) scan += s;
    scan /= static_cast<double>(scans.size());

    const double ratio = bigTotal / scan;
    const double growth = bigTotal / smallTotal;
    std::printf("one full scan of %d entries:          %8.3f s (mean of %zu)\n", entries, scan,
                scans.size());
    std::printf(
        "%d description queries:            %8.3f s (%.1f us each, %llu records read, "
        "%d debit accounts missing)\n",
        2 * entries, bigTotal, bigTotal / (2.0 * entries) * 1e6,
        static_cast<unsigned long long>(read), missingBig);
    std::printf("%d description queries (%d entries): %8.3f s\n", 2 * small, small, smallTotal);
    std::printf("queries / scan:   %6.1f  (goal < 30)  %s\n", ratio,
                ratio < 30 ? "met" : "NOT MET");
    std::printf("%d / %d entries: %6.1f  (goal < 12)  %s\n", entries, small, growth,
                growth < 12 ? "met" : "NOT MET");
    printResult("localsql " + std::to_string(2 * entries) +
                    " description queries vs one full scan " + std::to_string(entries),
                bigTotal, scan, 30);
    printResult("localsql description queries growth " + std::to_string(entries) + " vs " +
                    std::to_string(small),
                bigTotal, smallTotal, 12);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "localsql_bench: %s\n", e.what());
        return 1;
    }
}
