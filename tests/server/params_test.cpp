#include "server/params.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/build_settings.h"

namespace zelvo::server {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

struct ParamCase {
    const char* name;
    Entries start;
    Entries sets;  // applied in order
    Entries expected;
};

class ParameterListRules : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParameterListRules, SetsReplaceOrRemoveByNameWithoutRegardToCase) {
    const ParamCase& c = GetParam();
    ConnectionParams params;
    for (const auto& [n, v] : c.start) params.set(n, v);
    for (const auto& [n, v] : c.sets) params.set(n, v);
    EXPECT_EQ(params.entries(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterListRules,
    ::testing::Values(
        ParamCase{"NewNameIsAppended", {{"A", "1"}}, {{"B", "2"}}, {{"A", "1"}, {"B", "2"}}},
        ParamCase{"OtherCaseReplacesInPlace",
                  {{"DriverName", "x"}, {"Database", "old"}, {"HostName", "h"}},
                  {{"DATABASE", "new"}},
                  {{"DriverName", "x"}, {"DATABASE", "new"}, {"HostName", "h"}}},
        ParamCase{"EmptyValueRemovesEntry",
                  {{"User_Name", "ana"}, {"Password", "secret"}, {"LocaleCode", "0000"}},
                  {{"PASSWORD", ""}},
                  {{"User_Name", "ana"}, {"LocaleCode", "0000"}}},
        ParamCase{"EmptyValueForAbsentNameChangesNothing",
                  {{"A", "1"}},
                  {{"password", ""}},
                  {{"A", "1"}}},
        ParamCase{"RemovedThenSetAgainGoesToTheEnd",
                  {{"A", "1"}, {"B", "2"}},
                  {{"a", ""}, {"A", "3"}},
                  {{"B", "2"}, {"A", "3"}}},
        ParamCase{"SecondSetOfSameNameKeepsOneEntry",
                  {},
                  {{"HostName", "one"}, {"hostname", "two"}},
                  {{"hostname", "two"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionParamsDefaults, StoredOrderAndValues) {
    const ConnectionParams params = ConnectionParams::defaults();
    std::vector<std::string> names;
    for (const auto& [n, v] : params.entries()) names.push_back(n);

    // Empty values are absent entries: the error resource file always, the host and the
    // password when the build leaves them empty.
    std::vector<std::string> expected = {"DriverName", "BlobSize", "Database"};
    if (*zelvo::build::kDefaultHost) expected.push_back("HostName");
    expected.push_back("LocaleCode");
    if (*zelvo::build::kDefaultPassword) expected.push_back("Password");
    for (const char* n : {"User_Name", "Compressed", "Encrypted"}) expected.push_back(n);
    // HostName comes after ErrorResourceFile's place, before LocaleCode.
    EXPECT_EQ(names, expected);

    EXPECT_EQ(params.value("drivername"), "InterXpress for firebird");
    EXPECT_EQ(params.value("BLOBSIZE"), "-1");
    EXPECT_EQ(params.value("LocaleCode"), "0000");
    EXPECT_EQ(params.value("User_Name"), "doriduzirarov");
    EXPECT_EQ(params.value("Compressed"), "False");
    EXPECT_EQ(params.value("Encrypted"), "False");
    EXPECT_EQ(params.value("Password"), zelvo::build::kDefaultPassword);
    EXPECT_EQ(params.value("Database"),
              databaseString(zelvo::build::kDefaultHost, "/firebird/rarerezirided.eve"));
}

struct DatabaseStringCase {
    const char* host;
    const char* path;
    const char* database;
};

class DatabaseStrings : public ::testing::TestWithParam<DatabaseStringCase> {};

TEST_P(DatabaseStrings, HostColonPathOrPathAlone) {
    const auto& c = GetParam();
    EXPECT_EQ(databaseString(c.host, c.path), c.database);
    const DatabaseLocation back = splitDatabaseString(c.database);
    EXPECT_EQ(back.host, c.host);
    EXPECT_EQ(back.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseStrings,
    ::testing::Values(
        DatabaseStringCase{"", "/dados/zelvo.fdb", "/dados/zelvo.fdb"},
        DatabaseStringCase{"127.0.0.1", "/dados/zelvo.fdb", "127.0.0.1:/dados/zelvo.fdb"},
        DatabaseStringCase{"servidor", "C:\\dados\\ZELVO.FDB", "servidor:C:\\dados\\ZELVO.FDB"},
        DatabaseStringCase{"", "C:\\dados\\ZELVO.FDB", "C:\\dados\\ZELVO.FDB"},
        DatabaseStringCase{"servidor/3051", "zelvo", "servidor/3051:zelvo"},
        // An empty path still names the host: the server then reports it.
        DatabaseStringCase{"servidor", "", "servidor:"}));

}  // namespace
}  // namespace zelvo::server
