// The zelvo-sync program's schema verb, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "server/connection.h"
#include "server/query.h"
#include "server/schema.h"
#include "support.h"

namespace zelvo::server {
namespace {

using testing::TempFolder;

struct Outcome {
    int exitCode;
    std::string out, err;
};

// Runs zelvo-sync with `arguments` (already quoted for the shell), detached from any terminal
// so that a password prompt fails instead of waiting.
Outcome zelvoSync(const TempFolder& folder, const std::string& arguments,
                  const std::string& env = {}) {
    const auto out = folder.path() / "out.txt";
    const auto err = folder.path() / "err.txt";
    // In English, the language these cases are written in.
    const std::string command = "env -u ZELVO_PASSWORD LC_ALL=en_US.UTF-8 " + env +
                                " setsid -w '" ZELVO_SYNC_PATH "' " + arguments + " >'" +
                                out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::readFile(out),
            testing::readFile(err)};
}

// "with N tables": N the tables the schema file creates ("TABLES" in a case stands for it).
std::string tablesCreated() {
    const std::string schema =
        testing::readFile(std::filesystem::path(ZELVO_SOURCE_DIR) / "sql/server-schema.sql");
    std::size_t tables = 0;
    for (const std::string& statement : splitSqlScript(schema))
        if (statement.find("CREATE TABLE") != std::string::npos) ++tables;
    return "with " + std::to_string(tables) + " tables";
}

struct CliCase {
    const char* name;
    const char* arguments;  // DB stands for a new database file in the test's folder
    const char* env;
    int exitCode;
    const char* said;  // on standard output when it succeeds, else on standard error
};

const CliCase kCases[] = {
    {"creates the tables", "schema --database DB", "", 0, "TABLES"},
    {"user given", "schema --database=DB --user SYSDBA", "", 0, "TABLES"},
    {"password on the command line refused", "schema --database DB --password segredo", "", 2,
     "ZELVO_PASSWORD"},
    {"password= form refused too", "schema --database DB --password=segredo", "", 2,
     "never taken from the command line"},
    {"database required", "schema --user SYSDBA", "", 2, "--database is required"},
    {"unknown option", "schema --database DB --host x", "", 2, "unknown option --host"},
    {"option without value", "schema --database", "", 2, "--database needs a value"},
    {"unknown verb", "shcema --database DB", "", 2, "unknown verb"},
    {"server without user", "schema --database 127.0.0.1:/tmp/none.fdb", "", 2,
     "--user is required"},
    {"server without password or terminal", "schema --database 127.0.0.1:/tmp/none.fdb --user U",
     "", 1, "ZELVO_PASSWORD"},
    {"schema file missing", "schema --database DB --schema /nonexistent/schema.sql", "", 1,
     "/nonexistent/schema.sql"},
};

TEST(ZelvoSyncSchema, CommandLineCases) {
    for (const CliCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string db = (folder.path() / "new.fdb").string();
        std::string arguments = c.arguments;
        if (auto at = arguments.find("DB"); at != std::string::npos) arguments.replace(at, 2, db);
        const Outcome run = zelvoSync(folder, arguments, c.env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::string& said = c.exitCode == 0 ? run.out : run.err;
        const std::string expected = c.said == std::string("TABLES") ? tablesCreated() : c.said;
        EXPECT_NE(said.find(expected), std::string::npos) << said;
        EXPECT_EQ(run.out.find("segredo") == std::string::npos &&
                      run.err.find("segredo") == std::string::npos,
                  true);
        EXPECT_EQ(std::filesystem::exists(db), c.exitCode == 0);
    }
}

TEST(ZelvoSyncSchema, ExistingDatabaseIsLeftAlone) {
    TempFolder folder;
    const std::string db = (folder.path() / "new.fdb").string();
    ASSERT_EQ(zelvoSync(folder, "schema --database " + db).exitCode, 0);
    const Outcome again = zelvoSync(folder, "schema --database " + db);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find(db), std::string::npos) << again.err;
    Connection connection(testing::embeddedParams(db));
    connection.open();
    Query q(connection);
    q.addSql("select count(*) n from rdb$relations where rdb$relation_name = 'CLIENTES'");
    q.open();
    EXPECT_EQ(q.fieldByName("N").asInteger(), 1);
}

TEST(ZelvoSyncSchema, OnTheLoopbackServerWithThePasswordFromTheEnvironment) {
    auto server = testing::loopbackServer();
    if (!server) GTEST_SKIP() << "no Firebird server on 127.0.0.1 (ZELVO_TEST_FB_* not set)";
    TempFolder folder;
    const std::string db =
        databaseString(server->host, server->folder + "/cli-" + std::to_string(getpid()) + ".fdb");
    const Outcome run = zelvoSync(folder, "schema --database " + db + " --user " + server->user,
                                  "ZELVO_PASSWORD='" + server->password + "'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(tablesCreated()), std::string::npos) << run.out;
    ConnectionParams params;
    params.set("Database", db);
    params.set("User_Name", server->user);
    params.set("Password", server->password);
    Connection connection(params);
    connection.open();
    connection.drop();
}

}  // namespace
}  // namespace zelvo::server
