// Exactly once: zelvo-sync import is stopped dead at a failpoint (as if the machine lost power
// there), run again, and must end with every waiting server row in each of its local tables
// once, marked received on the server, and every index file consistent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

#include "import_fixture.h"
#include "sync/import/journal.h"

namespace zelvo::sync {
namespace {

using namespace testing;

// One parameter of the suites below: the failpoints that kill successive runs, and two tuning
// options handed to each run, the clean one included.
struct Stop {
    // The last two arguments may be left out: Stop{{"import.batch-start"}} leaves both options
    // empty, while Stop{{"import.local-flushed:4"}, "3", "1"} sets groups of 3 and read-ahead from
    // 1.
    Stop(std::vector<std::string> points, std::string perCommit = {}, std::string ahead = {})
        : failpoints(std::move(points)),
          rowsPerCommit(std::move(perCommit)),
          readAheadFrom(std::move(ahead)) {}
    std::vector<std::string> failpoints;  // one per run; a clean run follows the last
    // Rows between forced writes and commits (--rows-per-commit); empty: the default, under
    // which each table here is one group. "3" makes every batch a group of its own.
    std::string rowsPerCommit;
    // --read-ahead-from; empty: the default, under which no table here is read ahead.
    std::string readAheadFrom;
};

// GoogleTest finds this through Stop's namespace and uses it to print the parameter of a failed
// case. The stop pair 13 and 4 in groups of 3 reads
// "import.after-append:13,then,import.after-append:4,groups of 3".
std::ostream& operator<<(std::ostream& out, const Stop& stop) {
    for (std::size_t i = 0; i < stop.failpoints.size(); ++i)
        out << (i > 0 ? ",then," : "") << stop.failpoints[i];
    if (!stop.rowsPerCommit.empty()) out << ",groups of " << stop.rowsPerCommit;
    if (!stop.readAheadFrom.empty()) out << ",read ahead from " << stop.readAheadFrom;
    return out;
}

// How one child process ended. A kill leaves exitCode at -1 and a normal exit leaves killed false;
// death by a signal other than SIGKILL leaves both at their defaults, so it passes neither check
// of the test.
struct ChildOutcome {
    bool killed = false;
    int exitCode = -1;
    std::string output;
};

// Runs the real program as a child process, because a failpoint kills the whole process and would
// take the test program with it.
class ExactlyOnce : public ImportFixture, public ::testing::WithParamInterface<Stop> {
  protected:
    // The base class goes first: it sets the drive root and the paths that the lines below use.
    void SetUp() override {
        ImportFixture::SetUp();
        createCompanyFolder(tovali);
        // Binary mode keeps the "\r\n" line ends as written. No rows are inserted for FORNECED or
        // SIPGMOV, the two tables switched to N here, since the test ends by requiring that no
        // server row is left without its 'S'.
        std::ofstream config(programFolder / "ZELVOsincronismo.ini", std::ios::binary);
        config << "[CONEXAO1]\r\nBASE1=" << databaseFile.string()
               << "\r\nNAME1=SYSDBA\r\nCHAVE1=\r\nORIGEM1=1\r\nDESTINO1=12\r\n"
                  "CLIENTES=S\r\nFORNECED=N\r\nSIRBMOV=S\r\nSIPGMOV=N\r\nCTLANCAM=S\r\n"
                  "COB2=S\r\nCOBRANCA=S\r\nSIBOLETO=S\r\nENTRADAS=S\r\nSAIDAS=S\r\nBANCOS=S\r\n"
                  "[MODULO]\r\nIMPORTACAO=S\r\nEXPORTACAO=N\r\n";

        // The row counts here decide which record a numbered append failpoint hits. The tables
        // before SIBAN02 add 4+6+7+2+2+2 = 23 records, so import.after-append:25 is the second
        // SIBAN02 record and :30 the second SIBAN13 one. Changing a count moves the later stops.
        for (int i = 1; i <= 4; ++i)
            insertServer("CLIENTES", {{"CODIGO_CLI", "0000" + std::to_string(i)},
                                      {"NOME_CLI", "Cliente " + std::to_string(i)}});
        // Credit and debit account of each entry. The twelve mentions name six different accounts,
        // with 1.1 and 2.1 used four times each, so an account added again after a stop shows up
        // as a seventh CTCONTAS record.
        const char* accounts[][2] = {{"1.1", "2.1"}, {"1.1", "2.2"}, {"1.2", "2.1"},
                                     {"1.1", "2.3"}, {"1.3", "2.1"}, {"1.1", "2.1"}};
        for (int i = 1; i <= 6; ++i)
            insertServer("CTLANCAM", {{"CODIGO_LC", "00010" + std::to_string(i)},
                                      {"DATA_LC", "10/02/2014"},
                                      {"CREDITO_LC", accounts[i - 1][0]},
                                      {"DESC_CRED", std::string("Conta ") + accounts[i - 1][0]},
                                      {"DEBITO_LC", accounts[i - 1][1]},
                                      {"DESC_DEB", std::string("Conta ") + accounts[i - 1][1]},
                                      {"VALOR_LC", std::to_string(i) + ".00"}});
        for (int i = 1; i <= 7; ++i)
            insertServer("SIRBMOV", {{"CODIGO_RB", "00090" + std::to_string(i)},
                                     {"NUMERO_DOC", "R" + std::to_string(i)}});
        for (int i = 1; i <= 2; ++i)
            insertServer("COB2", {{"CODCLI_DUP", "5"}, {"NUM_DUP", "C" + std::to_string(i)}});
        for (int i = 1; i <= 2; ++i)
            insertServer("SINFENT2", {{"CODIGO_NF", "00001" + std::to_string(i)}});
        // The lower number carries the later date, so the NUMERONF check can tell "number of the
        // latest invoice" (21) from "highest number" (22).
        insertServer("SINF", {{"CODIGO_NF", "000021"}, {"DATA_NF", "03/02/2014"}});
        insertServer("SINF", {{"CODIGO_NF", "000022"}, {"DATA_NF", "02/02/2014"}});
        // These rows are copied to two local tables, SIBAN02 and SIBAN13; HISTORICO is the value
        // followed into both.
        for (int i = 1; i <= 5; ++i)
            insertServer("SIBAN01", {{"CODIGO_LB", std::to_string(i)},
                                     {"DATA", "0" + std::to_string(i) + "/02/2014"},
                                     {"HISTORICO", "H" + std::to_string(i)},
                                     {"VALOR", "1.00"}});
        // The child process has to open the database file itself. The later serverCount calls
        // reopen the connection through server().
        closeServer();
    }

