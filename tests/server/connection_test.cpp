// Opening and closing the server connection: embedded, and over TCP when the run has a server
// on 127.0.0.1.
#include "server/connection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>

#include "common/error.h"
#include "server/error.h"
#include "server/query.h"
#include "server/schema.h"
#include "server/table_buffer.h"
#include "support.h"

namespace zelvo::server {
namespace {

using testing::embeddedParams;
using testing::loopbackServer;
using testing::TempFolder;

std::string uniqueName(const char* stem) {
    return std::string(stem) + "-" + std::to_string(getpid()) + ".fdb";
}

TEST(ServerConnection, EmbeddedOpenCloseAndReopen) {
    TempFolder folder;
    const auto file = folder.path() / "zelvo.fdb";
    Connection connection(embeddedParams(file));
    createDatabase(connection, "CREATE TABLE A (X INT);\n");
    Query::execute(connection, "INSERT INTO A VALUES (1)");
    connection.close();
    EXPECT_FALSE(connection.isOpen());
    connection.close();  // closing twice is harmless
    connection.open();
    connection.open();  // so is opening twice
    EXPECT_TRUE(connection.isOpen());
    Query q(connection);
    q.addSql("select x from a");
    q.open();
    EXPECT_EQ(q.fieldByName("X").asInteger(), 1);
}

TEST(ServerConnection, ClosingWhileADownloadIsOpenEndsItCleanly) {
    TempFolder folder;
    Connection connection(embeddedParams(folder.path() / "zelvo.fdb"));
    createDatabase(connection,
                   "CREATE TABLE SIGRUPO (CODIGO_GRU CHAR(9) NOT NULL PRIMARY KEY, "
                   "DESC_GRU CHAR(30), EXP_PALM CHAR(1), ST_SINC CHAR(1));\n"
                   "INSERT INTO SIGRUPO (CODIGO_GRU) VALUES ('1');\n"
                   "INSERT INTO SIGRUPO (CODIGO_GRU) VALUES ('2');\n");
    TableBuffer cds(connection, testing::layout("SIGRUPO"));
    cds.open();
    Query q(connection);
    q.addSql("select count(*) from sigrupo");
    q.open();
    ASSERT_FALSE(cds.eof());
    connection.close();  // a running read transaction would block the detach
    EXPECT_FALSE(connection.isOpen());
    EXPECT_FALSE(cds.active());
    EXPECT_FALSE(q.active());
}

TEST(ServerConnection, MissingDatabaseFileIsNoLoginError) {
    TempFolder folder;
    Connection connection(embeddedParams(folder.path() / "absent.fdb"));
    try {
        connection.open();
        FAIL() << "opened a database that does not exist";
    } catch (const LoginError&) {
        FAIL() << "a missing file is not a refused login";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("absent.fdb"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(connection.isOpen());
}

// Another process's embedded engine holds the file (a second export started on one workstation,
// say): the refusal says what it is and what to do, not the engine's own words alone.
TEST(ServerConnection, AFileAnotherProcessHoldsIsNamedAsSuch) {
    TempFolder folder;
    const std::filesystem::path file = folder.path() / "held.fdb";
    {
        Connection made(embeddedParams(file));
        createDatabase(made, "CREATE TABLE T (A INTEGER);");
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        Connection held(embeddedParams(file));
        held.open();
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
        ::sleep(5);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    Connection second(embeddedParams(file));
    try {
        second.open();
        ADD_FAILURE() << "opened a file another process's engine holds";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("held.fdb is open in another program"),
                  std::string::npos)
            << e.what();
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(ServerConnection, NoDatabaseParameterIsAClearError) {
    ConnectionParams params;
    params.set("User_Name", "SYSDBA");
    Connection connection(params);
    EXPECT_THROW(connection.open(), zelvo::Error);
}

// The thread rule: the maker owns the connection; a loan lends it to a job's thread for the job's
// length and gives it back; adoptByCurrentThread hands it over for good.
TEST(ServerConnection, OneOwningThreadAtATime) {
    TempFolder folder;
    Connection connection(embeddedParams(folder.path() / "zelvo.fdb"));
    createDatabase(connection, "CREATE TABLE A (X INT);\nINSERT INTO A VALUES (7);\n");
    EXPECT_TRUE(connection.ownedByCurrentThread());

    bool ownedElsewhere = true;
    std::thread([&] { ownedElsewhere = connection.ownedByCurrentThread(); }).join();
    EXPECT_FALSE(ownedElsewhere) << "a thread that was handed nothing owns the connection";

    // While the job holds the loan, the job's thread owns the connection and the lender does not.
    std::latch lent(1), looked(1);
    bool ownedByJob = false;
    std::int64_t seen = 0;
    std::thread job([&] {
        const ConnectionLoan loan(connection);
        ownedByJob = connection.ownedByCurrentThread();
        Query q(connection);
        q.addSql("select x from a");
        q.open();
        seen = q.fieldByName("X").asInteger();
        q.close();
        lent.count_down();
        looked.wait();
    });
    lent.wait();
    EXPECT_FALSE(connection.ownedByCurrentThread()) << "the lender still owns a lent connection";
    looked.count_down();
    job.join();
    EXPECT_TRUE(ownedByJob);
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(connection.ownedByCurrentThread()) << "the loan's end did not give it back";

    std::thread([&] { connection.adoptByCurrentThread(); }).join();
    EXPECT_FALSE(connection.ownedByCurrentThread());
    connection.adoptByCurrentThread();
    EXPECT_TRUE(connection.ownedByCurrentThread());
    connection.close();
}

#ifndef NDEBUG
// Debug builds stop at a use from a thread the connection was not handed to.
TEST(ServerConnectionDeathTest, UseFromAThreadThatDoesNotOwnItStopsADebugBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ConnectionParams params;
    params.set("Database", "/nowhere/zelvo.fdb");
    Connection connection(params);
    EXPECT_DEATH(std::thread([&] { connection.close(); }).join(), "does not own");
    EXPECT_DEATH(std::thread([&] { (void)connection.attachment(); }).join(), "does not own");
}
#endif

TEST(ServerConnectionTcp, WrongPasswordIsALoginErrorThatNeverShowsThePassword) {
    auto server = loopbackServer();
    if (!server) GTEST_SKIP() << "no Firebird server on 127.0.0.1 (ZELVO_TEST_FB_* not set)";
    const std::string wrong = "Wr0ng-" + std::to_string(getpid());
    ConnectionParams params;
    params.set("Database",
               databaseString(server->host, server->folder + "/" + uniqueName("login")));
    params.set("User_Name", server->user);
    params.set("Password", wrong);
    Connection connection(params);
    try {
        connection.open();
        FAIL() << "the server accepted a wrong password";
    } catch (const LoginError& e) {
        EXPECT_EQ(e.gdsCode(), kGdsLoginRefused);
        EXPECT_EQ(e.sqlState(), "28000");
        EXPECT_EQ(std::string(e.what()).find(wrong), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(server->user), std::string::npos) << e.what();
    }
    EXPECT_FALSE(connection.isOpen());
}

TEST(ServerConnectionTcp, NoServerListeningIsAConnectionFailureNotALoginError) {
    auto server = loopbackServer();
    if (!server) GTEST_SKIP() << "no Firebird server on 127.0.0.1 (ZELVO_TEST_FB_* not set)";
    ConnectionParams params;
    // Port 9 (discard) on loopback: nothing listens there.
    params.set("Database", "127.0.0.1/9:" + server->folder + "/nothing.fdb");
    params.set("User_Name", server->user);
    params.set("Password", server->password);
    Connection connection(params);
    try {
        connection.open();
        FAIL() << "connected to nothing";
    } catch (const LoginError&) {
        FAIL() << "an unreachable server is not a refused login";
    } catch (const ServerError& e) {
        EXPECT_TRUE(e.isConnectionFailure()) << e.sqlState() << " " << e.what();
    }
}

TEST(ServerConnectionTcp, SchemaValuesAndApplyThroughTheServer) {
    auto server = loopbackServer();
    if (!server) GTEST_SKIP() << "no Firebird server on 127.0.0.1 (ZELVO_TEST_FB_* not set)";
    ConnectionParams params;
    params.set("Database", databaseString(server->host, server->folder + "/" + uniqueName("tcp")));
    params.set("User_Name", server->user);
    params.set("Password", server->password);
    Connection connection(params);
    createDatabase(connection, data::createTableStatement(testing::table("SIGRUPO")) + "\n");
    struct DropAtEnd {
        Connection& c;
        ~DropAtEnd() {
            try {
                c.drop();
            } catch (...) {
            }
        }
    } drop{connection};

    TableBuffer cds(connection, testing::layout("SIGRUPO"));
    cds.createDataSet();
    for (const char* code : {"001", "002"}) {
        cds.insert();
        cds.fieldByName("CODIGO_GRU").setAsString(code);
        cds.fieldByName("DESC_GRU")
            .setAsString(
                "Pe\xE7"
                "as & A\xE7\xFA"
                "car");
        cds.fieldByName("ST_SINC").setAsString("");
        cds.post();
    }
    ApplyResult result = cds.applyUpdates();
    EXPECT_EQ(result.applied, 2u);
    EXPECT_FALSE(result.rowByRow);

    cds.close();
    cds.setFilter("ST_SINC = ' '");
    cds.setFiltered(true);
    cds.open();
    EXPECT_EQ(cds.recordCount(), 2u);
    EXPECT_EQ(cds.fieldByName("DESC_GRU").asString(),
              "Pe\xE7"
              "as & A\xE7\xFA"
              "car");
    cds.edit();
    cds.fieldByName("ST_SINC").setAsString("S");
    cds.post();
    result = cds.applyUpdates();
    EXPECT_EQ(result.applied, 1u);
    EXPECT_EQ(cds.recordCount(), 1u);
    cds.close();

    Query q(connection);
    q.addSql("select count(*) n from sigrupo where st_sinc = 'S'");
    q.open();
    EXPECT_EQ(q.fieldByName("N").asInteger(), 1);
}

}  // namespace
}  // namespace zelvo::server
