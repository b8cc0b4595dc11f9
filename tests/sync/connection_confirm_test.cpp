// The connection dialog's confirm, run against real embedded databases with a recording of what
// it asked of the dialog.
#include "sync/connection_confirm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../server/support.h"
#include "server/query.h"
#include "server/schema.h"

namespace zelvo::sync {
namespace {

using server::Connection;
using server::ConnectionParams;
using server::Query;
using zelvo::testing::TempFolder;

struct Recorder : ConfirmSteps {
    std::vector<LoginKeys> logins;  // [n-1]: the keys of connection n
    bool importOn = false, exportOn = false;
    std::string log;
    int flag = -1;  // -1: never touched, 0: cleared

    void clearFlags() override {
        flag = 0;
        log += "clear;";
    }
    void setFlag(int n) override {
        flag = n;
        log += "flag" + std::to_string(n) + ";";
    }
    LoginKeys loginKeys(int n) override { return logins.at(static_cast<std::size_t>(n - 1)); }
    bool importModule() override { return importOn; }
    bool exportModule() override { return exportOn; }
    void setImportCommands(bool on) override { log += on ? "import+;" : "import-;"; }
    void setExportCommands(bool on) override { log += on ? "export+;" : "export-;"; }
    void enableChangedRecordsCommand() override { log += "changed+;"; }
};

struct ConfirmCase {
    const char* name;
    int chosen;
    bool importOn, exportOn;
    ConfirmOutcome outcome;
    const char* log;
};

TEST(ConnectionConfirm, StepsForEachChoice) {
    TempFolder folder;
    std::vector<LoginKeys> logins;
    for (int n = 1; n <= 3; ++n) {
        const auto file = folder.path() / ("base" + std::to_string(n) + ".fdb");
        Connection maker(server::testing::embeddedParams(file));
        server::createDatabase(maker, "CREATE TABLE QUAL (N INTEGER);\nINSERT INTO QUAL VALUES (" +
                                          std::to_string(n) + ");\n");
        logins.push_back({file.string(), "SYSDBA", "chave" + std::to_string(n)});
    }
    const ConfirmCase cases[] = {
        {"connection 1, both modules", 1, true, true, ConfirmOutcome::Connected,
         "clear;import+;export+;flag1;"},
        {"connection 2 without import keeps changed records", 2, false, true,
         ConfirmOutcome::Connected, "clear;import-;export+;flag2;changed+;"},
        {"connection 2 with import", 2, true, false, ConfirmOutcome::Connected,
         "clear;import+;export-;flag2;changed+;"},
        {"connection 3 without import", 3, false, false, ConfirmOutcome::Connected,
         "clear;import-;export-;flag3;"},
        {"no choice", 0, true, true, ConfirmOutcome::NoChoice, "clear;"},
    };
    Connection connection;  // the data module's, starting from its stored parameters
    for (const ConfirmCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever was open before is closed first.
        const bool wasOpen = connection.isOpen();
        Recorder steps;
        steps.logins = logins;
        steps.importOn = c.importOn;
        steps.exportOn = c.exportOn;
        EXPECT_EQ(confirmConnection(connection, c.chosen, "", steps), c.outcome);
        EXPECT_EQ(steps.log, c.log);
        if (c.outcome == ConfirmOutcome::Connected) {
            ASSERT_TRUE(connection.isOpen());
            EXPECT_EQ(steps.flag, c.chosen);
            Query q(connection);
            q.addSql("select n from qual");
            q.open();
            EXPECT_EQ(q.fieldByName("N").asInteger(), c.chosen);  // the chosen database
            EXPECT_EQ(connection.params().value("DATABASE"), logins[c.chosen - 1].database);
            EXPECT_EQ(connection.params().value("password"), "chave" + std::to_string(c.chosen));
        } else {
            EXPECT_FALSE(connection.isOpen()) << "was open: " << wasOpen;
            EXPECT_EQ(steps.flag, 0);
        }
    }
}

TEST(ConnectionConfirm, FailedOpenLeavesNothingSetOrOpen) {
    TempFolder folder;
    Recorder steps;
    steps.logins = {{(folder.path() / "missing.fdb").string(), "SYSDBA", "x"}};
    steps.importOn = steps.exportOn = true;
    Connection connection;
    EXPECT_EQ(confirmConnection(connection, 1, "", steps), ConfirmOutcome::Failed);
    EXPECT_FALSE(connection.isOpen());
    EXPECT_EQ(steps.flag, 0);
    EXPECT_EQ(steps.log, "clear;clear;");  // no command touched
}

TEST(ConnectionConfirm, WrongPasswordOverTcpFails) {
    const auto loopback = server::testing::loopbackServer();
    if (!loopback) GTEST_SKIP() << "no Firebird server on 127.0.0.1 (ZELVO_TEST_FB_* not set)";
    Recorder steps;
    steps.logins = {
        {loopback->folder + "/nothing.fdb", loopback->user, "not-" + loopback->password}};
    Connection connection;
    EXPECT_EQ(confirmConnection(connection, 1, loopback->host, steps), ConfirmOutcome::Failed);
    EXPECT_FALSE(connection.isOpen());
    EXPECT_EQ(connection.params().value("HostName"), loopback->host);
    EXPECT_EQ(connection.params().value("Database"),
              loopback->host + ":" + loopback->folder + "/nothing.fdb");
}

struct ParameterCase {
    const char* name;
    LoginKeys keys;
    const char* host;
    std::vector<std::pair<std::string, std::string>> expected;
};

TEST(ConnectionConfirm, LoginParametersOverTheStoredList) {
    const ParameterCase cases[] = {
        {"with host",
         {"/firebird/zelvo.fdb", "ana", "s3nha"},
         "servidor",
         {{"DRIVERNAME", "InterXpress for Firebird"},
          {"BlobSize", "-1"},
          {"DATABASE", "servidor:/firebird/zelvo.fdb"},
          {"LocaleCode", "0000"},
          {"User_Name", "ana"},
          {"Compressed", "False"},
          {"Encrypted", "False"},
          {"HostName", "servidor"},  // absent from the stored list: added at the end
          {"PASSWORD", "s3nha"}}},
        {"embedded, empty user and password removed",
         {"/dados/zelvo.fdb", "", ""},
         "",
         {{"DRIVERNAME", "InterXpress for Firebird"},
          {"BlobSize", "-1"},
          {"DATABASE", "/dados/zelvo.fdb"},
          {"LocaleCode", "0000"},
          {"Compressed", "False"},
          {"Encrypted", "False"}}},
        {"empty database path keeps host and colon",
         {"", "ana", "x"},
         "servidor",
         {{"DRIVERNAME", "InterXpress for Firebird"},
          {"BlobSize", "-1"},
          {"DATABASE", "servidor:"},
          {"LocaleCode", "0000"},
          {"User_Name", "ana"},
          {"Compressed", "False"},
          {"Encrypted", "False"},
          {"HostName", "servidor"},  // absent from the stored list: added at the end
          {"PASSWORD", "x"}}},
    };
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored list as a build with no default host or password has it.
        ConnectionParams params{{"DriverName", "InterXpress for firebird"},
                                {"BlobSize", "-1"},
                                {"Database", "/firebird/rarerezirided.eve"},
                                {"LocaleCode", "0000"},
                                {"User_Name", "doriduzirarov"},
                                {"Compressed", "False"},
                                {"Encrypted", "False"}};
        setLoginParameters(params, c.keys, c.host);
        EXPECT_EQ(params.entries(), c.expected);
    }
}

}  // namespace
}  // namespace zelvo::sync