    // Runs one import to its end and reports how it ended. An empty failpoint name asks for a run
    // that is not stopped.
    ChildOutcome importOnce(const std::string& failpoint) {
        const fs::path output = programFolder / "saida.txt";
        const pid_t child = ::fork();
        if (child == 0) {
            // The child inherits the environment of the test program, so a value set there must
            // not reach the clean run.
            if (failpoint.empty()) {
                ::unsetenv("ZELVO_FAILPOINT");
            } else {
                ::setenv("ZELVO_FAILPOINT", failpoint.c_str(), 1);
            }
            const std::string config = (programFolder / "ZELVOsincronismo.ini").string();
            // Mode "w" empties the file, so the output reported belongs to the latest run alone.
            std::FILE* out = std::freopen(output.c_str(), "w", stdout);
            // The child leaves by _exit, which runs no static destructors and flushes none of the
            // buffers copied from the parent. Exit code 126 means the output could not be
            // redirected, 127 that the program could not be started.
            if (out == nullptr || ::dup2(fileno(stdout), STDERR_FILENO) < 0) ::_exit(126);
            std::vector<std::string> args = {"zelvo-sync", "import", "--connection", "1",
                                              "--config", config};
            if (!GetParam().rowsPerCommit.empty())
                args.insert(args.end(), {"--rows-per-commit", GetParam().rowsPerCommit});
            if (!GetParam().readAheadFrom.empty())
                args.insert(args.end(), {"--read-ahead-from", GetParam().readAheadFrom});
            // execv wants a null-ended array of writable pointers. They point into the strings of
            // args, so args must not grow or change after this.
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(ZELVO_SYNC_PATH, argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ChildOutcome outcome;
        // Just SIGKILL counts as a failpoint stop; an abort or a segmentation fault is reported as
        // not killed.
        outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        std::ifstream in(output, std::ios::binary);
        outcome.output.assign(std::istreambuf_iterator<char>(in), {});
        return outcome;
    }

    // Sorts its own copy. Record order is left out of the comparison but duplicates stay, so a row
    // appended twice makes the list too long.
    std::vector<std::string> sorted(std::vector<std::string> values) {
        std::ranges::sort(values);
        return values;
    }
};

TEST_P(ExactlyOnce, StoppedAnywhereThenRunAgain) {
    // Each failpoint gets a run of its own on what the previous run left behind, so a second
    // failpoint can strike during the recovery from the first.
    for (const std::string& failpoint : GetParam().failpoints) {
        const ChildOutcome stopped = importOnce(failpoint);
        // Without this check a failpoint that is never reached would leave an ordinary complete
        // run, and the case would pass without testing anything.
        ASSERT_TRUE(stopped.killed)
            << "the run did not stop at " << failpoint << " (exit " << stopped.exitCode << "):\n"
            << stopped.output;
    }
    // This run has to settle what the stopped ones left and import the remainder.
    const ChildOutcome finished = importOnce("");
    ASSERT_EQ(finished.exitCode, 0) << finished.output;

    using V = std::vector<std::string>;
    // Each list names the exact rows expected, so a lost row and a doubled row both fail.
    EXPECT_EQ(sorted(localColumn(tovali, "CLIENTES", "CODIGO_CLI")),
              (V{"00001", "00002", "00003", "00004"}));
    EXPECT_EQ(sorted(localColumn(tovali, "CTLANCAM", "DOCUM_LC")),
              (V{"000101", "000102", "000103", "000104", "000105", "000106"}));
    // Entries are renumbered locally from 000001, with the server's number kept in DOCUM_LC. Six
    // codes without a gap show that the stopped runs used up no numbers and gave none twice.
    EXPECT_EQ(sorted(localColumn(tovali, "CTLANCAM", "CODIGO_LC")),
              (V{"000001", "000002", "000003", "000004", "000005", "000006"}));
    EXPECT_EQ(sorted(localColumn(tovali, "SIRBMOV", "NUMERO_DOC")),
              (V{"R1", "R2", "R3", "R4", "R5", "R6", "R7"}));
    EXPECT_EQ(sorted(localColumn(tovali, "COB2", "NUM_DUP")), (V{"C1", "C2"}));
    EXPECT_EQ(sorted(localColumn(tovali, "SINFENT2", "CODIGO_NF")), (V{"000011", "000012"}));
    EXPECT_EQ(sorted(localColumn(tovali, "SINF", "CODIGO_NF")), (V{"000021", "000022"}));
    EXPECT_EQ(sorted(localColumn(tovali, "SIBAN02", "HISTORICO")),
              (V{"H1", "H2", "H3", "H4", "H5"}));
    EXPECT_EQ(sorted(localColumn(tovali, "SIBAN13", "HISTORICO")),
              (V{"H1", "H2", "H3", "H4", "H5"}));
    EXPECT_EQ(sorted(localColumn(tovali, "CTCONTAS", "CODIGO_CT")),
              (V{"1.1", "1.2", "1.3", "2.1", "2.2", "2.3"}));
    // The control tables hold one record each, so there is nothing to sort. The value is the
    // higher of the two incoming invoices, 000011 and 000012.
    EXPECT_EQ(localColumn(tovali, "SICHAVES", "U_NFENT"), V{"000012"});
    EXPECT_EQ(localColumn(tovali, "NUMERONF", "ULT_NF"), V{"21"});

    // Goes through the whole catalogue; a table without rows simply counts 0.
    for (const data::ServerTable& t : data::serverTables()) {
        EXPECT_EQ(serverCount("select count(*) from " + t.name + " where st_sinc <> 'S'"), 0)
            << t.name;
    }
    for (const data::LocalTable& local : data::localTables())
        EXPECT_EQ(indexFaults(tovali, local.tableName), std::vector<std::string>{})
            << local.tableName;
    // The file itself must be gone, not merely emptied.
    EXPECT_FALSE(fs::exists(tovali / kJournalFileName));
}

// Appends in a run, in order: CLIENTES 1-4, CTLANCAM 5-10, SIRBMOV 11-17, COB2 18-19,
// SINFENT2 20-21, SINF 22-23, SIBAN02 24-28, SIBAN13 29-33. A group's records reach the table
// together at its end, so a stop between its appends leaves none of them there, and a stop at
// import.local-flushed leaves them all there with their marks not yet committed.
INSTANTIATE_TEST_SUITE_P(
    Failpoints, ExactlyOnce,
    ::testing::Values(Stop{{"import.batch-start"}}, Stop{{"import.journal-flushed:2"}},
                      Stop{{"import.after-append"}}, Stop{{"import.after-append:6"}},
                      Stop{{"import.after-append:25"}}, Stop{{"import.after-append:30"}},
                      Stop{{"import.local-flushed:3"}}, Stop{{"import.before-apply"}},
                      Stop{{"import.after-apply"}}, Stop{{"import.after-apply:4"}},
                      Stop{{"import.journal-cleared:2"}}, Stop{{"import.table-done"}},
                      Stop{{"import.between-bank-passes"}}, Stop{{"import.before-ctcontas"}},
                      Stop{{"import.after-ctcontas-append:2"}}, Stop{{"import.after-ctcontas"}},
                      Stop{{"import.before-sichaves"}}, Stop{{"import.after-sichaves"}},
                      Stop{{"import.before-numeronf"}}, Stop{{"import.after-numeronf"}},
                      Stop{{"import.local-flushed:2", "import.settle-marked"}},
                      Stop{{"import.local-flushed", "import.settled"}},
                      Stop{{"import.after-append:26", "import.after-append:2"}},
                      Stop{{"import.between-bank-passes", "import.between-bank-passes"}}));

// A group of one batch each (3 rows; 5 for the accounting entries): stops in the second and
// later groups of a table, where earlier groups are committed and their journal entries gone.
INSTANTIATE_TEST_SUITE_P(
    BatchPerGroup, ExactlyOnce,
    ::testing::Values(Stop{{"import.journal-flushed:2"}, "3"}, Stop{{"import.after-append:5"}, "3"},
                      Stop{{"import.local-flushed:2"}, "3"}, Stop{{"import.after-apply:2"}, "3"},
                      Stop{{"import.journal-cleared:3"}, "3"},
                      Stop{{"import.after-append:13", "import.after-append:4"}, "3"},
                      Stop{{"import.after-append:27"}, "3"}));

// Every table read ahead on a second connection, a group a batch: stops while the reading
// runs ahead of the groups being written.
INSTANTIATE_TEST_SUITE_P(
    ReadAhead, ExactlyOnce,
    ::testing::Values(Stop{{"import.journal-flushed:2"}, "3", "1"},
                      Stop{{"import.before-apply:2"}, "3", "1"},
                      Stop{{"import.after-apply:2"}, "3", "1"},
                      Stop{{"import.journal-cleared:3"}, "3", "1"},
                      Stop{{"import.local-flushed:4"}, "3", "1"},
                      Stop{{"import.after-append:13", "import.after-append:4"}, "3", "1"},
                      Stop{{"import.between-bank-passes"}, "3", "1"}));

}  // namespace
}  // namespace zelvo::sync
