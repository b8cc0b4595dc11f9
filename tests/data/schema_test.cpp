// The committed schema file against the catalogue, and the shape of the generated statements.
#include "data/schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"

namespace zelvo::data {
namespace {

const std::string kSchemaFile = std::string(ZELVO_SOURCE_DIR) + "/sql/server-schema.sql";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits a script the way the server layer runs it: comment lines dropped, a statement ends
// on a line that ends with ";".
std::vector<std::string> splitStatements(const std::string& script) {
    std::vector<std::string> statements;
    std::string current;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("--", 0) == 0 || (current.empty() && line.empty())) continue;
        current += current.empty() ? line : "\n" + line;
        if (!line.empty() && line.back() == ';') {
            statements.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) statements.push_back(current);  // unterminated tail
    return statements;
}

TEST(ServerSchema, CommittedFileIsWhatTheCatalogueGenerates) {
    EXPECT_EQ(readFile(kSchemaFile), serverSchemaSql())
        << "sql/server-schema.sql and the catalogue disagree: rebuild and run "
           "tests/data/write_server_schema > sql/server-schema.sql";
}

TEST(ServerSchema, SplitsIntoOneRunnableStatementPerTable) {
    const std::string script = readFile(kSchemaFile);
    const std::vector<std::string> statements = splitStatements(script);
    EXPECT_EQ(statements, serverSchemaStatements());
    // Only statement ends end a line with ";", so even a reader that keeps comments splits
    // the file correctly.
    std::size_t linesEndingInSemicolon = 0;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == ';') ++linesEndingInSemicolon;
    }
    EXPECT_EQ(linesEndingInSemicolon, statements.size());
    // The catalogue's tables, then the receipts table of the export.
    ASSERT_EQ(statements.size(), serverTables().size() + 1);
    EXPECT_EQ(statements.back().rfind("CREATE TABLE ZELVO_RECEIPT (", 0), 0u);
    for (std::size_t i = 0; i < serverTables().size(); ++i) {
        EXPECT_EQ(statements[i].rfind("CREATE TABLE " + serverTables()[i].name + " (", 0), 0u)
            << statements[i].substr(0, 40);
        // Firebird 3 refuses a precision of 19.
        EXPECT_EQ(statements[i].find("DECIMAL(19"), std::string::npos);
    }
}

TEST(ServerSchema, ColumnTypesFitFirebird) {
    struct TypeCase {
        Column column;
        std::string expected;
    };
    const std::vector<TypeCase> cases = {
        {{"A", ColumnType::Char, 1}, "CHAR(1)"},
        {{"A", ColumnType::Char, 250}, "CHAR(250)"},
        {{"A", ColumnType::Decimal, 5, 0}, "DECIMAL(5,0)"},
        {{"A", ColumnType::Decimal, 10, 6}, "DECIMAL(10,6)"},
        {{"A", ColumnType::Decimal, 18, 2}, "DECIMAL(18,2)"},
        {{"A", ColumnType::Decimal, 19, 2}, "DECIMAL(18,2)"},
        {{"A", ColumnType::Decimal, 19, 6}, "DECIMAL(18,6)"},
        {{"A", ColumnType::Date}, "DATE"},
    };
    for (const TypeCase& c : cases) {
        EXPECT_EQ(serverColumnType(c.column), c.expected);
    }
}

TEST(ServerSchema, CreateTableStatementKeysAndNulls) {
    struct StatementCase {
        std::string label;
        ServerTable table;
        std::string expected;  // empty: the statement is refused
    };
    auto column = [](std::string name, ColumnType type, int size, int scale, bool required) {
        Column c{std::move(name), type, size, scale};
        c.required = required;
        return c;
    };
    ServerTable natural;
    natural.name = "T1";
    natural.columns = {column("CODE", ColumnType::Char, 6, 0, true),
                       column("PART", ColumnType::Char, 3, 0, false),
                       column("AMOUNT", ColumnType::Decimal, 19, 2, false),
                       column("DAY", ColumnType::Date, 0, 0, false)};
    natural.primaryKey = {"CODE", "PART"};

    ServerTable identity;
    identity.name = "T2";
    identity.columns = {column("CODE", ColumnType::Decimal, 10, 0, true)};
    identity.identityColumn = "ID_SINC";
    identity.primaryKey = {"ID_SINC"};

    ServerTable keyless = natural;
    keyless.primaryKey.clear();

    const std::vector<StatementCase> cases = {
        {"natural key; a key column not marked required is still NOT NULL", natural,
         "CREATE TABLE T1 (\n"
         "    CODE CHAR(6) NOT NULL,\n"
         "    PART CHAR(3) NOT NULL,\n"
         "    AMOUNT DECIMAL(18,2),\n"
         "    DAY DATE,\n"
         "    CONSTRAINT PK_T1 PRIMARY KEY (CODE, PART)\n"
         ");"},
        {"identity column after the declared ones", identity,
         "CREATE TABLE T2 (\n"
         "    CODE DECIMAL(10,0) NOT NULL,\n"
         "    ID_SINC BIGINT GENERATED BY DEFAULT AS IDENTITY NOT NULL,\n"
         "    CONSTRAINT PK_T2 PRIMARY KEY (ID_SINC)\n"
         ");"},
        {"no primary key", keyless, ""},
    };
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.expected.empty()) {
            EXPECT_THROW(createTableStatement(c.table), Error);
        } else {
            EXPECT_EQ(createTableStatement(c.table), c.expected);
        }
    }
}

}  // namespace
}  // namespace zelvo::data
