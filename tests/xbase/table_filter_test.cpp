// Filters as the export and import runs use them: the three ST_SINC filters, the forms around
// them, and the rule that a record a post takes out of the filter still leads to the next one,
// so every record that passed at open is visited exactly once.
#include <gtest/gtest.h>

#include <cstring>

#include "xbase/table.h"
#include "xbase/table_create.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

// A table whose records carry these states in ST_SINC and their number in CODE; record 3 is
// deleted when `withDeleted`.
std::shared_ptr<MemoryFolder> tableWithStates(const std::string& states, bool withDeleted) {
    auto folder = std::make_shared<MemoryFolder>();
    TableSpec tableSpec;
    tableSpec.format = TableFormat::FoxPro2;
    // The deletion patch below works out its byte position from this field list, so a change to
    // the number of fields or their widths must be made there too.
    tableSpec.fields = {{"CODE", 'N', 6, 0}, {"NOME", 'C', 20}, {"ST_SINC", 'C', 1}};
    createTable(*folder, "CLIENTES", tableSpec);
    Table t(folder, "CLIENTES");
    t.open();
    for (std::size_t i = 0; i < states.size(); ++i) {
        t.insert();
        // i counts from 0 and record numbers from 1, so CODE equals the record number and a filter
        // on CODE picks records by number.
        t.fieldByName("CODE").setInteger(std::int64_t(i + 1));
        t.fieldByName("NOME").setText("cliente " + std::to_string(i + 1));
        t.fieldByName("ST_SINC").setText(std::string(1, states[i]));
        t.post();
    }
    t.close();
    if (withDeleted) {
        // The deletion mark is written straight into the stored bytes, so the table has to be
        // closed before this point.
        auto store = folder->store("CLIENTES.dbf");
        // h is the header length: 32 fixed bytes, 32 for each of the three fields and one
        // terminator, 129 in all. r is the record length: the deletion byte plus widths 6, 20 and
        // 1, which makes 28.
        const std::size_t h = 32 + 3 * 32 + 1, r = 1 + 6 + 20 + 1;
        // Two whole records come before record 3, so its deletion byte is at 129 + 2 * 28 = 185.
        // This needs at least three states, or the offset falls outside the records.
        store->bytes()[h + 2 * r] = '*';
    }
    return folder;
}

// Reads the flags back through a separate, unfiltered table, one character per scanned record. The
// expected strings keep a place for deleted record 3, so the scan has to deliver deleted records
// too.
std::string statesOf(const std::shared_ptr<MemoryFolder>& folder) {
    Table t(folder, "clientes");
    t.open();
    std::string out;
    t.scan([&](const Record& r) {
        std::string s = r.text(r.fieldIndex("ST_SINC"));
        // A blank flag may read as empty text; putting a space in its place keeps position i - 1
        // of the string matched to record i.
        out += s.empty() ? ' ' : s[0];
    });
    return out;
}

TEST(TableFilter, EveryRecordThatPassedAtOpenIsVisitedOnceWhileThePostsTakeThemOut) {
    // The filter decides which records are visited, and newState is chosen so that each visited
    // record stops passing as soon as it is posted.
    struct Case {
        const char* what;
        const char* filter;
        const char* states;  // record i has states[i - 1]; record 3 is deleted
        char newState;
        std::vector<std::uint32_t> visited;
        const char* after;
    };
    // In the first case records 1, 2, 4, 5 and 9 are blank and become T, while the S, T, A and X
    // already there stay, which gives TTSTTTAXT.
    const Case cases[] = {
        {"export marking", "ST_SINC = ' '", "  S  TAX ", 'T', {1, 2, 4, 5, 9}, "TTSTTTAXT"},
        {"upload, accounting checked",
         "ST_SINC = 'T'",
         "TT TSTAT",
         'S',
         {1, 2, 4, 6, 8},
         "SS SSSAS"},
        {"upload, accounting unchecked",
         "ST_SINC <> 'S' and ST_SINC <> 'A'",
         "X ATSA T  ",
         'S',
         {1, 2, 4, 7, 8, 9, 10},
         "SSASSASSSS"},
        {"nothing passes", "ST_SINC = 'T'", "SSA", 'S', {}, "SSA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto folder = tableWithStates(c.states, true);
        Table t(folder, "CLIENTES");
        t.setFiltered(false);
        t.setFilter(c.filter);
        t.setFiltered(true);
        t.open();
        EXPECT_EQ(t.recordCount(), std::strlen(c.states)) << "the count ignores the filter";
        std::vector<std::uint32_t> visited;
        while (!t.eof()) {
            visited.push_back(t.recordNumber());
            // This bound also ends the loop: a cursor that kept returning to the same records
            // would otherwise never reach eof.
            ASSERT_LE(visited.size(), std::strlen(c.states)) << "a record came round twice";
            t.edit();
            t.fieldByName("ST_SINC").setText(std::string(1, c.newState));
            t.post();
            // The move has to start from the record just posted, although it no longer passes. If
            // post itself had already stepped on to record 2 in the first case, this call would go
            // to 4 and record 2 would be missed.
            t.next();
        }
        EXPECT_EQ(visited, c.visited);
        t.close();
        EXPECT_EQ(statesOf(folder), c.after) << "the deleted record 3 is never touched";
    }
}

TEST(TableFilter, TheOrdinaryFormsAroundTheSyncFilters) {
    //                                 records: 1    2    3    4    5    6
    auto folder = tableWithStates(" TSAT ", false);
    struct Case {
        const char* filter;
        std::vector<std::uint32_t> expected;
    };
    // The expected numbers follow from the states above: T is in records 2 and 5, so adding CODE >
    // 2 leaves only 5. The empty filter lets all six through.
    const Case cases[] = {
        {"ST_SINC = ' '", {1, 6}},
        {"st_sinc = 'T'", {2, 5}},
        {"St_Sinc = \"T\"", {2, 5}},
        {"ST_SINC = [T]", {2, 5}},
        {"ST_SINC <> 'S' and ST_SINC <> 'A'", {1, 2, 5, 6}},
        {"ST_SINC <> 'S' AND ST_SINC <> 'A'", {1, 2, 5, 6}},
        {"ST_SINC # 'S' .AND. ST_SINC != 'A'", {1, 2, 5, 6}},
        {"ST_SINC = 'S' or ST_SINC = 'A'", {3, 4}},
        {"not (ST_SINC = 'S' or ST_SINC = 'A')", {1, 2, 5, 6}},
        {".NOT. ST_SINC = 'T'", {1, 3, 4, 6}},
        {"(ST_SINC = 'T') and (CODE > 2)", {5}},
        {"CODE = 3 or CODE = 6", {3, 6}},
        {"NOME = 'cliente 1'", {1}},
        {"", {1, 2, 3, 4, 5, 6}},
    };
    Table t(folder, "CLIENTES");
    t.open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // The table stays open between cases and the previous loop left it at eof, so setting the
        // filter and switching it on must bring the cursor back to the first record that passes.
        t.setFilter(c.filter);
        t.setFiltered(true);
        std::vector<std::uint32_t> seen;
        for (; !t.eof(); t.next()) seen.push_back(t.recordNumber());
        EXPECT_EQ(seen, c.expected);
    }
    t.setFiltered(false);
    EXPECT_EQ(t.recordNumber(), 1u) << "switching the filter off starts over from the top";
}

