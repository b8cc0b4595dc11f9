// Appends the same records to a table four ways and prints records per second, by the clock
// and by processor time:
//   plain        no index file; every append on its own, as a synchroniser run posts: header
//                lock, fresh record count, record lock, record, header
//   plain-batch  no index file; the appends in one batch (what zelvo-xbase append does)
//   tags-batch   a structural index with three tags (a character key, DTOS(date)+character and
//                a numeric key), the appends in one batch
//   tags-each    the same index, every append on its own with its own index update and flush
//                (run on at most --each-limit records)
// The records are also written as CSV for python3-dbf.
//
// usage: xbase_append_bench RECORDS FOLDER [--csv FILE] [--each-limit N] [--check] [--only WAY]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "xbase/table.h"
#include "xbase/table_create.h"

using namespace zelvo::xbase;
namespace fs = std::filesystem;

namespace {

struct Row {
    std::string code, name, day, value;
};

std::vector<Row> makeRows(std::size_t n) {
    std::mt19937_64 random(20240531);
    std::vector<Row> rows;
    rows.reserve(n);
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (std::size_t i = 0; i < n; ++i) {
        Row r;
        r.code = std::to_string(i + 1);
        std::size_t len = 8 + random() % 13;
        for (std::size_t k = 0; k < len; ++k) r.name += letters[random() % 26];
        zelvo::Date d = zelvo::addDays(zelvo::Date{2015, 1, 1}, int(random() % 3650));
        r.day = zelvo::formatDate(d);
        char v[32];
        std::snprintf(v, sizeof v, "%lld.%02lld", (long long)(random() % 100000),
                      (long long)(random() % 100));
        r.value = v;
        rows.push_back(std::move(r));
    }
    return rows;
}

TableSpec tableSpec(bool indexed) {
    TableSpec s;
    s.format = TableFormat::FoxPro2;
    s.structuralIndex = indexed;
    s.fields = {{"CODE", 'N', 10, 0},
                {"NAME", 'C', 30},
                {"DAY", 'D'},
                {"VALUE", 'N', 12, 2},
                {"ST_SINC", 'C', 1}};
    return s;
}

void removeTable(const fs::path& folder, const std::string& name) {
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) fs::remove(folder / (name + ext));
}

// Processor time of this process (user + system): on a machine shared with other work the
// wall clock mostly measures the others.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Pages the process touched for the first time: on a virtual machine each costs the price of
// many appends, so the figure explains much of a slow run.
long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

struct Timing {
    double wall = 0, cpu = 0;
    long faults = 0;
};

Timing appendAll(const fs::path& folder, const std::string& name, const std::vector<Row>& rows,
                 std::size_t count, bool indexed, bool batch) {
    removeTable(folder, name);
    createTable(*diskFolder(folder), name, tableSpec(indexed));
    Table t(folder, name);
    t.open();
    if (indexed) {
        auto& index = *t.indexes()[0].file;
        index.createTag({"NAME", "NAME", "", false, false, false}, t.recordScan());
        index.createTag({"DAYNAME", "DTOS(DAY)+NAME", "", false, false, false}, t.recordScan());
        index.createTag({"CODE", "CODE", "", false, false, false}, t.recordScan());
    }
    Field code = t.fieldByName("CODE"), nameField = t.fieldByName("NAME"),
          day = t.fieldByName("DAY"), value = t.fieldByName("VALUE");
    auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    const long faultsStart = minorFaults();
    {
        std::unique_ptr<Table::Batch> b;
        if (batch) b = std::make_unique<Table::Batch>(t);
        for (std::size_t i = 0; i < count; ++i) {
            const Row& r = rows[i];
            t.insert();
            code.setText(r.code);
            nameField.setText(r.name);
            day.setText(r.day);
            value.setText(r.value);
            t.post();
        }
        if (b) b->commit();
    }
    t.flush();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            cpuSeconds() - cpuStart, minorFaults() - faultsStart};
}

// "what records wall-seconds records/s cpu-seconds records-per-cpu-second page-faults"
void report(const char* what, std::size_t n, Timing t) {
    std::printf(
        "%-11s %9zu records %9.3f s %12.0f records/s   cpu %8.3f s %12.0f records/s   "
        "faults %7ld\n",
        what, n, t.wall, n / t.wall, t.cpu, n / std::max(t.cpu, 1e-6), t.faults);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: xbase_append_bench RECORDS FOLDER [--csv FILE] [--each-limit N] "
                     "[--check]\n");
        return 2;
    }
    const std::size_t n = std::stoul(argv[1]);
    const fs::path folder = argv[2];
    std::string csv;
    std::size_t eachLimit = 2000;
    bool check = false;
    std::string only;  // run one way only (plain, plain-batch, tags-batch, tags-each): profiling
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--csv") && i + 1 < argc)
            csv = argv[++i];
        else if (!std::strcmp(argv[i], "--each-limit") && i + 1 < argc)
            eachLimit = std::stoul(argv[++i]);
        else if (!std::strcmp(argv[i], "--check"))
            check = true;
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
    }
    fs::create_directories(folder);
    const auto rows = makeRows(n);
    if (!csv.empty()) {
        std::ofstream out(csv);
        out << "CODE,NAME,DAY,VALUE\n";
        for (const auto& r : rows)
            out << r.code << ',' << r.name << ',' << r.day << ',' << r.value << '\n';
    }
    try {
        auto wanted = [&](const char* what) { return only.empty() || only == what; };
        if (wanted("plain")) report("plain", n, appendAll(folder, "PLAIN", rows, n, false, false));
        if (wanted("plain-batch"))
            report("plain-batch", n, appendAll(folder, "PLAINB", rows, n, false, true));
        if (wanted("tags-batch"))
            report("tags-batch", n, appendAll(folder, "TAGGED", rows, n, true, true));
        if (check && wanted("tags-batch")) {
            Table t(folder, "TAGGED");
            t.open();
            auto faults = t.indexes()[0].file->check(t.recordScan());
            std::printf("check       %s\n", faults.empty() ? "ok" : faults.front().c_str());
        }
        const std::size_t each = std::min(n, eachLimit);
        if (each > 0 && wanted("tags-each"))
            report("tags-each", each, appendAll(folder, "EACH", rows, each, true, false));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xbase_append_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
