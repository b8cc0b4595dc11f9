#include "server/schema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "data/catalogue.h"
#include "server/query.h"
#include "support.h"

namespace zelvo::server {
namespace {

using testing::embeddedParams;
using testing::TempFolder;

struct SplitCase {
    const char* name;
    const char* script;
    std::vector<std::string> statements;  // empty with `error` set: refused
    const char* error = nullptr;
};

class ScriptSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ScriptSplitting, StatementsEndAtSemicolonsOutsideQuotesAndComments) {
    const SplitCase& c = GetParam();
    if (c.error) {
        try {
            splitSqlScript(c.script);
            FAIL() << "accepted";
        } catch (const zelvo::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        return;
    }
    EXPECT_EQ(splitSqlScript(c.script), c.statements);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptSplitting,
    ::testing::Values(SplitCase{"TwoStatements",
                                "CREATE TABLE A (X INT);\nCREATE TABLE B (Y INT);\n",
                                {"CREATE TABLE A (X INT)", "CREATE TABLE B (Y INT)"}},
                      SplitCase{"HeaderCommentOnly", "-- a; b\n/* c; d */\n", {}},
                      SplitCase{"SemicolonInsideText",
                                "INSERT INTO A VALUES ('x;y', 'it''s;');\n",
                                {"INSERT INTO A VALUES ('x;y', 'it''s;')"}},
                      SplitCase{"SemicolonInsideQuotedName",
                                "CREATE TABLE \"A;B\" (X INT);",
                                {"CREATE TABLE \"A;B\" (X INT)"}},
                      SplitCase{"CommentBeforeStatementStaysWithIt",
                                "-- first; table\nCREATE TABLE A (X INT);",
                                {"-- first; table\nCREATE TABLE A (X INT)"}},
                      SplitCase{"EmptyStatementsSkipped", ";;\nCOMMIT;  ;", {"COMMIT"}},
                      SplitCase{"MissingFinalSemicolon",
                                "CREATE TABLE A (X INT);\nCREATE TABLE B (Y INT)",
                                {},
                                "no closing"},
                      SplitCase{"UnclosedQuote", "INSERT INTO A VALUES ('x);", {}, "never closed"},
                      SplitCase{
                          "UnclosedComment", "/* CREATE TABLE A (X INT);", {}, "never closed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerSchema, NewInstallationGetsTheTablesOfTheSchemaFile) {
    TempFolder folder;
    Connection connection(embeddedParams(folder.path() / "zelvo.fdb"));
    const std::string schema =
        testing::readFile(std::filesystem::path(ZELVO_SOURCE_DIR) / "sql/server-schema.sql");
    createDatabase(connection, schema);
    ASSERT_TRUE(connection.isOpen());

    Query q(connection);
    q.addSql(
        "select trim(r.rdb$relation_name) name, count(f.rdb$field_name) columns from "
        "rdb$relations r join rdb$relation_fields f on f.rdb$relation_name = r.rdb$relation_name "
        "where coalesce(r.rdb$system_flag, 0) = 0 group by 1 order by 1");
    q.open();
    std::map<std::string, std::int64_t> found;
    for (; !q.eof(); q.next())
        found[q.fieldByName("NAME").asString()] = q.fieldByName("COLUMNS").asInteger();

    // Every table the file creates is there ...
    std::size_t created = 0;
    for (const std::string& statement : splitSqlScript(schema))
        if (statement.find("CREATE TABLE") != std::string::npos) ++created;
    EXPECT_EQ(found.size(), created);
    // ... among them the 18 of the catalogue, with their fields and the synchroniser's columns.
    EXPECT_EQ(data::serverTables().size(), 18u);
    for (const data::ServerTable& t : data::serverTables()) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(found.count(t.name));
        EXPECT_EQ(found[t.name],
                  static_cast<std::int64_t>(t.columns.size() + (t.identityColumn ? 1 : 0) +
                                            (t.originColumn ? 1 : 0)));
    }

    q.close();
    q.clearSql();
    q.addSql("select rdb$character_set_name cs from rdb$database");
    q.open();
    EXPECT_EQ(q.fieldByName("CS").asString(), "WIN1252");
}

TEST(ServerSchema, FailingStatementNamesItselfAndLeavesNoDatabaseBehind) {
    TempFolder folder;
    const auto file = folder.path() / "zelvo.fdb";
    Connection connection(embeddedParams(file));
    const char* script =
        "CREATE TABLE A (X INT);\n"
        "COMMIT;\n"
        "-- the third statement is wrong\n"
        "CREATE TABLE B (Y NOSUCHTYPE);\n";
    try {
        createDatabase(connection, script);
        FAIL() << "a wrong schema was accepted";
    } catch (const zelvo::Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("statement 3"), std::string::npos) << message;
        EXPECT_NE(message.find("CREATE TABLE B (Y NOSUCHTYPE)"), std::string::npos) << message;
    }
    EXPECT_FALSE(connection.isOpen());
    EXPECT_FALSE(std::filesystem::exists(file));
    // Nothing stands in the way of running it again.
    createDatabase(connection, "CREATE TABLE A (X INT);\n");
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(ServerSchema, ExistingDatabaseIsNeverOverwritten) {
    TempFolder folder;
    const auto file = folder.path() / "zelvo.fdb";
    {
        Connection first(embeddedParams(file));
        createDatabase(first, "CREATE TABLE KEEP (X INT);\n");
        Query::execute(first, "INSERT INTO KEEP VALUES (42)");
    }
    Connection second(embeddedParams(file));
    EXPECT_THROW(createDatabase(second, "CREATE TABLE OTHER (Y INT);\n"), zelvo::Error);
    EXPECT_TRUE(std::filesystem::exists(file));
    second.open();
    Query q(second);
    q.addSql("select x from keep");
    q.open();
    EXPECT_EQ(q.fieldByName("X").asInteger(), 42);
}

TEST(ServerSchema, IsqlCommandsThatCannotRunHereAreRefused) {
    TempFolder folder;
    Connection connection(embeddedParams(folder.path() / "zelvo.fdb"));
    connection.create();
    for (const char* script :
         {"SET TERM ^ ;\n", "CREATE DATABASE 'x.fdb';\n", "CONNECT 'x.fdb';\n"}) {
        SCOPED_TRACE(script);
        EXPECT_THROW(runScript(connection, script), zelvo::Error);
    }
    // isql settings the connection already has are skipped.
    runScript(connection, "SET SQL DIALECT 3;\nSET NAMES WIN1252;\nCREATE TABLE A (X INT);\n");
    Query q(connection);
    q.addSql("select count(*) n from a");
    q.open();
    EXPECT_EQ(q.fieldByName("N").asInteger(), 0);
}

}  // namespace
}  // namespace zelvo::server
