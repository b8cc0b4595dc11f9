// Tables in the code pages the accounting program's files come in: Windows-1252 (marked or
// unmarked), MS-DOS 850 and 437. Text goes in and comes out as Windows-1252 whatever the
// table's page, is stored in the table's own bytes, makes index keys with the page's own
// letters, and a character the page lacks is refused before anything is written.
#include <gtest/gtest.h>

#include "xbase/table.h"
#include "xbase/table_create.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

struct PageCase {
    const char* name;
    std::uint8_t mark;
    // "José Ação" in the page's bytes, and UPPER() of it; empty when the page lacks a letter.
    std::string stored;
    std::string upperKey;
    // A Windows-1252 character the page lacks (0 when it has them all).
    char missing;
};

// Bytes from the code page charts: é 1252 E9, 850/437 82; É C9 / 90; ç E7 / 87; Ç C7 / 80;
// ã E3 / 850 C6 (437 has none); Ã C3 / 850 C7.
const PageCase kPages[] = {
    {"Windows1252", 0x03, "Jos\xE9 A\xE7\xE3o", "JOS\xC9 A\xC7\xC3O", 0},
    {"Unmarked", 0x00, "Jos\xE9 A\xE7\xE3o", "JOS\xC9 A\xC7\xC3O", 0},
    {"Dos850", 0x02, "Jos\x82 A\x87\xC6o", "JOS\x90 A\x80\xC7O", '\x80' /* euro */},
    {"Dos437", 0x01, "", "", '\xE3' /* ã */},
};

const std::string kText = "Jos\xE9 A\xE7\xE3o";  // Windows-1252

fs::path makeTable(const fs::path& dir, std::uint8_t mark) {
    TableSpec tableSpec;
    tableSpec.format = TableFormat::FoxPro2;
    tableSpec.codePage = mark;
    tableSpec.structuralIndex = true;
    tableSpec.fields = {{"NOME", 'C', 20}, {"NUM", 'N', 5}};
    createTable(*diskFolder(dir), "T", tableSpec);
    Table t(dir, "T");
    t.open();
    t.indexes().front().file->createTag({"NOME", "UPPER(NOME)", "", false, false, false},
                                        t.recordScan());
    return dir / "T.dbf";
}

class CodePages : public ::testing::TestWithParam<PageCase> {};

TEST_P(CodePages, ReadAppendAndKey) {
    const PageCase& c = GetParam();
    TempDir dir;
    const fs::path dbf = makeTable(dir.path(), c.mark);
    Table t(dir.path(), "T");
    t.open();
    if (!c.stored.empty()) {
        t.insert();
        t.fieldByName("NOME").setText(kText);
        t.fieldByName("NUM").setText("1");
        t.post();
        // The table's own bytes on disk...
        const std::string bytes = readBytes(dbf);
        EXPECT_NE(bytes.find(c.stored), std::string::npos);
        // ...read back as the same Windows-1252 text...
        t.close();
        t.open();
        EXPECT_EQ(t.fieldByName("NOME").asText(), kText);
        std::string scratch;
        EXPECT_EQ(t.current().text(t.layout().fieldIndex("NOME"), scratch), kText);
        // ...and keyed with the page's capitals.
        auto key = t.indexes().front().file->keyFor("NOME", t.current());
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->substr(0, c.upperKey.size()), c.upperKey);
        EXPECT_EQ(t.indexes().front().file->entries("NOME").front().key, *key);
        EXPECT_TRUE(t.indexes().front().file->check(t.recordScan()).empty());
        // python3-dbf reads the mark the same way: the record's text is the same characters.
        if (c.mark != 0x00) {
            t.close();
            OracleRows rows = oracleDump(dbf, dir.path());
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0][0], "s:" + hexOf(kText));
            t.open();
        }
    }
    if (c.missing != 0) {
        const std::string before = readBytes(dbf);
        const std::string cdx = readBytes(dir.path() / "T.cdx");
        t.insert();
        try {
            t.fieldByName("NOME").setText(std::string("Pre") + c.missing + "o");
            t.post();
            ADD_FAILURE() << "stored a character the page does not have";
        } catch (const Error& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("NOME"), std::string::npos) << m;
            EXPECT_NE(m.find("code page " + std::to_string(t.layout().page->number())),
                      std::string::npos)
                << m;
        }
        t.cancel();
        t.close();
        EXPECT_TRUE(readBytes(dbf) == before);
        EXPECT_TRUE(readBytes(dir.path() / "T.cdx") == cdx);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, CodePages, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.name); });

// A filter's text is Windows-1252 like every text given to the table.
TEST(CodePageFilter, MatchesTheTablesOwnBytes) {
    TempDir dir;
    makeTable(dir.path(), 0x02);
    Table t(dir.path(), "T");
    t.open();
    for (const char* name : {"Jos\xE9", "Jose"}) {
        t.insert();
        t.fieldByName("NOME").setText(name);
        t.post();
    }
    t.setFilter("NOME = 'Jos\xE9'");
    t.setFiltered(true);
    t.first();
    ASSERT_FALSE(t.eof());
    EXPECT_EQ(t.fieldByName("NOME").asText(), "Jos\xE9");
    t.next();
    EXPECT_TRUE(t.eof());
}

// A mark this program does not read is refused when the table opens, naming the mark.
TEST(CodePageMark, UnknownMarkIsRefused) {
    TempDir dir;
    const fs::path dbf = makeTable(dir.path(), 0x03);
    std::string bytes = readBytes(dbf);
    bytes[29] = '\x65';  // MS-DOS 866
    writeBytes(dbf, bytes);
    Table t(dir.path(), "T");
    try {
        t.open();
        FAIL() << "opened a table of an unknown code page";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("0x65"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace zelvo::xbase
