// The table buffer's statement texts, without a server: names quoted whatever they hold, the
// parameters each statement takes and where their values come from, the claim condition, and
// where a block of many rows ends.
#include "server/table_sql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::server::sql {
namespace {

// SIGRUPO-like: two fields, a hidden identity column and the hidden origin column after them,
// as the buffer holds them once it has resolved its key and the export has added the origin.
const std::vector<TableColumn> kGroups = {
    {"CODIGO_GRU", ColumnKind::Char, 3, 0, true},
    {"ST_SINC", ColumnKind::Char, 1},
    {"ID_SINC", ColumnKind::Integer, 18, 0, true},
    {"ORIGEM_SINC", ColumnKind::Char, 48},
};

// Names a server may hold only quoted: lower case, a blank, a double quote.
const std::vector<TableColumn> kOddNames = {
    {"codigo", ColumnKind::Char, 5},
    {"VALOR \"LIQ\"", ColumnKind::Decimal, 10, 2},
    {"DATA", ColumnKind::Date},
};

struct TextCase {
    const char* what;
    Statement statement;
    std::string text;
    std::vector<Param> params;
};

TEST(TableSql, RowStatementsQuoteEveryNameAndTakeTheirValuesInOrder) {
    const TextCase cases[] = {
        {"insert of the fields set",
         insertRow("SIGRUPO", kGroups, {0, 1}),
         R"(INSERT INTO "SIGRUPO" ("CODIGO_GRU", "ST_SINC") VALUES (?, ?))",
         {{0, false, 0}, {0, false, 1}}},
        {"insert setting the hidden origin column",
         insertRow("SIGRUPO", kGroups, {0, 3}),
         R"(INSERT INTO "SIGRUPO" ("CODIGO_GRU", "ORIGEM_SINC") VALUES (?, ?))",
         {{0, false, 0}, {0, false, 3}}},
        {"insert setting nothing",
         insertRow("SIGRUPO", kGroups, {}),
         R"(INSERT INTO "SIGRUPO" DEFAULT VALUES)",
         {}},
        {"insert into odd names",
         insertRow("Itens \"2\"", kOddNames, {0, 1, 2}),
         R"(INSERT INTO "Itens ""2""" ("codigo", "VALOR ""LIQ""", "DATA") VALUES (?, ?, ?))",
         {{0, false, 0}, {0, false, 1}, {0, false, 2}}},
        {"update by the hidden identity",
         updateRow("SIGRUPO", kGroups, {1}, {2}, ""),
         R"(UPDATE "SIGRUPO" SET "ST_SINC" = ? WHERE "ID_SINC" = ?)",
         {{0, false, 1}, {0, true, 0}}},
        {"update by a key of two columns, claiming",
         updateRow("odd", kOddNames, {1, 2}, {0, 2}, R"( AND "codigo" <> 'X')"),
         R"(UPDATE "odd" SET "VALOR ""LIQ""" = ?, "DATA" = ? WHERE "codigo" = ? AND "DATA" = ?)"
         R"( AND "codigo" <> 'X')",
         {{0, false, 1}, {0, false, 2}, {0, true, 0}, {0, true, 1}}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.statement.text, c.text);
        EXPECT_EQ(c.statement.params, c.params);
    }
}

TEST(TableSql, ReadingAndFilterTexts) {
    const std::vector<Condition> waiting = {{"ST_SINC", true, ""}};
    const std::vector<Condition> twoTerms = {{"codigo", true, "O'K"}, {"ST_SINC", false, "S"}};
    const struct {
        std::string text, expected;
    } cases[] = {
        {whereMarkers({}), ""},
        {whereMarkers(waiting), R"( WHERE "ST_SINC" = ?)"},
        {whereMarkers(twoTerms), R"( WHERE "codigo" = ? AND "ST_SINC" <> ?)"},
        // The claim writes the literals in, each quote doubled, after the key's own condition.
        {claimCondition({}), ""},
        {claimCondition(waiting), R"( AND "ST_SINC" = '')"},
        {claimCondition(twoTerms), R"( AND "codigo" = 'O''K' AND "ST_SINC" <> 'S')"},
        // Every column is read, the hidden ones included.
        {selectRows("SIGRUPO", kGroups, whereMarkers(waiting)),
         R"(SELECT "CODIGO_GRU", "ST_SINC", "ID_SINC", "ORIGEM_SINC" FROM "SIGRUPO")"
         R"( WHERE "ST_SINC" = ?)"},
        {selectRows("Itens \"2\"", kOddNames, ""),
         R"(SELECT "codigo", "VALOR ""LIQ""", "DATA" FROM "Itens ""2""")"},
        {countRows("SIGRUPO", whereMarkers(twoTerms)),
         R"(SELECT COUNT(*) FROM "SIGRUPO" WHERE "codigo" = ? AND "ST_SINC" <> ?)"},
        {probeColumn("sigrupo", "ID_SINC"), R"(SELECT "ID_SINC" FROM "sigrupo" WHERE 1 = 0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// ---------------------------------------------------------------------------------------------
// Blocks

Block filled(BlockKind kind, const std::vector<TableColumn>& columns, std::vector<std::size_t> set,
             std::vector<std::size_t> keys, std::string claim, std::size_t rows) {
    Block block(kind, "T", columns, std::move(set), std::move(keys), std::move(claim));
    for (std::size_t r = 0; r < rows; ++r) EXPECT_TRUE(block.add()) << "row " << r;
    return block;
}

TEST(TableSqlBlock, TextsOfEachKind) {
    const std::string head = "\nRETURNS (MISSED INTEGER)\nAS\nBEGIN\n  MISSED = 0;\n";
    const std::string missed = ";\n  IF (ROW_COUNT <> 1) THEN MISSED = MISSED + 1;\n";
    const std::string tail = "  SUSPEND;\nEND";
    const TextCase cases[] = {
        {"two new rows, each type declared",
         filled(BlockKind::Inserts, kOddNames, {0, 1, 2}, {}, "", 2).statement(),
         R"(INSERT INTO "T" ("codigo", "VALOR ""LIQ""", "DATA"))"
         R"( SELECT CAST(? AS VARCHAR(5)), CAST(? AS DECIMAL(18,2)), CAST(? AS DATE))"
         R"( FROM RDB$DATABASE UNION ALL)"
         R"( SELECT CAST(? AS VARCHAR(5)), CAST(? AS DECIMAL(18,2)), CAST(? AS DATE))"
         R"( FROM RDB$DATABASE)",
         {{0, false, 0},
          {0, false, 1},
          {0, false, 2},
          {1, false, 0},
          {1, false, 1},
          {1, false, 2}}},
        // The shared value travels once, as P1; each row brings only its key.
        {"three rows marked alike, claiming",
         filled(BlockKind::SameUpdate, kGroups, {1}, {2}, R"( AND "ST_SINC" = '')", 3).statement(),
         "EXECUTE BLOCK (P1 VARCHAR(1) = ?, P2 BIGINT = ?, P3 BIGINT = ?, P4 BIGINT = ?)" + head +
             R"(  UPDATE "T" SET "ST_SINC" = :P1 WHERE "ID_SINC" = :P2 AND "ST_SINC" = '')" +
             missed +
             R"(  UPDATE "T" SET "ST_SINC" = :P1 WHERE "ID_SINC" = :P3 AND "ST_SINC" = '')" +
             missed +
             R"(  UPDATE "T" SET "ST_SINC" = :P1 WHERE "ID_SINC" = :P4 AND "ST_SINC" = '')" +
             missed + tail,
         {{0, false, 1}, {0, true, 0}, {1, true, 0}, {2, true, 0}}},
        {"two rows with values of their own",
         filled(BlockKind::Updates, kGroups, {0, 1}, {2}, "", 2).statement(),
         "EXECUTE BLOCK (P1 VARCHAR(3) = ?, P2 VARCHAR(1) = ?, P3 BIGINT = ?, "
         "P4 VARCHAR(3) = ?, P5 VARCHAR(1) = ?, P6 BIGINT = ?)" +
             head +
             R"(  UPDATE "T" SET "CODIGO_GRU" = :P1, "ST_SINC" = :P2 WHERE "ID_SINC" = :P3)" +
             missed +
             R"(  UPDATE "T" SET "CODIGO_GRU" = :P4, "ST_SINC" = :P5 WHERE "ID_SINC" = :P6)" +
             missed + tail,
         {{0, false, 0}, {0, false, 1}, {0, true, 0}, {1, false, 0}, {1, false, 1}, {1, true, 0}}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.statement.text, c.text);
        EXPECT_EQ(c.statement.params, c.params);
    }
    EXPECT_FALSE(Block(BlockKind::Inserts, "T", kGroups, {0}, {}, "").countsMissed());
    EXPECT_TRUE(Block(BlockKind::SameUpdate, "T", kGroups, {1}, {2}, "").countsMissed());
    EXPECT_TRUE(Block(BlockKind::Updates, "T", kGroups, {1}, {2}, "").countsMissed());
}

std::vector<TableColumn> manyColumns(std::size_t count, ColumnKind kind, int width) {
    std::vector<TableColumn> columns;
    for (std::size_t i = 0; i < count; ++i)
        columns.push_back({"C" + std::to_string(i), kind, width});
    return columns;
}

std::vector<std::size_t> positions(std::size_t count) {
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    return all;
}

// Rows offered until the block refuses one; each case names the limit that ends it.
TEST(TableSqlBlock, EndsAtTheFirstLimitARowWouldPass) {
    const std::string longName(2000, 'N');
    const struct {
        const char* limit;
        BlockKind kind;
        std::vector<TableColumn> columns;
        std::size_t set;  // the first `set` columns are set; the last column is the key
        std::size_t rows;
    } cases[] = {
        {"rows: marks of a narrow table", BlockKind::SameUpdate, kGroups, 2, kMaxBlockRows},
        {"rows: values of their own", BlockKind::Updates, kGroups, 2, kMaxBlockRows},
        {"rows: new rows", BlockKind::Inserts, kGroups, 2, kMaxBlockRows},
        // 130 parameters a row: 19 rows take 2,470, a 20th would pass 2,500.
        {"parameters", BlockKind::Inserts, manyColumns(130, ColumnKind::Char, 1), 130, 19},
        // A VARCHAR(32000) takes 128,004 bytes of the message: two rows fit 256 KiB.
        {"message", BlockKind::Inserts, manyColumns(1, ColumnKind::Char, 32000), 1, 2},
        // One row larger than every limit still goes, alone.
        {"a row alone", BlockKind::Inserts, manyColumns(1, ColumnKind::Char, 100000), 1, 1},
        // About 4,100 characters a row: 48 rows take 196,455 of the 196,608 a block's text may
        // hold, and a 49th would pass it.
        {"text",
         BlockKind::Updates,
         {{longName, ColumnKind::Char, 1}, {longName + "K", ColumnKind::Char, 1}},
         1,
         48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        std::vector<std::size_t> keys;
        if (c.kind != BlockKind::Inserts) keys.push_back(c.columns.size() - 1);
        Block block(c.kind, "T", c.columns, positions(c.set), keys, "");
        std::size_t offered = 0;
        while (offered < 1000 && block.add()) ++offered;
        EXPECT_EQ(offered, c.rows);
        EXPECT_EQ(block.rows(), c.rows);
        EXPECT_FALSE(block.add()) << "a full block stays full";
        // Every row taken has its parameters, a shared value once.
        const Statement statement = block.statement();
        const std::size_t perRow = c.set + keys.size();
        EXPECT_EQ(statement.params.size(),
                  c.kind == BlockKind::SameUpdate ? c.set + c.rows : perRow * c.rows);
        EXPECT_EQ(statement.params.back().row, c.rows - 1);
    }
}

// A batch larger than a block goes in several, each counting its rows from its own first:
// the shared values of a later block travel again with it.
TEST(TableSqlBlock, ALaterBlockCountsItsRowsFromItsOwnFirst) {
    Block first = filled(BlockKind::SameUpdate, kGroups, {1}, {2}, "", kMaxBlockRows);
    EXPECT_FALSE(first.add());
    Block second = filled(BlockKind::SameUpdate, kGroups, {1}, {2}, "", 1);
    const Statement statement = second.statement();
    EXPECT_EQ(statement.params, (std::vector<Param>{{0, false, 1}, {0, true, 0}}));
    std::size_t updates = 0;
    for (std::size_t at = 0;
         (at = first.statement().text.find("  UPDATE ", at)) != std::string::npos; ++at)
        ++updates;
    EXPECT_EQ(updates, kMaxBlockRows);
}

}  // namespace
}  // namespace zelvo::server::sql
