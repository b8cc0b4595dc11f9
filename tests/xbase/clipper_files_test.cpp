// Files of a Clipper-compatible runtime (fixtures/xbase/clipper-runtime): index files marked
// "RCHB" with ordinary 512-byte pages, leaves packed tighter than FoxPro packs them, its own
// free-page list. They check clean, take appends and edits, and rebuild, every tag staying in
// the order its keys give.
#include <gtest/gtest.h>

#include "xbase/index_tools.h"
#include "xbase/table.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

std::string faultsOf(const fs::path& dir) {
    std::string out;
    for (const std::string& f : checkTableIndexes(dir / "ACCT.dbf", {dir / "ACCTX.cdx"}))
        out += f + "\n";
    return out;
}

TEST(ClipperFiles, CheckAppendEditAndReindex) {
    TempDir dir;
    copyFixtures("clipper-runtime", dir.path());
    ASSERT_EQ(faultsOf(dir.path()), "");
    const std::string before = readBytes(dir.path() / "ACCT.cdx");
    {
        TableOptions options;
        options.indexFiles = {"ACCTX"};
        Table t(dir.path(), "ACCT", options);
        t.open();
        // Dates and codes all over the keys' range, names and trade names repeated: every tag
        // gets entries in many of its leaves, the packed ones among them.
        for (int n = 0; n < 400; ++n) {
            t.insert();
            t.fieldByName("CODIGO").setText("Z" + std::to_string(10000 + n * 37 % 9000));
            t.fieldByName("NOME").setText(n % 3 ? "Jos\xE9 da Silva" : "\x8A" "afr\xE3o");
            t.fieldByName("FANT").setText(n % 2 ? "" : "Loja " + std::to_string(n % 7));
            t.fieldByName("COD_CLI").setText(std::to_string(n % 97));
            t.fieldByName("DT_VENC").setText(n % 11 ? "" :
                                             std::to_string(1 + n % 28) + "/0" +
                                                 std::to_string(1 + n % 9) + "/20" +
                                                 std::to_string(10 + n % 15));
            t.fieldByName("VALOR").setText(std::to_string(n * 13 % 5000 - 2500) + ".5");
            t.fieldByName("NUMERO").setInteger(n * 7 % 1000);
            t.fieldByName("ST_SINC").setText(n % 4 ? "T" : "");
            t.post();
        }
        t.first();
        for (int n = 0; n < 30 && !t.eof(); ++n, t.next()) {
            t.edit();
            t.fieldByName("DT_VENC").setText("2" + std::to_string(n % 9 + 1) + "/07/2019");
            t.fieldByName("ST_SINC").setText(n % 2 ? "" : "S");
            t.post();
        }
    }
    EXPECT_EQ(faultsOf(dir.path()), "");
    EXPECT_NE(readBytes(dir.path() / "ACCT.cdx"), before);
    reindexTable(dir.path() / "ACCT.dbf", {dir.path() / "ACCT.cdx", dir.path() / "ACCTX.cdx"});
    EXPECT_EQ(faultsOf(dir.path()), "");
}

// A page this program changes is written by FoxPro's rule; the packed pages it does not touch
// keep their bytes: an append at the end of every key's range leaves the first leaves alone.
TEST(ClipperFiles, UntouchedPackedLeavesKeepTheirBytes) {
    TempDir dir;
    copyFixtures("clipper-runtime", dir.path());
    const std::string before = readBytes(dir.path() / "ACCT.cdx");
    TableOptions options;
    options.indexFiles = {"ACCTX"};
    Table t(dir.path(), "ACCT", options);
    t.open();
    t.insert();
    t.fieldByName("CODIGO").setText("ZZZZZZ");
    t.post();
    t.close();
    const std::string after = readBytes(dir.path() / "ACCT.cdx");
    ASSERT_GE(after.size(), before.size());
    std::size_t same = 0, pages = before.size() / 512;
    for (std::size_t p = 2; p < pages; ++p)
        same += before.compare(p * 512, 512, after, p * 512, 512) == 0;
    EXPECT_GT(same, pages * 9 / 10) << "an append rewrote most of the file";
    EXPECT_EQ(faultsOf(dir.path()), "");
}

}  // namespace
}  // namespace zelvo::xbase
