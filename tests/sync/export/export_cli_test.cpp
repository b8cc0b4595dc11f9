// zelvo-sync export as a user or a nightly job runs it, and the promise that a pending record
// reaches the server exactly once: the export is killed at each step boundary in turn (the
// failpoints), run again, and every pending record must then be on the server once and read
// "S" locally, with the index files consistent after every run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>

#include "common/cp1252.h"
#include "export_support.h"
#include "server/query.h"
#include "xbase/errors.h"

namespace zelvo::sync {
namespace {

using namespace testing;

struct Outcome {
    int exitCode = -1;   // when it exited
    int signal = 0;      // when a signal ended it
    std::string output;  // standard output and error
};

// The program copied into the world's program folder, where it finds its configuration and
// writes DadosExp.txt.
class Cli {
  public:
    explicit Cli(const ExportWorld& world) : world_(world) {
        executable_ = world.program() / "zelvo-sync";
        // A hard link where the folders share a file system: the program is large.
        std::error_code linkError;
        fs::create_hard_link(ZELVO_SYNC_EXE, executable_, linkError);
        if (linkError)
            fs::copy_file(ZELVO_SYNC_EXE, executable_, fs::copy_options::overwrite_existing);
    }

    // Runs in Brazilian Portuguese unless `locale` names another.
    Outcome run(std::vector<std::string> args, const std::string& failpoint = {},
                const char* locale = "pt_BR.UTF-8") {
        return finish(start(std::move(args), failpoint, {{"LC_ALL", locale}}));
    }

    // A run started and not waited for; finish() waits for it. Runs started together write
    // their output to files of their own.
    struct Started {
        pid_t pid = -1;
        fs::path log;
    };
    Started start(std::vector<std::string> args, const std::string& failpoint = {},
                  const std::map<std::string, std::string>& environment = {}) {
        const fs::path log =
            world_.program() / ("output-" + std::to_string(++started_) + ".txt");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::setenv("LC_ALL", "pt_BR.UTF-8", 1);
            if (failpoint.empty()) {
                ::unsetenv("ZELVO_FAILPOINT");
            } else {
                ::setenv("ZELVO_FAILPOINT", failpoint.c_str(), 1);
            }
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(executable_.c_str()));
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(executable_.c_str(), argv.data());
            ::_exit(127);
        }
        return {pid, log};
    }
    // The outcome of a started run once it has ended; nothing while it still runs.
    std::optional<Outcome> poll(const Started& started) {
        int status = 0;
        if (::waitpid(started.pid, &status, WNOHANG) == 0) return std::nullopt;
        return outcomeOf(started, status);
    }
    Outcome finish(const Started& started) {
        int status = 0;
        ::waitpid(started.pid, &status, 0);
        return outcomeOf(started, status);
    }

  private:
    Outcome outcomeOf(const Started& started, int status) {
        Outcome outcome;
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        outcome.output = readText(started.log);
        return outcome;
    }

    const ExportWorld& world_;
    fs::path executable_;
    int started_ = 0;
};

// Every batch committed on its own, so that a stop finds earlier batches on the server.
const std::vector<std::string> kExport = {
    "export",     "--connection", "1",
    "--from",     "01/03/2013",   "--to",
    "31/03/2013", "--only",       "CLIENTES,FORNECED,SIRBMOV,COBRANCA",
    "--rows-per-commit", "1"};
// As a user runs it: on the embedded engine a table's batches are held and committed together.
const std::vector<std::string> kExportHeld(kExport.begin(), kExport.end() - 2);

void createPendingRecords(const fs::path& data) {
    std::vector<Row> clientes;
    for (int n = 1; n <= 7; ++n) {
        char code[16];
        std::snprintf(code, sizeof code, "%05d", n);
        clientes.push_back({{"CODIGO_CLI", code}, {"NOME_CLI", "Cliente " + std::to_string(n)}});
    }
    clientes[3]["ST_SINC"] = "S";  // sent long ago
    createTable(data, "CLIENTES", clientes);
    createTable(data, "FORNECED",
                {{{"CODIGO_FOR", "00001"}}, {{"CODIGO_FOR", "00002"}, {"ST_SINC", "T"}}});
    std::vector<Row> receber;
    for (int n = 1; n <= 4; ++n) receber.push_back({{"CODIGO_RB", std::to_string(n)}});
    createTable(data, "SIRBMOV", receber);
    // Keyed on the server by an identity column: its rows cannot be found again by key.
    std::vector<Row> cobranca;
    for (int n = 1; n <= 4; ++n) {
        cobranca.push_back(
            {{"CODCLI_DUP", std::to_string(n)}, {"NUM_DUP", "D" + std::to_string(n)}});
    }
    createTable(data, "COBRANCA", cobranca);
}

