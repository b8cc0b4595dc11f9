// The index work behind zelvo-xbase check, index and reindex, on copies of the sample files.
#include "xbase/index_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cdx_test_support.h"
#include "xbase/errors.h"
#include "xbase/file.h"

namespace zelvo::xbase {
namespace {

namespace fs = std::filesystem;
using testing::fixtures;
using testing::join;

class IndexTools : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zelvo-index-tools-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path copy(const char* folder, const char* file) {
        fs::path to = dir_ / file;
        fs::copy_file(fixtures() / folder / file, to);
        fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
        return to;
    }

    fs::path dir_;
};

TEST_F(IndexTools, CheckAcceptsFoxProFilesAndReportsDamagedOnes) {
    copy("vfp-northwind", "orders.dbf");
    copy("vfp-northwind", "orders.cdx");
    std::vector<std::string> faults = checkTableIndexes(dir_ / "orders.dbf", {});
    EXPECT_TRUE(faults.empty()) << join(faults);

    // customers.dbf names its structural index by flag; the file is Customers.CDX.
    copy("northwind-inconsistent", "customers.dbf");
    copy("northwind-inconsistent", "Customers.CDX");
    faults = checkTableIndexes(dir_ / "CUSTOMERS.DBF", {});
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(join(faults).find("tag CUSTOMERID"), std::string::npos) << join(faults);
}

TEST_F(IndexTools, CheckNamesAMissingIndexFile) {
    copy("vfp-northwind", "region.dbf");
    copy("vfp-northwind", "region.cdx");
    std::vector<std::string> faults = checkTableIndexes(dir_ / "region.dbf", {dir_ / "other.cdx"});
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("other.cdx"), std::string::npos) << faults[0];
}

TEST_F(IndexTools, IndexCreatesTheFileThenReplacesTheTag) {
    copy("vfp-northwind", "orders.dbf");
    copy("vfp-northwind", "orders.cdx");
    fs::path extra = dir_ / "extra.cdx";
    createTableIndexTag(dir_ / "orders.dbf", extra,
                        {"CITY", "UPPER(shipcity)", "", false, false, false});
    createTableIndexTag(dir_ / "orders.dbf", extra,
                        {"LATE", "shippeddate", "shippeddate > requireddate", true, false, false});
    std::vector<std::string> faults = checkTableIndexes(dir_ / "orders.dbf", {extra});
    EXPECT_TRUE(faults.empty()) << join(faults);

    createTableIndexTag(dir_ / "orders.dbf", extra,
                        {"CITY", "UPPER(shipcountry) + UPPER(shipcity)", "", false, false, false});
    auto index = IndexFile::open(openDiskFile(extra, OpenMode::ReadOnly), {});
    std::vector<TagInfo> tags = index->tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].name, "LATE");
    EXPECT_EQ(tags[1].name, "CITY");
    EXPECT_EQ(tags[1].keyExpression, "UPPER(shipcountry) + UPPER(shipcity)");
    EXPECT_EQ(tags[1].keyLength, 31);  // two C(15), nullable: one NULL byte
    EXPECT_TRUE(tags[0].descending);
    faults = checkTableIndexes(dir_ / "orders.dbf", {extra});
    EXPECT_TRUE(faults.empty()) << join(faults);
}

TEST_F(IndexTools, IndexRefusesWhatItCannotBuild) {
    copy("vfp-northwind", "orders.dbf");
    fs::path extra = dir_ / "extra.cdx";
    struct Bad {
        TagDefinition tag;
        const char* messagePart;
    };
    std::vector<Bad> cases = {
        {{"CITY", "UPPER(nosuchfield)", "", false, false, false}, "no field named 'NOSUCHFIELD'"},
        {{"1BAD", "shipcity", "", false, false, false}, "cannot name a tag"},
        {{"DUP", "customerid", "", false, false, true}, "must be unique"},
        {{"COND", "shipcity", "shipcity", false, false, false}, "must be logical"},
        {{"WIDE", "LEFT(shipcity, employeeid)", "", false, false, false}, "no fixed width"},
    };
    for (const Bad& c : cases) {
        try {
            createTableIndexTag(dir_ / "orders.dbf", extra, c.tag);
            ADD_FAILURE() << c.tag.keyExpression << " was indexed";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
    }
}

TEST_F(IndexTools, ReindexMendsAnIndexOutOfStepWithItsTable) {
    copy("codebase-examples", "EXAMPLE.DBF");
    copy("codebase-examples", "EXAMPLE.CDX");
    copy("codebase-examples", "EXAMPLE.FPT");
    ASSERT_FALSE(checkTableIndexes(dir_ / "example.dbf", {}).empty());
    reindexTable(dir_ / "example.dbf", {});
    std::vector<std::string> faults = checkTableIndexes(dir_ / "example.dbf", {});
    EXPECT_TRUE(faults.empty()) << join(faults);
}

TEST_F(IndexTools, ReindexWithNothingToRebuildSaysSo) {
    copy("vfp-northwind", "orders.dbf");
    fs::path dbf = dir_ / "orders.dbf";
    // Clear the structural flag of this copy: no index at all.
    {
        auto file = openDiskFile(dbf, OpenMode::ReadWrite);
        std::uint8_t flags = 0;
        file->readAt(28, &flags, 1);
        flags &= static_cast<std::uint8_t>(~0x01);
        file->writeAt(28, &flags, 1);
    }
    try {
        reindexTable(dbf, {});
        ADD_FAILURE() << "reindex without index files succeeded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("nothing to rebuild"), std::string::npos) << e.what();
    }
}

TEST_F(IndexTools, IndexWaitsForAnotherProgramsAppend) {
    copy("vfp-northwind", "region.dbf");
    copy("vfp-northwind", "region.cdx");
    auto other = openDiskFile(dir_ / "region.dbf", OpenMode::ReadWrite);
    ASSERT_TRUE(
        other->tryLock(0x7FFFFFFE, 1, true));  // the header lock of a table with a structural index
    std::vector<std::uint8_t> before = testing::readBytes(dir_ / "region.cdx");
    EXPECT_THROW(createTableIndexTag(dir_ / "region.dbf", dir_ / "region.cdx",
                                     {"DESC", "regiondescription", "", false, false, false},
                                     std::chrono::milliseconds(50)),
                 LockConflictError);
    EXPECT_EQ(testing::readBytes(dir_ / "region.cdx"), before);
    other->unlock(0x7FFFFFFE, 1);
    createTableIndexTag(dir_ / "region.dbf", dir_ / "region.cdx",
                        {"DESC", "UPPER(regiondescription)", "", false, false, false});
    std::vector<std::string> faults = checkTableIndexes(dir_ / "region.dbf", {});
    EXPECT_TRUE(faults.empty()) << join(faults);
}

}  // namespace
}  // namespace zelvo::xbase
