// The index engine against index files written by Visual FoxPro and by CodeBase: every one opens,
// every tag can be kept current, check agrees with the records, and rebuilding a tag from the
// records gives back the same keys in the same order.
#include <gtest/gtest.h>

#include <set>

#include "cdx_test_support.h"
#include "xbase/index.h"

namespace zelvo::xbase {
namespace {

using testing::fixtures;
using testing::handle;
using testing::join;
using testing::memoryCopy;
using testing::RawTable;

// The tag list is compared as a whole with what the opened index reports, so a missing, extra or
// reordered tag fails the test. CDX tag names hold at most ten characters, which is why SHIPPEDDAT
// and TERRITORYI are cut short.
struct FixturePair {
    const char* folder;
    const char* index;
    const char* table;
    std::vector<std::string> tags;  // every tag, in creation order
};

// Twelve pairs run through the four TEST_P bodies below give 48 tests. A pair belongs here only if
// its index agrees with its table; files that disagree have their own tests further down.
const std::vector<FixturePair> kConsistent = {
    {"vfp-northwind",
     "customercustomerdemo.cdx",
     "customercustomerdemo.dbf",
     {"CUSTOMERID", "CUSTTYPEID"}},
    {"vfp-northwind", "customerdemographics.cdx", "customerdemographics.dbf", {"CUSTTYPEID"}},
    {"vfp-northwind",
     "employees.cdx",
     "employees.dbf",
     {"REPORTSTO", "LASTNAME", "POSTALCODE", "EMPLOYEEID"}},
    {"vfp-northwind",
     "employeeterritories.cdx",
     "employeeterritories.dbf",
     {"EMPLOYEEID", "TERRITORYI"}},
    {"vfp-northwind",
     "orderdetails.cdx",
     "orderdetails.dbf",
     {"PRODUCTID", "ORDERID", "PRIMARYKEY"}},
    {"vfp-northwind",
     "orders.cdx",
     "orders.dbf",
     {"CUSTOMERID", "ORDERDATE", "SHIPPEDDAT", "EMPLOYEEID", "SHIPPERID", "ORDERID"}},
    {"vfp-northwind",
     "products.cdx",
     "products.dbf",
     {"CATEGORYID", "SUPPLIERID", "PRODUCTNAM", "PRODUCTID"}},
    {"vfp-northwind", "region.cdx", "region.dbf", {"REGIONID"}},
    {"vfp-northwind", "shippers.cdx", "shippers.dbf", {"SHIPPERID"}},
    {"vfp-northwind", "suppliers.cdx", "suppliers.dbf", {"POSTALCODE", "COMPANYNAM", "SUPPLIERID"}},
    {"vfp-northwind", "territories.cdx", "territories.dbf", {"TERRITORYI", "REGIONID"}},
    {"codebase-examples", "STUDENT.CDX", "STUDENT.DBF", {"STU_AGE", "STU_ID", "STU_NAME"}},
};

class ConsistentFixture : public ::testing::TestWithParam<FixturePair> {};

TEST_P(ConsistentFixture, OpensWithEveryTagMaintainable) {
    const FixturePair& p = GetParam();
    RawTable table = RawTable::load(fixtures() / p.folder / p.table);
    auto index = IndexFile::open(handle(memoryCopy(fixtures() / p.folder / p.index)), table.fields);
    std::vector<std::string> names;
    for (const TagInfo& tag : index->tags()) {
        names.push_back(tag.name);
        // EXPECT instead of ASSERT lets the loop go on, so one run shows the reason for each tag
        // that cannot be maintained and still reaches the comparison of names.
        EXPECT_TRUE(tag.maintainable) << tag.name << ": " << tag.reason;
        EXPECT_EQ(tag.collation, "MACHINE");
    }
    EXPECT_EQ(names, p.tags);
    EXPECT_NO_THROW(index->requireWritable());
}

TEST_P(ConsistentFixture, CheckFindsNoFault) {
    const FixturePair& p = GetParam();
    RawTable table = RawTable::load(fixtures() / p.folder / p.table);
    auto index = IndexFile::open(handle(memoryCopy(fixtures() / p.folder / p.index)), table.fields);
    // check walks the records that scan supplies and returns its findings as text, so an empty
    // list means agreement and join shows the findings when there are some.
    std::vector<std::string> faults = index->check(table.scan());
    EXPECT_TRUE(faults.empty()) << join(faults);
}

TEST_P(ConsistentFixture, RebuildGivesTheSameKeysInTheSameOrder) {
    const FixturePair& p = GetParam();
    RawTable table = RawTable::load(fixtures() / p.folder / p.table);
    // The store is kept in a variable because three handles in turn have to work on the same
    // bytes: one reads the old entries, one rebuilds and one reads the result.
    auto store = memoryCopy(fixtures() / p.folder / p.index);
    auto original = IndexFile::open(handle(store), table.fields);
    std::map<std::string, std::vector<IndexEntry>> before;
    for (const std::string& tag : p.tags) before[tag] = original->entries(tag);
    // The entries are already copied into before, so the first handle can go; the rebuild then
    // runs without a second handle open on the store.
    original.reset();

    auto index = IndexFile::open(handle(store), table.fields);
    index->rebuildAll(table.scan());
    // A new handle has to read what the rebuild wrote. Asking index itself could pass on pages it
    // still holds in memory.
    auto reopened = IndexFile::open(handle(store), table.fields);
    for (const std::string& tag : p.tags) {
        // An entry is a key with its record number, so this comparison also catches records with
        // equal keys that changed places.
        EXPECT_EQ(reopened->entries(tag), before[tag]) << tag;
    }
    std::vector<std::string> faults = reopened->check(table.scan());
    EXPECT_TRUE(faults.empty()) << join(faults);
    EXPECT_NO_THROW(reopened->requireWritable());
}

TEST_P(ConsistentFixture, KeysComputedFromRecordsMatchTheStoredEntries) {
    const FixturePair& p = GetParam();
    RawTable table = RawTable::load(fixtures() / p.folder / p.table);
    auto index = IndexFile::open(handle(memoryCopy(fixtures() / p.folder / p.index)), table.fields);
    // This runs from the stored entries to the records, so a record without an entry goes
    // unnoticed here; CheckFindsNoFault covers that direction. The ASSERT on has_value must come
    // before *key is read.
    for (const TagInfo& tag : index->tags()) {
        for (const IndexEntry& e : index->entries(tag.name)) {
            std::optional<std::string> key = index->keyFor(tag.name, table.record(e.record));
            ASSERT_TRUE(key.has_value()) << tag.name << " record " << e.record;
            EXPECT_EQ(*key, e.key) << tag.name << " record " << e.record;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ConsistentFixture, ::testing::ValuesIn(kConsistent),
                         [](const ::testing::TestParamInfo<FixturePair>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and names must be unique within the suite.
                             // "vfp-northwind" with "region.cdx" becomes vfp_northwind_region_cdx.
                             std::string name =
                                 std::string(info.param.folder) + "_" + info.param.index;
                             for (char& c : name) {
                                 // isalnum is undefined for negative values other than EOF, which
                                 // a plain char can hold, hence the cast.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// CodeBase's EXAMPLE.CDX does not match its table: record 4 was changed (STUDENT_ID 157264 to
// 124344) and recalled after the index was written, so tag ID still holds the old number and
// tag NOTDELETED (FOR .NOT.DELETED()) lacks the record. Check must say exactly that, and a
// rebuild must make the file consistent.
TEST(CodebaseExample, RecordChangedBehindTheIndexIsReportedAndRebuildMendsIt) {
    RawTable table = RawTable::load(fixtures() / "codebase-examples" / "EXAMPLE.DBF");
    auto store = memoryCopy(fixtures() / "codebase-examples" / "EXAMPLE.CDX");
    auto index = IndexFile::open(handle(store), table.fields);
    for (const TagInfo& tag : index->tags())
        EXPECT_TRUE(tag.maintainable) << tag.name << ": " << tag.reason;
    EXPECT_TRUE(index->tags()[0].descending);

    std::vector<std::string> faults = index->check(table.scan());
    // The numeric keys are big-endian doubles with the sign bit flipped for positive values, so
    // that they sort as bytes: 157264 is 4103328000000000 as a double and C103328000000000 as a
    // key. The changed number gives two faults in ID, one for the stale entry and one for the
    // missing one. The list is compared exactly, so rewording or reordering the messages in check
    // breaks this test.
    std::vector<std::string> expected = {
        "Index EXAMPLE.CDX, tag ID: record 4 is indexed under x'C103328000000000', which is not "
        "its key.",
        "Index EXAMPLE.CDX, tag ID: no entry for the key x'C0FE5B8000000000' of record 4.",
        "Index EXAMPLE.CDX, tag NOTDELETED: record 4 has no entry for its key 'Abbott           "
        "Sara             '.",
    };
    EXPECT_EQ(faults, expected);

    // The records decide: the rebuild takes its keys from the table, so the stale entry goes and
    // both missing ones appear.
    index->rebuildAll(table.scan());
    auto reopened = IndexFile::open(handle(store), table.fields);
    faults = reopened->check(table.scan());
    EXPECT_TRUE(faults.empty()) << join(faults);
    std::vector<std::uint32_t> byId;
    for (const IndexEntry& e : reopened->entries("ID")) byId.push_back(e.record);
    // Entries come in ascending key order, so record 4, which now has the smallest number, is
    // first.
    EXPECT_EQ(byId, (std::vector<std::uint32_t>{4, 3, 2, 1}));  // 124344 134578 145464 164534
    EXPECT_EQ(reopened->entries("NOTDELETED").size(), 4u);
}

// Files rewritten by a non-FoxPro tool: a MACHINE tag in a culture-aware order and primary keys
// with no entries. They must be reported, and refused for writing.
struct InconsistentCase {
    // faultyTag and faultText describe one expected message. Other faults in the same file are
    // allowed.
    const char* index;
    const char* table;
    const char* faultyTag;
    const char* faultText;
};

class InconsistentFixture : public ::testing::TestWithParam<InconsistentCase> {};

TEST_P(InconsistentFixture, IsReportedAndRefused) {
    const InconsistentCase& c = GetParam();
    RawTable table = RawTable::load(fixtures() / "northwind-inconsistent" / c.table);
    auto index = IndexFile::open(
        handle(memoryCopy(fixtures() / "northwind-inconsistent" / c.index)), table.fields);
    std::vector<std::string> faults = index->check(table.scan());
    ASSERT_FALSE(faults.empty());
    bool named = false;
    for (const std::string& f : faults) {
        // Both texts must occur in the same message; the right tag in one fault and the right
        // wording in another do not count.
        if (f.find(std::string("tag ") + c.faultyTag) != std::string::npos &&
            f.find(c.faultText) != std::string::npos) {
            named = true;
        }
    }
    EXPECT_TRUE(named) << join(faults);
    // Writing would only deepen the damage: at least the structurally broken tags refuse.
    if (std::string(c.faultText) == "out of order") {
        // ADD_FAILURE records a failure without throwing, so the catch below sees only what
        // requireWritable throws. The message must name the index file.
        try {
            index->requireWritable();
            ADD_FAILURE() << "a damaged index was accepted for writing";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.index), std::string::npos) << e.what();
        }
    }
}

// Customers.CDX appears three times because each row looks for a different tag. Only the two "out
// of order" rows go on to test the refusal to write.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, InconsistentFixture,
    ::testing::Values(InconsistentCase{"Customers.CDX", "customers.dbf", "CITY", "out of order"},
                      InconsistentCase{"Customers.CDX", "customers.dbf", "COMPANYNAM",
                                       "out of order"},
                      InconsistentCase{"Customers.CDX", "customers.dbf", "CUSTOMERID",
                                       "has no entry for its key"},
                      InconsistentCase{"Categories.CDX", "categories.dbf", "CATEGORYID",
                                       "has no entry for its key"}));

}  // namespace
}  // namespace zelvo::xbase