std::string serverRows(const ExportWorld& world, const std::string& sql) {
    server::Connection connection(embeddedParams(world.database()));
    connection.open();
    std::string result = rows(connection, sql);
    connection.close();
    return result;
}

void expectIndexesConsistent(const ExportWorld& world, const std::string& when) {
    for (const char* table : {"CLIENTES", "FORNECED", "SIRBMOV", "COBRANCA"}) {
        EXPECT_EQ(joined(indexFaults(world.data(), table), "\n"), "") << table << " " << when;
    }
}

// Every pending record on the server exactly once, every record "S".
void expectEverythingSentOnce(const ExportWorld& world) {
    EXPECT_EQ(serverRows(world, "select CODIGO_CLI, count(*) from CLIENTES group by 1 order by 1"),
              "00001|1\n00002|1\n00003|1\n00005|1\n00006|1\n00007|1\n");
    EXPECT_EQ(serverRows(world, "select CODIGO_FOR, count(*) from FORNECED group by 1 order by 1"),
              "00001|1\n00002|1\n");
    EXPECT_EQ(serverRows(world, "select CODIGO_RB, count(*) from SIRBMOV group by 1 order by 1"),
              "1|1\n2|1\n3|1\n4|1\n");
    EXPECT_EQ(serverRows(world, "select NUM_DUP, count(*) from COBRANCA group by 1 order by 1"),
              "D1|1\nD2|1\nD3|1\nD4|1\n");
    EXPECT_EQ(serverRows(world, "select count(*) from ZELVO_RECEIPT"), "0\n");
    EXPECT_EQ(joined(column(world.data(), "CLIENTES", "ST_SINC")), "S,S,S,S,S,S,S");
    EXPECT_EQ(joined(column(world.data(), "FORNECED", "ST_SINC")), "S,S");
    EXPECT_EQ(joined(column(world.data(), "SIRBMOV", "ST_SINC")), "S,S,S,S");
    EXPECT_EQ(joined(column(world.data(), "COBRANCA", "ST_SINC")), "S,S,S,S");
}

void stopThenFinish(const std::vector<std::string>& args,
                    const std::vector<std::string>& failpoints) {
    ExportWorld world;
    createPendingRecords(world.data());
    Cli cli(world);
    for (const std::string& failpoint : failpoints) {
        const Outcome stopped = cli.run(args, failpoint);
        ASSERT_EQ(stopped.signal, SIGKILL)
            << failpoint << " was never reached; exit " << stopped.exitCode << "\n"
            << stopped.output;
        expectIndexesConsistent(world, "after the stop at " + failpoint);
    }
    const Outcome finished = cli.run(args);
    EXPECT_EQ(finished.exitCode, 0) << finished.output;
    expectIndexesConsistent(world, "after the run that finished");
    expectEverythingSentOnce(world);
}

class ExactlyOnce : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ExactlyOnce, AStopAtAnyStepLeavesNothingSentTwiceAndNothingLost) {
    stopThenFinish(kExport, GetParam());
}

