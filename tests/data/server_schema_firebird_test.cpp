// Creates sql/server-schema.sql in a real embedded Firebird database with isql-fb and checks
// what the server made of it against the catalogue: tables, columns in order, types, sizes,
// scales, character set, NOT NULLs, identity columns and primary keys.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/catalogue.h"
#include "data/schema.h"

namespace zelvo::data {
namespace {

namespace fs = std::filesystem;

const std::string kSchemaFile = std::string(ZELVO_SOURCE_DIR) + "/sql/server-schema.sql";

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zelvo-schema-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct IsqlResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a script through isql-fb with the embedded engine. Each test has its own lock folder,
// so the engine needs no shared /tmp/firebird and tests may run side by side.
IsqlResult runIsql(const TempDir& dir, const std::string& script) {
    const fs::path scriptFile = dir.path() / "script.sql";
    const fs::path outFile = dir.path() / "out.txt";
    const fs::path errFile = dir.path() / "err.txt";
    std::ofstream(scriptFile, std::ios::binary) << script;
    const std::string command = "FIREBIRD_LOCK='" + (dir.path() / "lock").string() +
                                "' isql-fb -q -bail -i '" + scriptFile.string() + "' >'" +
                                outFile.string() + "' 2>'" + errFile.string() + "'";
    const int status = std::system(command.c_str());
    IsqlResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// Lines of isql output that start with the tag, split at "|", trailing padding removed.
std::vector<std::vector<std::string>> taggedRows(const std::string& output,
                                                 const std::string& tag) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        line.erase(line.find_last_not_of(" \r") + 1);
        if (line.rfind(tag + "|", 0) == 0) rows.push_back(split(line.substr(tag.size() + 1), '|'));
    }
    return rows;
}

class ServerSchemaInFirebird : public ::testing::Test {
  protected:
    void SetUp() override {
        database_ = (dir_.path() / "zelvo.fdb").string();
        const IsqlResult created = runIsql(dir_, "CREATE DATABASE '" + database_ +
                                                     "' DEFAULT CHARACTER SET WIN1252;\n"
                                                     "INPUT '" +
                                                     kSchemaFile + "';\nCOMMIT;\n");
        ASSERT_EQ(created.exitCode, 0) << "isql-fb (package firebird3.0-utils) could not create "
                                       << "the schema:\n"
                                       << created.out << created.err;
    }

    IsqlResult run(const std::string& statements) {
        return runIsql(dir_, "CONNECT '" + database_ + "';\nSET HEADING OFF;\n" + statements);
    }

