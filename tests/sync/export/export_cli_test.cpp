// zelvo-sync export as a user or a nightly job runs it, and the promise that a pending record
// reaches the server exactly once: the export is killed at each step boundary in turn (the
// failpoints), run again, and every pending record must then be on the server once and read
// "S" locally, with the index files consistent after every run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "common/cp1252.h"
#include "export_support.h"
#include "server/query.h"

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
        const fs::path log = world_.program() / "output.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::setenv("LC_ALL", locale, 1);
            if (failpoint.empty()) {
                ::unsetenv("ZELVO_FAILPOINT");
            } else {
                ::setenv("ZELVO_FAILPOINT", failpoint.c_str(), 1);
            }
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(executable_.c_str()));
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(executable_.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        Outcome outcome;
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        outcome.output = readText(log);
        return outcome;
    }

  private:
    const ExportWorld& world_;
    fs::path executable_;
};

const std::vector<std::string> kExport = {
    "export",     "--connection", "1",
    "--from",     "01/03/2013",   "--to",
    "31/03/2013", "--only",       "CLIENTES,FORNECED,SIRBMOV,COBRANCA"};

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

class ExactlyOnce : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ExactlyOnce, AStopAtAnyStepLeavesNothingSentTwiceAndNothingLost) {
    ExportWorld world;
    createPendingRecords(world.data());
    Cli cli(world);
    for (const std::string& failpoint : GetParam()) {
        const Outcome stopped = cli.run(kExport, failpoint);
        ASSERT_EQ(stopped.signal, SIGKILL)
            << failpoint << " was never reached; exit " << stopped.exitCode << "\n"
            << stopped.output;
        expectIndexesConsistent(world, "after the stop at " + failpoint);
    }
    const Outcome finished = cli.run(kExport);
    EXPECT_EQ(finished.exitCode, 0) << finished.output;
    expectIndexesConsistent(world, "after the run that finished");
    expectEverythingSentOnce(world);
}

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
// next run settling it: a table keyed on the server by its records' own key keeps one key mark
// and its rows are found again by key and content; the others keep each batch's receipts.
TEST(ExactlyOnceKeeping, AKeyMarkWhereRowsCanBeFoundByKeyReceiptsElsewhere) {
    struct Case {
        const char* what;
        std::string before;   // on the server, before the first run
        std::string stop;     // the first run's failpoint
        std::string kept;     // the receipt rows after the stop
        std::string between;  // on the server, between the runs
    };
    const std::string natural = "export.after-apply";     // CLIENTES' first batch
    const std::string identity = "export.after-apply:6";  // COBRANCA's first batch
    const std::vector<Case> cases = {
        {"natural key", "", natural, "CLIENTES|0|0|key\n", ""},
        // The import sets the state of the rows it takes; that is no change of the record.
        {"natural key, rows taken by an import meanwhile", "", natural, "CLIENTES|0|0|key\n",
         "update CLIENTES set ST_SINC = 'S'"},
        {"identity key", "", identity, "COBRANCA|1|3|entries\n", ""},
        // An older server database without the key would take a second row of a record.
        {"natural key missing on the server", "alter table CLIENTES drop constraint PK_CLIENTES",
         natural, "CLIENTES|1|3|entries\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportWorld world;
        createPendingRecords(world.data());
        if (!c.before.empty()) serverExecute(world, c.before);
        Cli cli(world);
        const Outcome stopped = cli.run(kExport, c.stop);
        ASSERT_EQ(stopped.signal, SIGKILL) << stopped.output;
        EXPECT_EQ(serverRows(world,
                             "select TABLE_NAME, FIRST_RECNO, LAST_RECNO, "
                             "iif(RECEIPTS = 'key', 'key', 'entries') from ZELVO_RECEIPT "
                             "order by 1, 2"),
                  c.kept);
        if (!c.between.empty()) serverExecute(world, c.between);
        const Outcome finished = cli.run(kExport);
        EXPECT_EQ(finished.exitCode, 0) << finished.output;
        expectEverythingSentOnce(world);
        expectIndexesConsistent(world, "after the run that finished");
    }
}

// Entries go with looked-up account descriptions and with TIPO_REG and CD_INTEGRA emptied: the
// look-up by key compares what the record itself gives, as it stands.
TEST(ExactlyOnceKeeping, AccountingEntriesAreFoundByKeyToo) {
    ExportWorld world;
    createAccounts(world.data());
    createTable(world.data(), "CTLANCAM", accountingEntries());
    Cli cli(world);
    const std::vector<std::string> args = {"export",     "--connection", "1",
                                           "--from",     "01/03/2013",   "--to",
                                           "31/03/2013", "--only",       "CTLANCAM"};
    ASSERT_EQ(cli.run(args, "export.after-apply").signal, SIGKILL);
    EXPECT_EQ(serverRows(world, "select TABLE_NAME, RECEIPTS from ZELVO_RECEIPT"),
              "CTLANCAM|key\n");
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

// A record edited after its row reached the server, before the stopped run's marks: the server's
// row is not this record any more, so it is not taken for sent. It goes again and the server
// refuses the second row of its key, which the run reports; the record stays pending.
TEST(ExactlyOnceKeeping, ARecordChangedSinceItsRowWentStaysPending) {
    ExportWorld world;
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
    EXPECT_EQ(finished.exitCode, 3) << finished.output;
    EXPECT_NE(finished.output.find("CLIENTES registro 2"), std::string::npos) << finished.output;
    EXPECT_EQ(serverRows(world, "select CODIGO_CLI, NOME_CLI from CLIENTES order by 1"),
              "00001|Cliente 1\n00002|Cliente 2\n00003|Cliente 3\n00005|Cliente 5\n"
              "00006|Cliente 6\n00007|Cliente 7\n");
    EXPECT_EQ(joined(column(world.data(), "CLIENTES", "ST_SINC")), "S,T,S,S,S,S,S");
    expectIndexesConsistent(world, "after the run that finished");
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
         "insert into CLIENTES (CODIGO_CLI) values ('00002')",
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

}  // namespace
}  // namespace zelvo::sync