// The same with the batches held until the table's end: a stop before that commit leaves
// nothing of the table on the server and every one of its records to go again.
class ExactlyOnceHeld : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ExactlyOnceHeld, AStopAtAnyStepLeavesNothingSentTwiceAndNothingLost) {
    stopThenFinish(kExportHeld, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Failpoints, ExactlyOnceHeld,
    ::testing::Values(std::vector<std::string>{"export.before-apply:2"},
                      std::vector<std::string>{"export.after-apply"},
                      std::vector<std::string>{"export.after-apply:3"},
                      std::vector<std::string>{"export.after-local-marks"},
                      std::vector<std::string>{"export.after-receipt-delete:2"},
                      std::vector<std::string>{"export.after-apply:6"},
                      std::vector<std::string>{"export.after-apply:2", "export.after-apply"}));

// Each list: the stops of successive runs, then a run that finishes. A failpoint with ":N"
// stops at its N-th passage (the second table, the third batch, ...).
INSTANTIATE_TEST_SUITE_P(
    Failpoints, ExactlyOnce,
    ::testing::Values(
        std::vector<std::string>{"export.before-mark"},
        std::vector<std::string>{"export.after-mark-table"},
        std::vector<std::string>{"export.after-mark-table:2"},
        std::vector<std::string>{"export.before-apply"},
        std::vector<std::string>{"export.before-apply:2"},
        std::vector<std::string>{"export.after-apply"},
        std::vector<std::string>{"export.after-apply:2"},
        std::vector<std::string>{"export.after-apply:4"},
        std::vector<std::string>{"export.after-local-marks"},
        std::vector<std::string>{"export.after-local-marks:3"},
        std::vector<std::string>{"export.after-receipt-delete"},
        std::vector<std::string>{"export.end-of-table"},
        std::vector<std::string>{"export.end-of-table:2"},
        // Stopped again while taking over what the first stop left behind.
        std::vector<std::string>{"export.after-apply:2", "export.after-recovery-marks"},
        std::vector<std::string>{"export.after-apply", "export.after-apply"},
        // COBRANCA's batches (the sixth and seventh), which carry receipts.
        std::vector<std::string>{"export.after-apply:6"},
        std::vector<std::string>{"export.after-local-marks:7"},
        std::vector<std::string>{"export.after-apply:6", "export.after-recovery-marks"}));

void serverExecute(const ExportWorld& world, const std::string& sql) {
    server::Connection connection(embeddedParams(world.database()));
    connection.open();
    server::Query::execute(connection, sql);
    connection.close();
}

// What the server keeps of an upload stopped between a batch's commit and its marks, and the
// next run settling it. Rows that name their run and record leave one run mark per table. In a
// database of the earlier schema, without that column, a table keyed by its records' own key
// keeps one key mark and its rows are found again by key and content; the others keep each
// batch's receipts.
TEST(ExactlyOnceKeeping, ARunMarkWhereRowsNameTheirOriginKeyMarksAndReceiptsInEarlierDatabases) {
    struct Case {
        const char* what;
        ServerSchema schema;
        std::string before;   // on the server, before the first run
        std::string stop;     // the first run's failpoint
        std::string kept;     // the receipt rows after the stop
        std::string between;  // on the server, between the runs
    };
    const std::string customers = "export.after-apply";  // CLIENTES' first batch
    const std::string billing = "export.after-apply:6";  // COBRANCA's first batch
    const std::vector<Case> cases = {
        {"rows naming their origin", ServerSchema::Current, "", customers, "CLIENTES|0|0|run\n",
         ""},
        {"rows naming their origin, identity of old", ServerSchema::Current, "", billing,
         "COBRANCA|0|0|run\n", ""},
        // The import sets the state of the rows it takes; that is no change of the record.
        {"rows naming their origin, taken by an import meanwhile", ServerSchema::Current, "",
         customers, "CLIENTES|0|0|run\n", "update CLIENTES set ST_SINC = 'S'"},
        {"earlier schema, natural key", ServerSchema::Earlier, "", customers,
         "CLIENTES|0|0|key\n", ""},
        {"earlier schema, natural key, rows taken by an import meanwhile", ServerSchema::Earlier,
         "", customers, "CLIENTES|0|0|key\n", "update CLIENTES set ST_SINC = 'S'"},
        {"earlier schema, identity key", ServerSchema::Earlier, "", billing,
         "COBRANCA|1|3|entries\n", ""},
        // An older server database without the key would take a second row of a record.
        {"earlier schema, natural key missing", ServerSchema::Earlier,
         "alter table CLIENTES drop constraint PK_CLIENTES", customers,
         "CLIENTES|1|3|entries\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportWorld world(c.schema);
        createPendingRecords(world.data());
        if (!c.before.empty()) serverExecute(world, c.before);
        Cli cli(world);
        const Outcome stopped = cli.run(kExport, c.stop);
        ASSERT_EQ(stopped.signal, SIGKILL) << stopped.output;
        EXPECT_EQ(serverRows(world,
                             "select TABLE_NAME, FIRST_RECNO, LAST_RECNO, "
                             "iif(RECEIPTS = 'key', 'key', iif(RECEIPTS starting with 'run ', "
                             "'run', 'entries')) from ZELVO_RECEIPT order by 1, 2"),
                  c.kept);
        if (!c.between.empty()) serverExecute(world, c.between);
        const Outcome finished = cli.run(kExport);
        EXPECT_EQ(finished.exitCode, 0) << finished.output;
        expectEverythingSentOnce(world);
        expectIndexesConsistent(world, "after the run that finished");
    }
}

// Entries go with looked-up account descriptions and with TIPO_REG and CD_INTEGRA emptied; an
// entry received from another company carries descriptions of its own in the local record.
// Whether the rows are found by their origin or, in an earlier database, by key and content,
// only what the record itself gives, as it stands, is compared.
TEST(ExactlyOnceKeeping, AccountingEntriesAreFoundAgainWithTheirLookedUpDescriptions) {
    for (ServerSchema schema : {ServerSchema::Current, ServerSchema::Earlier}) {
        SCOPED_TRACE(schema == ServerSchema::Current ? "current schema" : "earlier schema");
        ExportWorld world(schema);
        createAccounts(world.data());
        std::vector<Row> entries = accountingEntries();
        for (Row& entry : entries) entry["DESC_DEB"] = "Descricao recebida";
        createTable(world.data(), "CTLANCAM", entries,
                    {{"DESC_DEB", 'C', 50}, {"DESC_CRED", 'C', 50}});
        Cli cli(world);
        const std::vector<std::string> args = {"export",     "--connection", "1",
                                               "--from",     "01/03/2013",   "--to",
                                               "31/03/2013", "--only",       "CTLANCAM",
                                               "--rows-per-commit", "1"};
        ASSERT_EQ(cli.run(args, "export.after-apply").signal, SIGKILL);
        EXPECT_EQ(serverRows(world,
                             "select TABLE_NAME, iif(RECEIPTS = 'key', 'key', 'run') from "
                             "ZELVO_RECEIPT"),
                  schema == ServerSchema::Current ? "CTLANCAM|run\n" : "CTLANCAM|key\n");
        EXPECT_EQ(joined(column(world.data(), "CTLANCAM", "ST_SINC")), "T,T,,T,");
        const Outcome finished = cli.run(args);
        EXPECT_EQ(finished.exitCode, 0) << finished.output;
        EXPECT_EQ(serverRows(world,
                             "select CODIGO_LC, DESC_DEB, count(*) from CTLANCAM group by 1, 2 "
                             "order by 1"),
                  "000001|Caixa|1\n000002||1\n000004|Caixa|1\n");
        EXPECT_EQ(joined(column(world.data(), "CTLANCAM", "ST_SINC")), "S,S,,S,");
        EXPECT_EQ(serverRows(world, "select count(*) from ZELVO_RECEIPT"), "0\n");
    }
}

// A record edited after its row reached the server, before the stopped run's marks: the server's
// row holds what the record was. Sent again, the record would stand twice on the server; it is
// marked "A", changed since sent, as the accounting program marks its own edits, and reported.
// In an earlier database found by key, the changed record is not taken for sent, goes again,
// and the server refuses the second row of its key, which the run reports.
TEST(ExactlyOnceKeeping, ARecordChangedSinceItsRowWentIsNeitherLostNorSentTwice) {
    struct Case {
        const char* what;
        ServerSchema schema;
        int exitCode;
        std::string report;
        std::string states;
    };
    const std::vector<Case> cases = {
        {"rows naming their origin", ServerSchema::Current, 0,
         "CLIENTES registro 2 chegou ao servidor com o conteúdo anterior", "S,A,S,S,S,S,S"},
        {"earlier schema, found by key", ServerSchema::Earlier, 3, "CLIENTES registro 2",
         "S,T,S,S,S,S,S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportWorld world(c.schema);
        createPendingRecords(world.data());
        Cli cli(world);
        ASSERT_EQ(cli.run(kExport, "export.after-apply").signal, SIGKILL);
        {
            xbase::Table clientes(world.data(), "CLIENTES", optionsFor(world.data(), "CLIENTES"));
            clientes.open();
            ASSERT_TRUE(clientes.goTo(2));
            clientes.edit();
            clientes.fieldByName("NOME_CLI").setText("Cliente dois");
            clientes.post();
            clientes.close();
        }
        const Outcome finished = cli.run(kExport);
        EXPECT_EQ(finished.exitCode, c.exitCode) << finished.output;
        EXPECT_NE(finished.output.find(c.report), std::string::npos) << finished.output;
        EXPECT_EQ(serverRows(world, "select CODIGO_CLI, NOME_CLI from CLIENTES order by 1"),
                  "00001|Cliente 1\n00002|Cliente 2\n00003|Cliente 3\n00005|Cliente 5\n"
                  "00006|Cliente 6\n00007|Cliente 7\n");
        EXPECT_EQ(joined(column(world.data(), "CLIENTES", "ST_SINC")), c.states);
        expectIndexesConsistent(world, "after the run that finished");
    }
}

TEST(ExportCommand, ExportsTheEnabledGroupsAndSaysSo) {
    ExportWorld world;
    createPendingRecords(world.data());
    Cli cli(world);
    const Outcome run = cli.run({"export", "--connection", "1", "--only", "clientes"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Aguarde. Exportando Cadastro de Clientes..."), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Exportação concluída com sucesso!"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("CLIENTES: 6 copiado(s), 0 recusado(s)"), std::string::npos)
        << run.output;
    // Where it read and wrote, said before the run.
    EXPECT_NE(run.output.find("Configuração: " + (world.program() / "ZELVOsincronismo.ini").string() +
                              "\nExportando da pasta da empresa de origem " +
                              world.data().string()),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Relatório da execução: " +
                              (world.program() / "DadosExp.txt").string()),
              std::string::npos)
        << run.output;
    // --only narrowed the run to customers.
    EXPECT_EQ(joined(column(world.data(), "FORNECED", "ST_SINC")), ",T");
    const std::string log = cp1252ToUtf8(readText(world.program() / "DadosExp.txt"));
    EXPECT_NE(log.find("CLIENTES - registros copiados: 6, recusados: 0"), std::string::npos) << log;
}

TEST(ExportCommand, ExitCodesTellWhatHappened) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string serverSql;  // run before, on the server
        int exitCode;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"refused row",
         {"export", "--connection", "1", "--only", "CLIENTES"},
         "alter table CLIENTES add constraint CK_TEST check (CODIGO_CLI <> '00002')",
         3,
         "Exportação concluída com registros recusados pelo servidor. Veja o resumo."},
        {"unknown group",
         {"export", "--connection", "1", "--only", "VENDAS"},
         "",
         2,
         "grupo desconhecido \"VENDAS\""},
        {"no such connection", {"export", "--connection", "4"}, "", 2, "--connection"},
        {"bad date",
         {"export", "--connection", "1", "--from", "31/02/2013"},
         "",
         2,
         "não é uma data"},
        {"period upside down",
         {"export", "--connection", "1", "--from", "02/03/2013", "--to", "01/03/2013"},
         "",
         1,
         "a data inicial (02/03/2013) é posterior à data final (01/03/2013)"},
        {"no database",
         {"export", "--connection", "1", "--database", "/nowhere/none.fdb"},
         "",
         1,
         "none.fdb"},
        {"a group the connection does not enable",
         {"export", "--connection", "2", "--only", "CLIENTES"},
         "",
         0,
         "O grupo CLIENTES não está liberado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportWorld world;
        createPendingRecords(world.data());
        if (!c.serverSql.empty()) serverExecute(world, c.serverSql);
        Cli cli(world);
        const Outcome run = cli.run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
        expectIndexesConsistent(world, c.what);
    }
}

// "zelvo-sync VERB --help" answers like "zelvo-sync --help"; English is there for who asks.
TEST(ExportCommand, HelpAndLanguage) {
    struct Case {
        std::vector<std::string> args;
        const char* locale;
        int exitCode;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{"export", "--help"}, "pt_BR.UTF-8", 0, "Uso: zelvo-sync export --connection N"},
        {{"export", "--connection", "1", "-h"}, "pt_BR.UTF-8", 0, "Envia os registros pendentes"},
        {{"--help"}, "pt_BR.UTF-8", 0, "Comandos:"},
        {{"export", "--help"}, "en_US.UTF-8", 0, "Usage: zelvo-sync export --connection N"},
        {{"export", "--help"}, "de_DE.UTF-8", 0, "Uso: zelvo-sync export"},
        {{"export", "--connection", "9"}, "en_US.UTF-8", 2, "--connection must be 1, 2 or 3"},
        {{"export", "--connection", "9"}, "C", 2, "--connection deve ser 1, 2 ou 3"},
        {{"import", "--help"}, "pt_BR.UTF-8", 0, "--read-ahead-from: a partir de quantos"},
        {{"import", "--connection", "1", "--read-ahead-from", "muitos"}, "C", 2,
         "--read-ahead-from deve ser um número inteiro de 0 a 1000000"},
    };
    ExportWorld world;
    Cli cli(world);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " in " + c.locale);
        const Outcome run = cli.run(c.args, {}, c.locale);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    }
}