TEST(TableFilter, FiltersThatCannotBeUsedNameTheTable) {
    auto folder = tableWithStates(" T", false);
    // In order: an unknown field, an expression that gives a number instead of a condition, a
    // comparison with no right side, and a string with no closing quote.
    for (const char* filter : {"NOSUCH = 'T'", "CODE + 1", "ST_SINC = ", "ST_SINC = 'T"}) {
        SCOPED_TRACE(filter);
        Table t(folder, "CLIENTES");
        // Both filter calls stand outside the try block, so they must accept the bad text without
        // throwing; the error is expected from open.
        t.setFilter(filter);
        t.setFiltered(true);
        try {
            t.open();
            FAIL() << "opened with an unusable filter";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("CLIENTES"), std::string::npos) << e.what();
        }
        // A failed open must leave the table closed, not half open.
        EXPECT_FALSE(t.active());
    }
}

TEST(TableFilter, ControlRecordTableOpensOnItsRecord) {
    auto folder = std::make_shared<MemoryFolder>();
    TableSpec tableSpec;
    tableSpec.format = TableFormat::FoxPro2;
    tableSpec.fields = {{"U_NFENT", 'N', 8, 0}, {"ULT_NF", 'C', 6}, {"DT_ULT_NF", 'D'}};
    createTable(*folder, "SICHAVES", tableSpec);
    {
        Table t(folder, "SICHAVES");
        t.open();
        t.insert();
        t.fieldByName("U_NFENT").setInteger(41);
        t.post();
    }
    // Each round opens the table afresh, so the second one counts on from what the first stored:
    // 41 becomes 42, then 43.
    for (int round = 0; round < 2; ++round) {
        Table t(folder, "SICHAVES");
        t.open();
        // Nothing positions the cursor here; open alone must land on the single record.
        ASSERT_FALSE(t.eof());
        EXPECT_EQ(t.recordNumber(), 1u);
        t.edit();
        t.fieldByName("U_NFENT").setInteger(t.fieldByName("U_NFENT").asInteger() + 1);
        t.fieldByName("ULT_NF").setText("000123");
        t.fieldByName("DT_ULT_NF").setDate(Date{2024, 5, 31});
        t.post();
        t.close();
    }
    Table t(folder, "SICHAVES");
    t.open();
    // Still one record, because both rounds edited it in place and appended nothing.
    EXPECT_EQ(t.recordCount(), 1u);
    EXPECT_EQ(t.fieldByName("U_NFENT").asText(), "43");
    // ULT_NF is a character field, so its leading zeros survive.
    EXPECT_EQ(t.fieldByName("ULT_NF").asText(), "000123");
    EXPECT_EQ(t.fieldByName("DT_ULT_NF").asText(), "31/05/2024");
    t.next();
    EXPECT_TRUE(t.eof());
}

TEST(TableFilter, NextPostsAPendingEdit) {
    auto folder = tableWithStates("  ", false);
    Table t(folder, "CLIENTES");
    t.setFilter("ST_SINC = ' '");
    t.setFiltered(true);
    t.open();
    t.edit();
    t.fieldByName("ST_SINC").setText("T");
    // Record 1 stops passing the filter at the moment it is posted, yet the move still goes on to
    // record 2.
    t.next();  // posts, as the original engine's next does
    EXPECT_EQ(t.recordNumber(), 2u);
    t.close();
    // The T in first place shows that the edit reached the file without an explicit post.
    EXPECT_EQ(statesOf(folder), "T ");
}

}  // namespace
}  // namespace zelvo::xbase
