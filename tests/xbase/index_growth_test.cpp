// An index grows with appends by about what a fresh build of the same records takes, however
// often the appended keys repeat: a page split leaves both pages room for further entries, and
// a run of equal keys keeps filling its own pages; a rebuild writes a compact file. Sizes are
// compared, not times.
#include <gtest/gtest.h>

#include "xbase/folder.h"
#include "xbase/table.h"
#include "xbase/table_create.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

struct GrowthCase {
    const char* name;
    int records;                       // in the table when the tag is built
    std::string (*first)(int n);       // their FANT
    int appended;                      // appended one by one afterwards
    std::string (*later)(int n);       // theirs
};

const GrowthCase kGrowth[] = {
    // Customers of whom half have no trade name, then more without one.
    {"HalfBlankThenBlank", 5000,
     [](int n) { return n % 2 ? std::string() : "FANTASIA " + std::to_string(n); }, 300,
     [](int) { return std::string(); }},
    // Two values only, then one of them again and again.
    {"TwoKeysThenOne", 1000, [](int n) { return std::string(n % 2 ? "A" : "B"); }, 200,
     [](int) { return std::string("A"); }},
    // A key in the middle of fifty, appended many times.
    {"OneOfFiftyRepeated", 2000,
     [](int n) { return "CLIENTE " + std::to_string(100 + n % 50); }, 3000,
     [](int) { return std::string("CLIENTE 125"); }},
    // Distinct keys all over the key range (no repeats): the ordinary split still holds.
    {"ScatteredDistinct", 2000, [](int n) { return "K" + std::to_string((n * 7919) % 100000); },
     2000, [](int n) { return "K" + std::to_string((n * 104729 + 17) % 100000); }},
};

std::size_t sizeOf(MemoryFolder& folder, const std::string& name) {
    return folder.store(name)->bytes().size();
}

class IndexGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(IndexGrowth, StaysNearAFreshBuild) {
    const GrowthCase& c = GetParam();
    auto folder = std::make_shared<MemoryFolder>();
    TableSpec tableSpec;
    tableSpec.format = TableFormat::FoxPro2;
    tableSpec.structuralIndex = true;
    tableSpec.fields = {{"CODIGO", 'N', 8}, {"FANT", 'C', 30}};
    createTable(*folder, "T", tableSpec);
    Table t(folder, "T");
    t.open();
    {
        Table::Batch batch(t);
        for (int n = 1; n <= c.records; ++n) {
            t.insert();
            t.fieldByName("CODIGO").setInteger(n);
            t.fieldByName("FANT").setText(c.first(n));
            t.post();
        }
        batch.commit();
    }
    t.indexes().front().file->createTag({"FANT", "UPPER(FANT)", "", false, false, false},
                                        t.recordScan());
    const std::size_t built = sizeOf(*folder, "T.cdx");
    for (int n = 1; n <= c.appended; ++n) {
        t.insert();
        t.fieldByName("CODIGO").setInteger(c.records + n);
        t.fieldByName("FANT").setText(c.later(n));
        t.post();
    }
    const std::size_t grown = sizeOf(*folder, "T.cdx");
    EXPECT_TRUE(t.indexes().front().file->check(t.recordScan()).empty());

    // The same records indexed in one pass, in a file of their own.
    auto fresh = IndexFile::create(folder->create("FRESH.cdx"), t.fields());
    fresh->createTag({"FANT", "UPPER(FANT)", "", false, false, false}, t.recordScan());
    const std::size_t rebuilt = sizeOf(*folder, "FRESH.cdx");
    // What the appends added, against what their records take in a fresh build.
    const double added = double(grown - built);
    const double share = double(rebuilt) * c.appended / (c.records + c.appended);
    EXPECT_LE(grown, rebuilt * 13 / 10)
        << "built " << built << ", grown " << grown << ", fresh " << rebuilt;
    EXPECT_LE(added, 2.5 * share + 4 * 512)
        << "built " << built << ", grown " << grown << ", fresh " << rebuilt;

    // A rebuild leaves no page of the old trees behind: the file is what a fresh build makes.
    t.indexes().front().file->rebuildAll(t.recordScan());
    EXPECT_EQ(sizeOf(*folder, "T.cdx"), rebuilt);
    EXPECT_TRUE(t.indexes().front().file->check(t.recordScan()).empty());
    EXPECT_EQ(t.indexes().front().file->entries("FANT"), fresh->entries("FANT"));
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexGrowth, ::testing::ValuesIn(kGrowth),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::xbase
