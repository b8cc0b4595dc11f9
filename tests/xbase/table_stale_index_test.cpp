// An index another program left behind its table (records appended or deleted without the
// index being kept) is refused before the first write of a run, with the reindex advice, and
// nothing of the table or the index changes.
#include <gtest/gtest.h>

#include "xbase/index_tools.h"
#include "xbase/table.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

std::uint32_t le32At(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// What a program that ignores the index does: the table's last record copied once more as a
// new record (its key also changed in its first character field byte), the header counting it.
void foreignAppend(const fs::path& dbf) {
    std::string b = readBytes(dbf);
    const std::uint32_t n = le32At(b, 4);
    const std::size_t h = std::uint8_t(b[8]) | std::uint8_t(b[9]) << 8;
    const std::size_t r = std::uint8_t(b[10]) | std::uint8_t(b[11]) << 8;
    std::string record = b.substr(h + (n - 1) * r, r);
    record[0] = ' ';
    b.resize(h + n * r);
    b += record;
    b += '\x1A';
    const std::uint32_t count = n + 1;
    for (int i = 0; i < 4; ++i) b[4 + i] = char(count >> (8 * i));
    writeBytes(dbf, b);
}

// ...and a deletion made the same way: the flag set, no tag told.
void foreignDelete(const fs::path& dbf, std::uint32_t record) {
    std::string b = readBytes(dbf);
    const std::size_t h = std::uint8_t(b[8]) | std::uint8_t(b[9]) << 8;
    const std::size_t r = std::uint8_t(b[10]) | std::uint8_t(b[11]) << 8;
    b[h + (record - 1) * r] = '*';
    writeBytes(dbf, b);
}

struct StaleCase {
    const char* name;
    const char* folder;
    const char* table;
    const char* index;
    void (*spoil)(const fs::path& dbf);
    const char* tag;  // the tag the refusal names
};

const StaleCase kStaleCases[] = {
    // A tag over every record: one entry short.
    {"AppendWithoutKeys", "vfp-northwind", "region", "region.cdx",
     [](const fs::path& p) { foreignAppend(p); }, "REGIONID"},
    // A FOR .NOT.DELETED() tag: a record deleted behind its back keeps an entry it should lose.
    // (The sample's index is out of step already; it is rebuilt first.)
    {"DeleteWithoutKeys", "codebase-examples", "EXAMPLE", "EXAMPLE.CDX",
     [](const fs::path& p) {
         reindexTable(p, {});
         foreignDelete(p, 2);
     },
     "NOTDELETED"},
    // Several appends: the count and the newest records both show it.
    {"ManyAppendsWithoutKeys", "codebase-examples", "STUDENT", "STUDENT.CDX",
     [](const fs::path& p) {
         for (int i = 0; i < 5; ++i) foreignAppend(p);
     },
     ""},
};

class StaleIndex : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleIndex, RefusesAppendAndEditBeforeAnyByte) {
    const StaleCase& c = GetParam();
    TempDir dir;
    copyFixtures(c.folder, dir.path());
    const fs::path dbf = dir.path() / (std::string(c.table) + (c.folder[0] == 'v' ? ".dbf" : ".DBF"));
    c.spoil(dbf);
    const std::string tableBytes = readBytes(dbf);
    const std::string indexBytes = readBytes(dir.path() / c.index);

    Table t(dir.path(), c.table);
    t.open();
    auto refused = [&](const std::function<void()>& write) {
        try {
            write();
            ADD_FAILURE() << "wrote onto a stale index";
        } catch (const Error& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("out of date"), std::string::npos) << m;
            EXPECT_NE(m.find("reindex"), std::string::npos) << m;
            EXPECT_NE(m.find(c.tag), std::string::npos) << m;
        }
        if (t.state() != Table::State::Browse) t.cancel();
    };
    refused([&] {
        t.insert();
        t.post();
    });
    refused([&] { t.edit(); });
    refused([&] { Table::Batch batch(t); });
    t.close();
    EXPECT_TRUE(readBytes(dbf) == tableBytes) << "the table changed";
    EXPECT_TRUE(readBytes(dir.path() / c.index) == indexBytes) << "the index changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleIndex, ::testing::ValuesIn(kStaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// While another program holds the header lock (appending), an edit does not wait for it: the
// one record that program may be keying is let off, but an index short of more is refused.
TEST(StaleIndexCheck, HeaderHeldElsewhereStillRefusesAStaleIndex) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    for (int i = 0; i < 3; ++i) foreignAppend(dir.path() / "region.dbf");
    auto other = openDiskFile(dir.path() / "region.dbf", OpenMode::ReadWrite);
    ASSERT_TRUE(other->tryLock(0x7FFFFFFE, 1, true));
    Table t(dir.path(), "region");
    t.open();
    try {
        t.edit();
        FAIL() << "edited over a stale index";
    } catch (const LockConflictError& e) {
        FAIL() << "waited for the header lock: " << e.what();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("out of date"), std::string::npos) << e.what();
    }
    other->unlock(0x7FFFFFFE, 1);
}

// An index in step is written on, and the check runs once per opening: the table's own appends
// that follow are not held to it again (they keep the index current themselves).
TEST(StaleIndexCheck, IndexInStepTakesAppends) {
    TempDir dir;
    copyFixtures("codebase-examples", dir.path());
    Table t(dir.path(), "STUDENT");
    t.open();
    const std::uint32_t before = t.recordCount();
    for (int n = 0; n < 3; ++n) {
        t.insert();
        t.fieldByName("ID").setInteger(500 + n);
        t.post();
    }
    EXPECT_EQ(t.recordCount(), before + 3);
    for (auto& index : t.indexes()) EXPECT_TRUE(index.file->check(t.recordScan()).empty());
}

}  // namespace
}  // namespace zelvo::xbase
