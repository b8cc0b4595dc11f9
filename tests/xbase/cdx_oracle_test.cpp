// An independent reader agrees with us: Perl's XBase::Index (index_dump) lists the keys of the
// tags we build and maintain in the same order, with the same record numbers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "cdx_test_support.h"
#include "xbase/file.h"
#include "xbase/index.h"

namespace zelvo::xbase {
namespace {

namespace fs = std::filesystem;
using testing::fixtures;
using testing::RawTable;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int status = ::pclose(pipe);
    if (status != 0) out += "\n(exit status " + std::to_string(status) + ")";
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

struct OracleTag {
    TagDefinition tag;
    const char* type;  // index_dump's -type
};

TEST(PerlOracle, ListsOurKeysInOurOrder) {
    ASSERT_EQ(std::system("command -v index_dump >/dev/null 2>&1"), 0)
        << "index_dump (Debian package libdbd-xbase-perl) is needed: tools/install-packages "
           "installs it";
    RawTable table = RawTable::load(fixtures() / "vfp-northwind" / "orderdetails.dbf");
    ASSERT_GT(table.records.size(), 2000u);
    std::vector<OracleTag> tags = {
        {{"PAIR", "STR(quantity, 5) + STR(productid, 5)", "", false, false, false}, "char"},
        {{"WIDE", "PADR(STR(orderid), 60)", "", false, false, false}, "char"},
        {{"DISCOUNT", "discount", "", false, false, false}, "num"},
        {{"ORDERID", "orderid", "", false, false, false}, "num"},
    };
    // Tags built from the first records, the rest added in one update: a few go in one by one
    // (the maintainer's pages, splits on every level); more than the tags hold make the tags be
    // built anew with them merged in. Both go through the oracle, as do the builder's pages.
    struct Case {
        std::uint32_t built;
        const char* what;
    };
    const auto total = static_cast<std::uint32_t>(table.records.size());
    for (const Case& c : {Case{total - 400, "the rest one by one"},
                          Case{300, "the rest merged into rebuilt tags"}}) {
        SCOPED_TRACE(c.what);
        fs::path file =
            fs::temp_directory_path() / ("zelvo-oracle-" + std::to_string(::getpid()) + ".cdx");
        fs::remove(file);
        {
            auto index = IndexFile::create(createDiskFile(file), table.fields);
            RecordScan first = [&](const RecordVisitor& visit) {
                for (std::uint32_t i = 1; i <= c.built; ++i) visit(table.record(i));
            };
            for (const OracleTag& t : tags) index->createTag(t.tag, first);
            IndexUpdate update(*index);
            for (std::uint32_t i = c.built + 1; i <= total; ++i)
                index->recordAppended(table.record(i));
            update.commit();
        }
        auto index = IndexFile::open(openDiskFile(file, OpenMode::ReadOnly), table.fields);
        for (const OracleTag& t : tags) {
            std::vector<IndexEntry> ours = index->entries(t.tag.name);
            ASSERT_EQ(ours.size(), table.records.size()) << t.tag.name;
            std::vector<std::string> theirs =
                lines(run("index_dump -type " + std::string(t.type) + " -tag " + t.tag.name + " '" +
                          file.string() + "'"));
            ASSERT_EQ(theirs.size(), ours.size())
                << t.tag.name << ": " << (theirs.empty() ? "" : theirs.back());
            for (std::size_t i = 0; i < ours.size(); ++i) {
                const std::string& line = theirs[i];
                std::size_t space = line.find_last_of(' ');
                ASSERT_NE(space, std::string::npos) << line;
                EXPECT_EQ(line.substr(space + 1), std::to_string(ours[i].record))
                    << t.tag.name << " entry " << i;
                std::string key = line.substr(0, space);
                if (std::string(t.type) == "char") {
                    std::string mine = ours[i].key;
                    while (!mine.empty() && mine.back() == ' ') mine.pop_back();
                    EXPECT_EQ(key, mine) << t.tag.name << " entry " << i;
                } else {
                    // The number the oracle decoded is the record's own value.
                    int field = table.record(ours[i].record).fieldIndex(t.tag.name);
                    double value = table.record(ours[i].record).value(field).number;
                    EXPECT_DOUBLE_EQ(std::stod(key), value) << t.tag.name << " entry " << i;
                }
            }
        }
        fs::remove(file);
    }
}

}  // namespace
}  // namespace zelvo::xbase