// Two exports of one company started together against the run's Firebird server: the second
// waits for the first or stops before touching anything, saying why; whatever the timing, every
// record reaches the server once and reads "S".
TEST(ExportConcurrency, TwoExportsOfOneCompanySendEveryRecordOnce) {
    const char* host = std::getenv("ZELVO_TEST_FB_HOST");
    const char* user = std::getenv("ZELVO_TEST_FB_USER");
    const char* password = std::getenv("ZELVO_TEST_FB_PASSWORD");
    const char* folder = std::getenv("ZELVO_TEST_FB_DIR");
    if (!host || !*host || !user || !password || !folder)
        GTEST_SKIP() << "no Firebird server for this run (ZELVO_TEST_FB_*)";
    ExportWorld world;
    constexpr int kCustomers = 1200;
    std::vector<Row> clientes;
    for (int n = 1; n <= kCustomers; ++n) {
        char code[16];
        std::snprintf(code, sizeof code, "%05d", n);
        clientes.push_back({{"CODIGO_CLI", code}, {"NOME_CLI", "Cliente " + std::to_string(n)}});
    }
    createTable(world.data(), "CLIENTES", clientes);
    std::vector<Row> cobranca;
    for (int n = 1; n <= 200; ++n)
        cobranca.push_back({{"CODCLI_DUP", std::to_string(n)}, {"NUM_DUP", std::to_string(n)}});
    createTable(world.data(), "COBRANCA", cobranca);

    const std::string database =
        std::string(folder) + "/concurrent-" + std::to_string(::getpid()) + ".fdb";
    server::ConnectionParams params;
    params.set("Database", server::databaseString(host, database));
    params.set("User_Name", user);
    params.set("Password", password);
    {
        server::Connection connection(params);
        server::createDatabase(connection, data::serverSchemaSql());
    }
    writeText(world.program() / "ZELVOsincronismo.ini",
              "[CONEXAO1]\r\nBASE1=" + database + "\r\nNAME1=" + user +
                  "\r\nORIGEM1=01\r\nCLIENTES=S\r\nCOBRANCA=S\r\n[MODULO]\r\nEXPORTACAO=S\r\n");
    Cli cli(world);
    const std::vector<std::string> args = {"export", "--connection", "1", "--host", host,
                                           "--only", "CLIENTES,COBRANCA"};
    const std::map<std::string, std::string> environment = {{"ZELVO_PASSWORD", password}};
    const auto first = cli.start(args, {}, environment);
    ::usleep(300 * 1000);
    const auto second = cli.start(args, {}, environment);
    int finished = 0;
    for (const Outcome& run : {cli.finish(first), cli.finish(second)}) {
        if (run.exitCode == 0) {
            ++finished;
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_NE(run.output.find("Outra exportação ou importação da empresa"),
                      std::string::npos)
                << run.output;
        }
    }
    EXPECT_GE(finished, 1);
    server::Connection connection(params);
    connection.open();
    EXPECT_EQ(rows(connection, "select count(*), count(distinct CODIGO_CLI) from CLIENTES"),
              std::to_string(kCustomers) + "|" + std::to_string(kCustomers) + "\n");
    EXPECT_EQ(rows(connection, "select count(*), count(distinct NUM_DUP) from COBRANCA"),
              "200|200\n");
    EXPECT_EQ(rows(connection, "select count(*) from ZELVO_RECEIPT"), "0\n");
    connection.drop();
    const std::vector<std::string> states = column(world.data(), "CLIENTES", "ST_SINC");
    EXPECT_EQ(std::count(states.begin(), states.end(), "S"), kCustomers);
}