    TempDir dir_;
    std::string database_;
};

struct ServerColumn {
    std::string name;
    int type = 0;  // RDB$FIELD_TYPE: 12 DATE, 14 CHAR, 7/8/16 SMALLINT/INTEGER/BIGINT
    int subType = 0;
    int length = 0;  // characters, for CHAR
    int precision = 0;
    int scale = 0;  // negative, as Firebird stores it
    bool notNull = false;
    std::string charset;
    int identity = -1;  // RDB$IDENTITY_TYPE, -1 when not an identity column
};

constexpr const char* kColumnsQuery =
    "SELECT 'COL|' || TRIM(rf.RDB$RELATION_NAME) || '|' || rf.RDB$FIELD_POSITION || '|' ||\n"
    "  TRIM(rf.RDB$FIELD_NAME) || '|' || f.RDB$FIELD_TYPE || '|' ||\n"
    "  COALESCE(f.RDB$FIELD_SUB_TYPE, 0) || '|' || COALESCE(f.RDB$CHARACTER_LENGTH, 0) || '|' ||\n"
    "  COALESCE(f.RDB$FIELD_PRECISION, 0) || '|' || f.RDB$FIELD_SCALE || '|' ||\n"
    "  COALESCE(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0) || '|' ||\n"
    "  COALESCE(TRIM(cs.RDB$CHARACTER_SET_NAME), '') || '|' || COALESCE(rf.RDB$IDENTITY_TYPE, -1)\n"
    "FROM RDB$RELATION_FIELDS rf\n"
    "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE\n"
    "JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME\n"
    "LEFT JOIN RDB$CHARACTER_SETS cs ON cs.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID\n"
    "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 AND r.RDB$VIEW_BLR IS NULL\n"
    "ORDER BY rf.RDB$RELATION_NAME, rf.RDB$FIELD_POSITION;\n"
    "SELECT 'PK|' || TRIM(rc.RDB$RELATION_NAME) || '|' || TRIM(rc.RDB$CONSTRAINT_NAME) || '|' ||\n"
    "  TRIM(s.RDB$FIELD_NAME)\n"
    "FROM RDB$RELATION_CONSTRAINTS rc\n"
    "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = rc.RDB$INDEX_NAME\n"
    "WHERE rc.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'\n"
    "ORDER BY rc.RDB$RELATION_NAME, s.RDB$FIELD_POSITION;\n"
    "SELECT 'DB|' || TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE;\n";

TEST_F(ServerSchemaInFirebird, MetadataMatchesTheCatalogue) {
    const IsqlResult result = run(kColumnsQuery);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<std::string, std::vector<ServerColumn>> columnsByTable;
    for (const auto& row : taggedRows(result.out, "COL")) {
        ASSERT_EQ(row.size(), 11u);
        std::vector<ServerColumn>& columns = columnsByTable[row[0]];
        ASSERT_EQ(std::stoi(row[1]), static_cast<int>(columns.size())) << "positions in order";
        columns.push_back({row[2], std::stoi(row[3]), std::stoi(row[4]), std::stoi(row[5]),
                           std::stoi(row[6]), std::stoi(row[7]), row[8] == "1", row[9],
                           std::stoi(row[10])});
    }
    std::map<std::string, std::vector<std::string>> primaryKeys;
    std::map<std::string, std::string> constraintNames;
    for (const auto& row : taggedRows(result.out, "PK")) {
        ASSERT_EQ(row.size(), 3u);
        constraintNames[row[0]] = row[1];
        primaryKeys[row[0]].push_back(row[2]);
    }
    const auto databaseCharset = taggedRows(result.out, "DB");
    ASSERT_EQ(databaseCharset.size(), 1u);
    EXPECT_EQ(databaseCharset[0][0], "WIN1252");

    // The catalogue's tables and the export's receipts table.
    EXPECT_EQ(columnsByTable.size(), serverTables().size() + 1) << "user tables on the server";
    EXPECT_EQ(columnsByTable.count("ZELVO_RECEIPT"), 1u);
    for (const ServerTable& table : serverTables()) {
        SCOPED_TRACE(table.name);
        ASSERT_EQ(columnsByTable.count(table.name), 1u) << "table missing on the server";
        const std::vector<ServerColumn>& actual = columnsByTable[table.name];
        const std::size_t expectedCount =
            table.columns.size() + (table.identityColumn ? 1 : 0) + (table.originColumn ? 1 : 0);
        ASSERT_EQ(actual.size(), expectedCount);

        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const Column& want = table.columns[i];
            const ServerColumn& got = actual[i];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(got.name, want.name);
            const bool inKey = std::find(table.primaryKey.begin(), table.primaryKey.end(),
                                         want.name) != table.primaryKey.end();
            EXPECT_EQ(got.notNull, want.required || inKey);
            EXPECT_EQ(got.identity, -1);
            switch (want.type) {
                case ColumnType::Char:
                    EXPECT_EQ(got.type, 14);
                    EXPECT_EQ(got.length, want.size);
                    EXPECT_EQ(got.charset, "WIN1252");
                    break;
                case ColumnType::Decimal:
                    EXPECT_TRUE(got.type == 7 || got.type == 8 || got.type == 16) << got.type;
                    EXPECT_EQ(got.subType, 2) << "DECIMAL, not NUMERIC";
                    EXPECT_EQ(got.precision, std::min(want.size, kServerMaxDecimalPrecision));
                    EXPECT_EQ(got.scale, -want.scale);
                    break;
                case ColumnType::Date:
                    EXPECT_EQ(got.type, 12);
                    break;
            }
        }
        if (table.originColumn) {
            const ServerColumn& origin = actual.back();
            EXPECT_EQ(origin.name, *table.originColumn);
            EXPECT_EQ(origin.type, 37) << "VARCHAR";
            EXPECT_EQ(origin.length, kOriginColumnWidth);
            EXPECT_FALSE(origin.notNull);
        }
        if (table.identityColumn) {
            const ServerColumn& id = actual[table.columns.size()];
            EXPECT_EQ(id.name, *table.identityColumn);
            EXPECT_EQ(id.type, 16) << "BIGINT";
            EXPECT_EQ(id.subType, 0);
            EXPECT_TRUE(id.notNull);
            EXPECT_EQ(id.identity, 1) << "GENERATED BY DEFAULT";
        }
        EXPECT_EQ(primaryKeys[table.name], table.primaryKey);
        EXPECT_EQ(constraintNames[table.name], "PK_" + table.name);
    }
}

