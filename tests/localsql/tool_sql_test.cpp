// zelvo-xbase sql FOLDER "SQL": the result as CSV in UTF-8, errors on standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dbf_fixture.h"

namespace {

struct ToolRun {
    // Stays -1 when the tool could not be started or did not exit normally, a value no exit status
    // can have, so comparisons with an expected code fail.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads until end of file or a read error, then closes fd, so a descriptor can be drained once.
// End of file comes only after every write end is closed, which is why runTool closes its own
// copies of them first.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// Runs the tool with these arguments, no shell in between.
ToolRun runTool(const std::vector<std::string>& args) {
#ifndef ZELVO_XBASE_TOOL
    ADD_FAILURE() << "built without the zelvo-xbase program";
    return {};
#else
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        std::vector<char*> argv;
        // In English: the checks read the tool's English texts.
        ::setenv("LC_ALL", "en_US.UTF-8", 1);
        std::string tool = ZELVO_XBASE_TOOL;
        argv.push_back(tool.data());
        // execv wants pointers to mutable characters, but args is const. The copies are complete
        // before their addresses are taken, so no reallocation can leave argv dangling.
        std::vector<std::string> copies = args;
        for (std::string& arg : copies) argv.push_back(arg.data());
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ToolRun run;
    // The outputs here are small enough for the pipes' buffers.
    int status = 0;
    ::waitpid(child, &status, 0);
    run.out = drain(out[0]);
    run.err = drain(err[0]);
    // WEXITSTATUS has meaning only after a normal exit; a child ended by a signal gives -1 here,
    // and a failed execv shows up as 127.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
#endif
}

// googletest constructs a new fixture object for each test, so SetUp fills the tables anew and no
// test sees another's rows.
class ToolSql : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture::createTable(folder_.path(), "Clientes.DBF",
                             {{"CODIGO_CLI", 'C', 5},
                              {"NOME_CLI", 'C', 30},
                              {"DATA_CAD", 'D', 8},
                              {"LIMITE", 'N', 10, 2},
                              {"ST_SINC", 'C', 1}});
        // The third row leaves date, limit and status empty, while the second has a limit of 0:
        // the CSV must print the former as nothing and the latter as 0.
        fixture::appendRows(folder_.path(), "CLIENTES",
                            {{"1", "Jo\xe3o da Concei\xe7\xe3o", "05/03/2024", "1500.50", "A"},
                             {"2", "Silva, Souza & \"Cia\"", "31/12/2023", "0", "A"},
                             {"3", "  Espa\xe7os", "", "", ""}});
        fixture::createTable(folder_.path(), "CTCONTAS.DBF",
                             {{"CODIGO_CT", 'C', 16}, {"DESC_CT", 'C', 40}});
        fixture::createIndex(folder_.path(), "CTCONTAS", "CTCODCT.CDX", {{"CTCODCT", "CODIGO_CT"}});
        fixture::appendRows(folder_.path(), "CTCONTAS", {{"1.1", "CAIXA"}, {"1.2", "BANCO"}},
                            {"CTCODCT"});
    }

    fixture::TempFolder folder_{"tool"};
};

TEST_F(ToolSql, PrintsTheResultAsCsv) {
    struct Case {
        std::string sql;
        std::string csv;
    };
    // The date range counts 2 only when compared as dates: as text, 31/12/2023 would sort after
    // 31/03/2024 and the count would be 1. The last two cases differ on purpose: max over no rows
    // still yields one row with an empty value, whereas a plain select yields just the header.
    const Case cases[] = {
        {"select codigo_cli, nome_cli, data_cad, limite from clientes order by codigo_cli",
         "CODIGO_CLI,NOME_CLI,DATA_CAD,LIMITE\n"
         "1,João da Conceição,05/03/2024,1500.5\n"
         "2,\"Silva, Souza & \"\"Cia\"\"\",31/12/2023,0\n"
         "3,\"  Espaços\",,\n"},
        // A literal in UTF-8 on the command line meets the table's Windows-1252 text.
        {"select Codigo_Cli from CLIENTES where nome_cli = 'João da Conceição'", "CODIGO_CLI\n1\n"},
        {"select count(*) total from clientes where data_cad between '01/12/2023' and '31/03/2024'",
         "total\n2\n"},
        {"select desc_ct from ctcontas where codigo_ct = '1.2'", "DESC_CT\nBANCO\n"},
        {"select max(codigo_cli) codigo from clientes where st_sinc = 'S'", "codigo\n\n"},
        {"select codigo_cli from clientes where 1 = 0", "CODIGO_CLI\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const ToolRun run = runTool({"sql", folder_.path().string(), c.sql});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.csv);
    }
}

TEST_F(ToolSql, NamedIndexFilesAreUsed) {
    // The option pairs a table with an index file, and both names are spelled here in another case
    // than SetUp gave them.
    const ToolRun run = runTool({"sql", folder_.path().string(),
                                 "select desc_ct from ctcontas where codigo_ct = '1.1'", "--index",
                                 "ctcontas=CTCODCT.cdx"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "DESC_CT\nCAIXA\n");
}

// Exit code 2 stands for a wrong command line, 3 for a folder or statement that fails. Messages
// are matched by a fragment, so their remaining wording may change.
TEST_F(ToolSql, ReportsErrorsWithoutOutput) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::string folder = folder_.path().string();
    const Case cases[] = {
        {{"sql", folder}, 2, "usage"},
        {{"sql", folder, "select 1", "extra"}, 2, "usage"},
        {{"sql", folder, "select 1", "--index", "CTCONTAS"}, 2, "--index"},
        {{"sql", folder, "select * from nada"}, 3, "nada.dbf"},
        {{"sql", folder, "delete from clientes"}, 3, "only reads"},
        {{"sql", folder + "/missing", "select 1"}, 3, "does not exist"},
        {{"sql", folder, "select '\xe3'"}, 3, "UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Standard output must stay empty on failure, so that a caller can't take an error for a
        // result.
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