// The accounting program edits and appends customers, under its record and header locks, while
// an export sends 20,000 of them; like the accounting program, it marks an edited record that
// was already sent "A". Afterwards every record that reads "S" is on the server once
// with the content it has locally: one edited after its row was read is marked "A" (changed
// since sent) or still waits, never "S" with content the server lacks. Every appended record is
// there once, and the index agrees with the table.
TEST(ExportNeighbours, EditsAndAppendsDuringAnExportAreNeitherLostNorShownAsSent) {
    ExportWorld world;
    constexpr int kCustomers = 20000;
    std::vector<Row> clientes;
    clientes.reserve(kCustomers);
    char code[16];
    for (int n = 1; n <= kCustomers; ++n) {
        std::snprintf(code, sizeof code, "%05d", n);
        clientes.push_back({{"CODIGO_CLI", code}, {"NOME_CLI", "Cliente " + std::to_string(n)}});
    }
    createTable(world.data(), "CLIENTES", clientes);

    Cli cli(world);
    const auto started = cli.start({"export", "--connection", "1", "--only", "CLIENTES"});
    std::optional<Outcome> ended;
    int edits = 0, appends = 0;
    {
        xbase::Table writer(world.data(), "CLIENTES", optionsFor(world.data(), "CLIENTES"));
        writer.open();
        // Edits fall just ahead of the first record not yet sent, where the export is reading,
        // sending and marking: the moment an edit can slip between a record's reading and its
        // mark.
        std::uint32_t front = 1;
        while (!(ended = cli.poll(started))) {
            while (front <= kCustomers && writer.goTo(front) &&
                   writer.fieldByName("ST_SINC").asText() == "S")
                ++front;
            const std::uint32_t next = std::min<std::uint32_t>(front + edits % 40, kCustomers);
            try {
                if (writer.editAt(next)) {
                    writer.fieldByName("NOME_CLI").setText("Editado " + std::to_string(++edits));
                    // As the accounting program does: a record already sent is changed since.
                    if (writer.fieldByName("ST_SINC").asText() == "S")
                        writer.fieldByName("ST_SINC").setText("A");
                    writer.post();
                }
                if (edits % 10 == 0) {
                    std::snprintf(code, sizeof code, "%05d", kCustomers + appends + 1);
                    writer.insert();
                    writer.fieldByName("CODIGO_CLI").setText(code);
                    writer.fieldByName("NOME_CLI").setText("Novo");
                    writer.post();
                    ++appends;
                }
            } catch (const xbase::LockConflictError&) {
                // The export holds it this moment: as the accounting program would, go on.
                if (writer.state() != xbase::Table::State::Browse) writer.cancel();
            }
            ::usleep(300);  // a busy office, not a loop that never lets go of the table
        }
        writer.close();
    }
    ASSERT_EQ(ended->exitCode, 0) << ended->output;
    EXPECT_GT(edits, 0);

    std::map<std::string, std::vector<std::string>> onServer;
    {
        server::Connection connection(embeddedParams(world.database()));
        connection.open();
        server::Query q(connection);
        q.addSql("select CODIGO_CLI, NOME_CLI from CLIENTES");
        for (q.open(); !q.eof(); q.next())
            onServer[q.field(0).asString()].push_back(q.field(1).asString());
    }
    const std::vector<std::string> codes = column(world.data(), "CLIENTES", "CODIGO_CLI");
    const std::vector<std::string> names = column(world.data(), "CLIENTES", "NOME_CLI");
    const std::vector<std::string> states = column(world.data(), "CLIENTES", "ST_SINC");
    ASSERT_EQ(codes.size(), static_cast<std::size_t>(kCustomers + appends));
    EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), codes.size());
    int sent = 0, changed = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        auto row = onServer.find(codes[i]);
        if (row != onServer.end()) {
            EXPECT_EQ(row->second.size(), 1u) << codes[i] << " is on the server more than once";
        }
        if (states[i] == "S") {
            ++sent;
            ASSERT_NE(row, onServer.end()) << codes[i] << " reads S but is not on the server";
            EXPECT_EQ(row->second.front(), names[i]) << codes[i] << " reads S with other content";
        } else if (states[i] == "A") {
            ++changed;
            EXPECT_NE(row, onServer.end()) << codes[i] << " reads A but never went";
        }
    }
    EXPECT_GT(sent, kCustomers / 2);
    EXPECT_EQ(joined(indexFaults(world.data(), "CLIENTES"), "\n"), "");
    std::printf("edits %d, appends %d, marked A %d\n", edits, appends, changed);
}

}  // namespace
}  // namespace zelvo::sync