TEST_F(ServerSchemaInFirebird, KeysAndIdentitiesHoldRowsApart) {
    struct Step {
        std::string label;
        std::string sql;
        bool succeeds;
        std::string expected;  // in the output when it succeeds, in the error when it fails
    };
    // Run in order on one database: later steps meet the rows of earlier ones.
    const std::vector<Step> steps = {
        {"two identical billing rows get their own identities",
         "INSERT INTO COBRANCA (CODCLI_DUP, ST_SINC) VALUES (7, ' ');\n"
         "INSERT INTO COBRANCA (CODCLI_DUP, ST_SINC) VALUES (7, ' ');\nCOMMIT;\n"
         "SELECT 'IDS|' || MIN(ID_SINC) || '|' || MAX(ID_SINC) || '|' || COUNT(*) FROM COBRANCA;\n",
         true, "IDS|1|2|2"},
        // Two companies number their customers alike: both rows are kept.
        {"the same customer code from two companies is two rows",
         "INSERT INTO CLIENTES (CODIGO_CLI, NOME_CLI) VALUES ('00001', 'A');\n"
         "INSERT INTO CLIENTES (CODIGO_CLI, NOME_CLI) VALUES ('00001', 'B');\nCOMMIT;\n"
         "SELECT 'C|' || COUNT(*) || '|' || COUNT(DISTINCT ID_SINC) FROM CLIENTES;\n",
         true, "C|2|2"},
        {"a customer without a code is refused",
         "INSERT INTO CLIENTES (NOME_CLI) VALUES ('C');\nCOMMIT;\n", false, "CODIGO_CLI"},
        {"the same three invoice-product key parts twice are two rows",
         "INSERT INTO SIPRONFS (CODIGO_LB, CODIGO_NF, CODIGO_NFP) VALUES ('1', '2', '3');\n"
         "INSERT INTO SIPRONFS (CODIGO_LB, CODIGO_NF, CODIGO_NFP) VALUES ('1', '2', '3');\n"
         "COMMIT;\nSELECT 'N|' || COUNT(*) FROM SIPRONFS;\n",
         true, "N|2"},
        {"an identity given by hand twice is refused",
         "INSERT INTO TIPOMOV (ID_SINC, CODIGO_TM) VALUES (100, 'A');\n"
         "INSERT INTO TIPOMOV (ID_SINC, CODIGO_TM) VALUES (100, 'B');\nCOMMIT;\n",
         false, "PK_TIPOMOV"},
        {"the import's branch code fits the receivables",
         "INSERT INTO SIRBMOV (CODIGO_RB, FILIAL) VALUES ('000009', '001');\nCOMMIT;\n"
         "SELECT 'F|' || FILIAL FROM SIRBMOV;\n",
         true, "F|001"},
        {"a declared DECIMAL(19,2) column keeps sixteen whole digits exactly",
         "INSERT INTO SIRBMOV (CODIGO_RB, VALOR) VALUES ('000001', 9999999999999999.99);\n"
         "COMMIT;\nSELECT 'V|' || VALOR FROM SIRBMOV;\n",
         true, "V|9999999999999999.99"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        const IsqlResult result = run(step.sql);
        if (step.succeeds) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_NE(result.out.find(step.expected), std::string::npos) << result.out;
        } else {
            EXPECT_NE(result.exitCode, 0) << result.out;
            EXPECT_NE(result.err.find(step.expected), std::string::npos) << result.err;
        }
    }
}

}  // namespace
}  // namespace zelvo::data
