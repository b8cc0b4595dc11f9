// zelvo-sync changed: the changed-records report from the command line, as a table on the
// terminal or as a PDF, on a company folder found as the export finds it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/temp_folder.h"
#include "changed_records_fixture.h"

namespace zelvo::reports {
namespace {

namespace fs = std::filesystem;
using namespace testing::changed;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class ChangedVerb : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef ZELVO_SYNC_PROGRAM
        GTEST_SKIP() << "zelvo-sync is not built here";
#endif
        fs::create_directories(drive_ / "SIS");
        testing::writeBytes(ini_, "[CONEXAO1]\r\nORIGEM1=12\r\n[CONEXAO2]\r\nORIGEM2=7\r\n");
    }

    fs::path company(const std::string& suffix) const {
        return drive_ / "SIS" / ("FIRMA" + suffix);
    }

    Result run(const std::string& arguments) const {
#ifdef ZELVO_SYNC_PROGRAM
        const fs::path out = drive_ / "out.txt";
        const fs::path err = drive_ / "err.txt";
        // In English, the language this test reads; the Portuguese default is checked with
        // the export command.
        const std::string command = "LC_ALL=en_US.UTF-8 ZELVO_DRIVE_ROOT='" +
                                    drive_.path().string() + "' '" +
                                    ZELVO_SYNC_PROGRAM + "' changed " + arguments + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        Result result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = testing::readBytes(out);
        result.err = testing::readBytes(err);
        return result;
#else
        (void)arguments;
        return {};
#endif
    }

    std::string withConfig(const std::string& more) const {
        return "--config '" + ini_.string() + "' " + more;
    }

    testing::TempFolder drive_;
    fs::path ini_ = drive_ / "SIS" / "ZELVOsincronismo.ini";
};

TEST_F(ChangedVerb, PrintsTheChangedRecordsOfTheConnectionsOrigin) {
    fs::create_directories(company("12"));
    makeCompany(company("12"), {kSiboleto});
    const Result result = run(withConfig("--connection 1"));
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* expected :
         {"Tipo", "Código", "Descrição", "Fornecedor", "Forn Três", "NF Saídas", "Cliente Treze",
          "Contas a Receber", "José", "Boletos", "B1"}) {
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
    }
    // One line per record plus the heads; the customer that is there twice is listed once.
    std::size_t lines = 0;
    for (char c : result.out) lines += c == '\n';
    EXPECT_EQ(lines, kMainRows.size() + 1 + 1) << result.out;
    EXPECT_EQ(result.out.find("Nenhum registro"), std::string::npos);
}

TEST_F(ChangedVerb, NothingChangedSaysSo) {
    fs::create_directories(company("7"));
    for (TableData table : kMainTables) {
        for (auto& row : table.rows) row.back() = "S";
        makeTable(company("7"), table);
    }
    const Result result = run(withConfig("--connection 2"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string(kNenhumRegistro) + "\n");
}

TEST_F(ChangedVerb, WritesThePrintedReportToAPdf) {
    fs::create_directories(company("12"));
    makeCompany(company("12"));
    const fs::path pdf = drive_ / "alterados.pdf";
    const Result result = run(withConfig("--connection 1 --pdf '" + pdf.string() + "'"));
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_NE(result.out.find(std::to_string(kMainRows.size()) + " changed records"),
              std::string::npos)
        << result.out;
    const fs::path text = drive_ / "alterados.txt";
    ASSERT_EQ(
        std::system(("pdftotext -layout '" + pdf.string() + "' '" + text.string() + "'").c_str()),
        0)
        << "pdftotext (poppler-utils, tools/install-packages) is needed";
    const std::string printed = testing::readBytes(text);
    for (const char* expected :
         {"ZELVO Sincronismo", "Relatório de Registro Alterados", "Página: 1", "Tipo", "Código",
          "Descrição", "Fornecedor Um", "NF Saídas", "Cobrança"}) {
        EXPECT_NE(printed.find(expected), std::string::npos) << expected << "\n" << printed;
    }
}

TEST_F(ChangedVerb, ErrorsNameWhatIsWrong) {
    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"--connection 1", 1, "FIRMA12"},  // the company folder is missing
        {"--connection 4", 2, "--connection must be 1, 2 or 3"},
        {"", 2, "connection"},
    };
    for (const Case& c : cases) {
        const Result result = run(withConfig(c.arguments));
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << "\n"
                                                                 << result.err;
    }
    const Result noConfig = run("--connection 1 --config '" + (drive_ / "none.ini").string() + "'");
    EXPECT_EQ(noConfig.status, 1);
    EXPECT_NE(noConfig.err.find("none.ini"), std::string::npos) << noConfig.err;
}

}  // namespace
}  // namespace zelvo::reports
