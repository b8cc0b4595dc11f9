// Two measures of the index engine on a table of customers (CODIGO, FANT, ST_SINC) whose
// structural index has UPPER(FANT), CODIGO and a filtered tag (CODIGO FOR ST_SINC = ' '):
//   growth   after BASE records (half without a trade name) the tags are built; then APPENDS
//            records whose trade names repeat heavily (twenty values, a blank one among them)
//            are appended in batches of BATCH, as synchroniser runs bring them. Prints the index
//            file's size against the size of a fresh rebuild of the same records (reindex),
//            and the appends' rate against the same appends to the table without an index.
//   stale    what the check before the first write of a run costs (every tag's entry count
//            against the records its FOR takes, and the newest records' keys): its processor
//            time against a small run: opening the table and one batch of BATCH appends.
//
// usage: xbase_index_bench FOLDER [--base N] [--appends N] [--batch N]
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "xbase/table.h"
#include "xbase/table_create.h"

using namespace zelvo::xbase;
namespace fs = std::filesystem;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void removeTable(const fs::path& folder, const std::string& name) {
    for (const char* ext : {".dbf", ".cdx"}) fs::remove(folder / (name + ext));
}

std::string repeatedName(std::mt19937_64& random) {
    const int pick = int(random() % 20);
    return pick < 5 ? std::string() : "FANTASIA " + std::to_string(pick);
}

void append(Table& t, int code, const std::string& fant) {
    t.insert();
    t.fieldByName("CODIGO").setInteger(code);
    t.fieldByName("FANT").setText(fant);
    t.fieldByName("ST_SINC").setText(code % 3 ? "T" : "");
    t.post();
}

// Appends `count` records from `first` in batches; the processor seconds it took.
double appendBatches(Table& t, int first, int count, int batchSize, std::mt19937_64& random) {
    const double start = cpuSeconds();
    for (int done = 0; done < count;) {
        Table::Batch batch(t);
        const int take = std::min(batchSize, count - done);
        for (int i = 0; i < take; ++i) append(t, first + done + i, repeatedName(random));
        batch.commit();
        done += take;
    }
    return cpuSeconds() - start;
}

void makeTable(const fs::path& folder, bool indexed, int base) {
    removeTable(folder, "CLI");
    TableSpec tableSpec;
    tableSpec.format = TableFormat::FoxPro2;
    tableSpec.structuralIndex = indexed;
    tableSpec.fields = {{"CODIGO", 'N', 8}, {"FANT", 'C', 30}, {"ST_SINC", 'C', 1}};
    createTable(*diskFolder(folder), "CLI", tableSpec);
    Table t(folder, "CLI");
    t.open();
    {
        Table::Batch batch(t);
        for (int n = 1; n <= base; ++n)
            append(t, n, n % 2 ? std::string() : "FANTASIA " + std::to_string(n));
        batch.commit();
    }
    if (indexed) {
        IndexFile& index = *t.indexes().front().file;
        index.createTag({"FANT", "UPPER(FANT)", "", false, false, false}, t.recordScan());
        index.createTag({"CODIGO", "CODIGO", "", false, false, false}, t.recordScan());
        index.createTag({"PEND", "CODIGO", "ST_SINC = ' '", false, false, false}, t.recordScan());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: xbase_index_bench FOLDER [--base N] [--appends N] [--batch N]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    int base = 5000, appends = 100000, batchSize = 1000;
    for (int i = 2; i + 1 < argc; i += 2) {
        const int v = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--base")) base = v;
        else if (!std::strcmp(argv[i], "--appends")) appends = v;
        else if (!std::strcmp(argv[i], "--batch")) batchSize = v;
    }
    fs::create_directories(folder);
    try {
        // growth
        std::mt19937_64 random(17);
        makeTable(folder, false, base);
        double plain = 0;
        {
            Table t(folder, "CLI");
            t.open();
            plain = appendBatches(t, base + 1, appends, batchSize, random);
        }
        random.seed(17);
        makeTable(folder, true, base);
        const auto built = fs::file_size(folder / "CLI.cdx");
        double tagged = 0;
        std::uintmax_t grown = 0, rebuilt = 0;
        {
            Table t(folder, "CLI");
            t.open();
            tagged = appendBatches(t, base + 1, appends, batchSize, random);
            grown = fs::file_size(folder / "CLI.cdx");
            t.indexes().front().file->rebuildAll(t.recordScan());
            rebuilt = fs::file_size(folder / "CLI.cdx");
        }
        std::printf("growth      %d records, then %d appended in batches of %d\n", base, appends,
                    batchSize);
        std::printf("            index %ju bytes when built, %ju after the appends, %ju rebuilt\n",
                    built, grown, rebuilt);
        std::printf("            appends %.3f s cpu with the index, %.3f s without\n", tagged,
                    plain);
        std::printf("bench-result,xbase index after %d repeated-key appends vs fresh rebuild,%ju bytes,%ju bytes,%.3f,<= 1.3,%s\n",
                    appends, grown, rebuilt, double(grown) / double(rebuilt),
                    double(grown) <= 1.3 * double(rebuilt) ? "yes" : "no");

        // stale: the check on the table as the appends left it
        double opening = 0, check = 0, run = 0;
        {
            double start = cpuSeconds();
            Table t(folder, "CLI");
            t.open();
            opening = cpuSeconds() - start;
            start = cpuSeconds();
            Table::Batch batch(t);  // the first write of this opening: the check runs here
            check = cpuSeconds() - start;
            start = cpuSeconds();
            for (int i = 0; i < batchSize; ++i)
                append(t, base + appends + 1 + i, repeatedName(random));
            batch.commit();
            run = cpuSeconds() - start;
            std::printf("stale       table of %u records: opening %.3f s, check %.3f s, a batch "
                        "of %d appends %.3f s (cpu)\n",
                        t.recordCount(), opening, check, batchSize, run);
        }
        // A run opens the table and writes; the check is what the first write adds.
        const double ratio = check / (opening + run);
        std::printf("bench-result,xbase stale-index check vs opening and a batch of %d appends,%.3f s,%.3f s,%.2f,<= 0.5,%s\n",
                    batchSize, check, opening + run, ratio, ratio <= 0.5 ? "yes" : "no");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xbase_index_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
