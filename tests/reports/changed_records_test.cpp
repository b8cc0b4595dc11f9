// The changed-records report: the union query with its branches, run on small data folders.
#include "reports/changed_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/temp_folder.h"
#include "changed_records_fixture.h"
#include "common/error.h"
#include "localsql/connection.h"
#include "localsql/query.h"

namespace zelvo::reports {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using namespace testing::changed;

std::vector<ChangedRecord> sorted(std::vector<ChangedRecord> rows) {
    std::sort(rows.begin(), rows.end(), [](const ChangedRecord& a, const ChangedRecord& b) {
        return std::tie(a.Tabela, a.Codigo, a.Descricao) <
               std::tie(b.Tabela, b.Codigo, b.Descricao);
    });
    return rows;
}

std::size_t count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

struct SqlCase {
    const char* name;
    OptionalTables present;
    std::size_t lines;
    std::vector<std::string> labels;  // in query order
};

class ChangedRecordsSql : public ::testing::TestWithParam<SqlCase> {};

TEST_P(ChangedRecordsSql, HoldsTheBranchesInOrder) {
    const SqlCase& c = GetParam();
    const std::vector<std::string> lines = changedRecordsSql(c.present);
    ASSERT_EQ(lines.size(), c.lines);
    std::string all;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            const std::size_t start = lines[i].find_first_not_of(' ');
            EXPECT_EQ(lines[i].substr(start, 6), "union ") << lines[i];
        }
        all += lines[i] + "\n";
    }
    EXPECT_EQ(count(all, " select "), c.labels.size());
    EXPECT_EQ(count(all, "union"), c.labels.size() - 1);
    EXPECT_EQ(count(all, "= 'A'"), c.labels.size());
    // The first branch names the result's columns.
    EXPECT_NE(lines[0].find("select 'Fornecedor' Tabela, codigo_for Codigo, nome_for Descricao"),
              std::string::npos);
    std::size_t at = 0;
    for (const std::string& label : c.labels) {
        const std::size_t found = all.find("'" + label + "'", at);
        ASSERT_NE(found, std::string::npos) << label;
        at = found + 1;
    }
}

const std::vector<std::string> kMainLabels = {"Fornecedor",
                                              "Clientes",
                                              "NF Sa\xED"
                                              "das",
                                              "NF Entradas",
                                              "Contas a Pagar",
                                              "Contas a Receber",
                                              "Cobran\xE7"
                                              "a"};

std::vector<std::string> withLabels(std::vector<std::string> more) {
    std::vector<std::string> labels = kMainLabels;
    labels.insert(labels.end(), more.begin(), more.end());
    return labels;
}

INSTANTIATE_TEST_SUITE_P(Branches, ChangedRecordsSql,
                         ::testing::Values(SqlCase{"seven", {}, 1, kMainLabels},
                                           SqlCase{"nine_without_cob2_and_siboleto",
                                                   {false, false, true, true},
                                                   3,
                                                   withLabels({"Lanc. Cont\xE1"
                                                               "beis ",
                                                               "Banco 01"})},
                                           SqlCase{"nine_with_cob2_and_siboleto",
                                                   {true, true, false, false},
                                                   3,
                                                   withLabels({"Cobran\xE7"
                                                               "a 2",
                                                               "Boletos "})},
                                           SqlCase{"eleven",
                                                   {true, true, true, true},
                                                   5,
                                                   withLabels({"Cobran\xE7"
                                                               "a 2",
                                                               "Boletos ",
                                                               "Lanc. Cont\xE1"
                                                               "beis ",
                                                               "Banco 01"})}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RunCase {
    const char* name;
    std::vector<TableData> optional;
    std::vector<ChangedRecord> extraRows;
};

class RunChangedRecords : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunChangedRecords, ListsTheChangedRecordsOfEveryBranchPresent) {
    const RunCase& c = GetParam();
    TempFolder folder;
    for (const TableData& table : kMainTables) makeTable(folder.path(), table);
    for (const TableData& table : c.optional) makeTable(folder.path(), table);

    localsql::Connection connection;
    localsql::Query ibqPrincipal(connection);
    const std::vector<ChangedRecord> rows =
        runChangedRecords(connection, ibqPrincipal, folder.path());

    std::vector<ChangedRecord> expected = kMainRows;
    expected.insert(expected.end(), c.extraRows.begin(), c.extraRows.end());
    EXPECT_EQ(sorted(rows), sorted(expected));
    // The query stays open on the result.
    EXPECT_TRUE(ibqPrincipal.active());
    EXPECT_EQ(ibqPrincipal.recordCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(connection.connectPath(), folder.path());
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RunChangedRecords,
    ::testing::Values(RunCase{"seven_branches", {}, {}},
                      RunCase{"nine_branches", {kCtlancam, kSiban01}, {kCtlancamRow, kSiban01Row}},
                      RunCase{"eleven_branches",
                              {kCob2, kSiboleto, kCtlancam, kSiban01},
                              {kCob2Row, kCob2PaddedRow, kSiboletoRow, kCtlancamRow,
                               kSiban01Row}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunChangedRecords, NothingChangedGivesNoRows) {
    TempFolder folder;
    for (TableData table : kMainTables) {
        for (auto& row : table.rows) row.back() = "S";
        makeTable(folder.path(), table);
    }
    localsql::Connection connection;
    localsql::Query ibqPrincipal(connection);
    EXPECT_TRUE(runChangedRecords(connection, ibqPrincipal, folder.path()).empty());
    EXPECT_EQ(ibqPrincipal.recordCount(), 0);
}

TEST(RunChangedRecords, MissingMainTableIsAnErrorNamingIt) {
    TempFolder folder;
    for (const TableData& table : kMainTables) {
        if (std::string(table.file) != "SIPGMOV.DBF") makeTable(folder.path(), table);
    }
    localsql::Connection connection;
    localsql::Query ibqPrincipal(connection);
    try {
        runChangedRecords(connection, ibqPrincipal, folder.path());
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("sipgmov"), std::string::npos) << error.what();
    }
}

// A connection a run has pointed elsewhere keeps its folder, and the optional branches follow
// the files of that folder, not those of the origin folder given.
TEST(RunChangedRecords, ConnectionAlreadyPointedKeepsItsFolder) {
    TempFolder pointed;
    TempFolder origin;
    for (const TableData& table : kMainTables) {
        makeTable(pointed.path(), table);
        makeTable(origin.path(), table);
    }
    makeTable(origin.path(), kCtlancam);  // only in the folder the query does not read
    makeTable(pointed.path(), kSiban01);

    localsql::Connection connection;
    connection.setConnectPath(pointed.path());
    localsql::Query ibqPrincipal(connection);
    const auto rows = runChangedRecords(connection, ibqPrincipal, origin.path());
    std::vector<ChangedRecord> expected = kMainRows;
    expected.push_back(kSiban01Row);
    EXPECT_EQ(sorted(rows), sorted(expected));
    EXPECT_EQ(connection.connectPath(), pointed.path());
}

}  // namespace
}  // namespace zelvo::reports
