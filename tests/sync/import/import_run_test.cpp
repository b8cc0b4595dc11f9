// The whole import run: group order and status texts, the accounting group with its chart of
// accounts and summary, the index-file precondition, the product folders, the invoice counters,
// the closing messages and the run log.
#include "sync/import/import_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <map>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "common/error.h"
#include "import_fixture.h"
#include "localsql/connection.h"
#include "server/statement_in_transaction.h"
#include "server/transaction.h"
#include "sync/import/journal.h"
#include "sync/run_log.h"
#include "xbase/table.h"

namespace zelvo::sync {
namespace {

using namespace testing;
using config::Group;

// A fixed date makes the stamp in USUARIO predictable: 5 March 2014 gives "SINC050314", day, month
// and two-digit year.
const Date kToday{2014, 3, 5};

// Switches on the groups listed; the others keep what a new GroupFlags holds.
config::GroupFlags groupsOf(std::initializer_list<Group> groups) {
    config::GroupFlags flags;
    for (Group g : groups) flags[g] = true;
    return flags;
}

// Takes the groups from kAllGroups, so a group added there also joins the test of the complete
// run, whose exact lists must then be extended.
config::GroupFlags allGroups() {
    config::GroupFlags flags;
    for (Group g : config::kAllGroups) flags[g] = true;
    return flags;
}

// Binary mode keeps the "\r\n" line ends and the single-byte accented letters as they are on disk.
// A missing file gives an empty string, so the searches in it fail rather than throw.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Calls runImport inside the test process, so that tests can inspect its result, the observer and
// the errors it throws, next to the folder and the server rows.
class ImportRun : public ImportFixture {
  protected:
    // Runs one import for company 12, whose folders the base fixture names. Errors pass through to
    // the test, and the server connection is opened here if it is closed.
    ImportResult run(const config::GroupFlags& groups, Product product = Product::Tovali) {
        ImportOptions options;
        options.programFolder = programFolder;
        options.companySuffix = "12";
        options.product = product;
        options.groups = groups;
        options.today = kToday;
        // The run log must name this same number in its "Connection: 2" line.
        options.connection = 2;
        // Made anew for each run, so two runs in one test share just the folders, the server
        // connection and the observer.
        localsql::Connection AdsConnection1;
        return runImport(options, server(), AdsConnection1, observer);
    }

    // Every local table of a folder passes the index check.
    void expectIndexesConsistent(const fs::path& folder) {
        for (const data::LocalTable& local : data::localTables()) {
            // Some tests build folders without certain tables, and those are passed over. An index
            // file missing beside a table that is there still counts as a fault, because
            // indexFaults reports its open error.
            if (!fs::exists(folder / (local.tableName + ".dbf"))) continue;
            EXPECT_EQ(indexFaults(folder, local.tableName), std::vector<std::string>{})
                << local.tableName;
        }
    }

    // Counts blank marks alone. A row marked 'A' is not included here, though the accounting
    // summary does count it as waiting.
    long long waitingEverywhere() {
        long long total = 0;
        for (const data::ServerTable& t : data::serverTables())
            total += serverCount("select count(*) from " + t.name + " where st_sinc = ' '");
        return total;
    }

    // Inserts one accounting entry with a fixed date and value, since the tests vary just the
    // code, the accounts and the mark. The default state, a blank, is the mark of a row waiting to
    // be imported.
    void entry(const std::string& code, const std::string& credit, const std::string& creditName,
               const std::string& debit, const std::string& debitName,
               const std::string& state = " ") {
        insertServer("CTLANCAM", {{"CODIGO_LC", code},
                                  {"DATA_LC", "10/02/2014"},
                                  {"CREDITO_LC", credit},
                                  {"DESC_CRED", creditName},
                                  {"DEBITO_LC", debit},
                                  {"DESC_DEB", debitName},
                                  {"VALOR_LC", "100.00"},
                                  {"ST_SINC", state}});
    }

    // Labels, panels and messages pile up over the runs of one test, so a test that loops over
    // cases and checks them must put a new observer here first.
    WatchingObserver observer;
};

// Puts at least one row in each of the 18 server tables, so that each import step has work to do
// and the lists below can be compared exactly.
TEST_F(ImportRun, EveryGroupInItsOrderWithItsStatusTexts) {
    createCompanyFolder(tovali);
    // NAT and USUARIO are set because the import must treat them specially: the first moves to
    // another field and the second is overwritten.
    insertServer("CLIENTES", {{"CODIGO_CLI", "00001"}, {"NAT", "Juridica"}, {"USUARIO", "ANA"}});
    insertServer("FORNECED", {{"CODIGO_FOR", "00001"}});
    entry("000501", "1.1.01", "Caixa", "2.1.01", "Fornecedores");
    // Neither the code 000900 nor the branch "7" may reach the local table as it stands; the field
    // checks below expect 000001 and 001.
    insertServer("SIRBMOV", {{"CODIGO_RB", "000900"}, {"FILIAL", "7"}, {"NUMERO_DOC", "R1"}});
    insertServer("SIPGMOV", {{"CODIGO_PG", "000900"}, {"NUMERO_PGD", "P1"}});
    insertServer("COBRANCA", {{"CODCLI_DUP", "1"}, {"NUM_DUP", "D1"}});
    insertServer("COB2", {{"CODCLI_DUP", "1"}, {"NUM_DUP", "D2"}});
    insertServer("SIBOLETO", {{"NUM_BOLETO", "B1"}});
    // The higher number goes in first, so a counter that took the last row read would give 000080
    // instead of 000120.
    insertServer("SINFENT2", {{"CODIGO_NF", "000120"}});
    insertServer("SINFENT2", {{"CODIGO_NF", "000080"}});
    insertServer("SIPRONFE", {{"CODIGO_NF", "000120"}, {"CODIGO_NFP", "1"}, {"CODIGO_LB", "1"}});
    // Three invoices separate the possible rules for the counter. 300 is the highest number but
    // has the earlier date; 290 and 280 share the latest date, and the higher of those two is the
    // one expected.
    insertServer("SINF", {{"CODIGO_NF", "000300"}, {"DATA_NF", "01/03/2014"}});
    insertServer("SINF", {{"CODIGO_NF", "000290"}, {"DATA_NF", "02/03/2014"}});
    insertServer("SINF", {{"CODIGO_NF", "000280"}, {"DATA_NF", "02/03/2014"}});
    insertServer("SIPRONFS", {{"CODIGO_LB", "1"}, {"CODIGO_NF", "000300"}, {"CODIGO_NFP", "1"}});
    insertServer("SINFEREG", {{"CODIGO_LB", "1"}, {"CODIGO_NF", "000300"}, {"SERIE_NF", "1"}});
    insertServer("ITEM", {{"CODITEM", "I1"}});
    insertServer("SIGRUPO", {{"CODIGO_GRU", "G1"}});
    insertServer("SIGRUEMP", {{"CODIGO_EMP", "E1"}});
    insertServer("TIPOMOV", {{"CODIGO_TM", "T1"}});
    insertServer("SIBAN01", {{"CODIGO_LB", "1"}, {"HISTORICO", "Tarifa"}, {"DATA", "03/03/2014"}});

    const ImportResult result = run(allGroups());

    // Compares the whole list, so a missing, repeated or misplaced status text fails. There are 18
    // texts, one for each server table.
    EXPECT_EQ(observer.labels,
              (std::vector<std::string>{
                  "Aguarde. Importando Cadastro de Clientes...",
                  "Aguarde. Importando Cadastro de Fornecedores...",
                  "Aguarde. Importando Lançamentos Contábeis...",
                  "Aguarde. Importando Contas a Receber...",
                  "Aguarde. Importando Contas a Pagar...",
                  "Aguarde. Importando Cobranças (COBRANÇA)...",
                  "Aguarde. Importando Cobranças (COB2)...",
                  "Aguarde. Importando Cobranças (SIBOLETO)...",
                  "Aguarde. Importando Notas Fiscais de Entrada...",
                  "Aguarde. Importando Produtos das Notas Fiscais de Entrada...",
                  "Aguarde. Importando Notas Fiscais de Saida...",
                  "Aguarde. Importando Produtos das Notas Fiscais de Saída...",
                  "Aguarde. Importando Informações das Notas Fiscais Eletrônica...",
                  "Aguarde. Importando Cadastro de Produtos...",
                  "Aguarde. Importando Cadastro Grupo de Produtos...",
                  "Aguarde. Importando Grupo de Empresas...",
                  "Aguarde. Importando Cadastro Tipo Movimento...",
                  "Aguarde. Importando Lançamentos Bancários ...",
              }));
    // Written as "server>local". This list has 19 entries against 18 status texts, because SIBAN01
    // is copied in two passes under a single text.
    std::vector<std::string> order;
    for (const TableImport& t : result.tables) order.push_back(t.serverTable + ">" + t.localTable);
    EXPECT_EQ(order,
              (std::vector<std::string>{
                  "CLIENTES>CLIENTES", "FORNECED>FORNECED", "CTLANCAM>CTLANCAM", "SIRBMOV>SIRBMOV",
                  "SIPGMOV>SIPGMOV", "COBRANCA>COBRANCA", "COB2>COB2", "SIBOLETO>SIBOLETO",
                  "SINFENT2>SINFENT2", "SIPRONFE>SIPRONFE", "SINF>SINF", "SIPRONFS>SIPRONFS",
                  "SINFEREG>SINFEREG", "ITEM>ITEM", "SIGRUPO>SIGRUPO", "SIGRUEMP>SIGRUEMP",
                  "TIPOMOV>TIPOMOV", "SIBAN01>SIBAN02", "SIBAN01>SIBAN13"}));
    EXPECT_EQ(waitingEverywhere(), 0);
    EXPECT_TRUE(result.DadosEncontrados);
    // Exactly one closing message is expected; an extra one fails as well.
    EXPECT_EQ(observer.messages, std::vector<std::string>{kImportSuccessMessage});
    EXPECT_EQ(observer.panels, (std::vector<std::string>{kWaitingPanel, kSyncedPanel}));

    // The field rules, end to end.
    const LocalRecord customer = localRecords(tovali, "CLIENTES").at(0);
    // The server's NAT value goes to the local field NATURAL, and the local field that is itself
    // called NAT stays empty.
    EXPECT_EQ(customer.at("NATURAL"), "Juridica");
    EXPECT_EQ(customer.at("NAT"), "");
    // The server's user name, ANA, is replaced by the import's own stamp with the run date.
    EXPECT_EQ(customer.at("USUARIO"), "SINC050314");
    const LocalRecord receivable = localRecords(tovali, "SIRBMOV").at(0);
    // The local table was empty, so numbering starts at 000001 whatever code the server row had.
    EXPECT_EQ(receivable.at("CODIGO_RB"), "000001");
    EXPECT_EQ(receivable.at("FILIAL"), "001");
    EXPECT_EQ(localColumn(tovali, "SIBAN02", "HISTORICO"), std::vector<std::string>{"Tarifa"});
    EXPECT_EQ(localColumn(tovali, "SIBAN13", "HISTORICO"), std::vector<std::string>{"Tarifa"});
    // The server row carried CODIGO_LB "1"; the local field must stay blank.
    EXPECT_EQ(localColumn(tovali, "SIPRONFS", "CODIGO_LB"), std::vector<std::string>{""});

    // The invoice counters.
    EXPECT_EQ(localColumn(tovali, "SICHAVES", "U_NFENT"), std::vector<std::string>{"000120"});
    const LocalRecord numeronf = localRecords(tovali, "NUMERONF").at(0);
    // NUMERONF holds the number without leading zeros, unlike U_NFENT above, and the date kept
    // beside it must belong to that same invoice.
    EXPECT_EQ(numeronf.at("ULT_NF"), "290");
    EXPECT_EQ(numeronf.at("DT_ULT_NF"), "02/03/2014");

    expectIndexesConsistent(tovali);
    EXPECT_FALSE(fs::exists(tovali / kJournalFileName));

    const std::string log = readText(programFolder / kImportLogName);
    // The three numbers are rows waiting, copied and marked.
    EXPECT_NE(log.find("CLIENTES -> CLIENTES: 1 aguardando, 1 copiado(s), 1 marcado(s)"),
              std::string::npos)
        << log;
    // The first bank pass marks nothing: the same rows must still be waiting when the SIBAN13 pass
    // reads them.
    EXPECT_NE(log.find("SIBAN01 -> SIBAN02: 1 aguardando, 1 copiado(s), 0 marcado(s)"),
              std::string::npos)
        << log;
    // The single entry uses two accounts, 1.1.01 and 2.1.01, and neither is in the chart yet.
    EXPECT_NE(log.find("CTCONTAS: 2 conta(s)"), std::string::npos) << log;
    // What the run worked on, under its heading.
    EXPECT_NE(log.find("\r\n  Connection: 2\r\n  Server database: " +
                       server().params().value("Database") +
                       "\r\n  Destination company's folder: " + tovali.string() + "\r\n"),
              std::string::npos)
        << log;
    // The log is written in a single-byte character set, hence the escapes. The literal is split
    // after \xED because a hex escape swallows each hex digit that follows it, and the "da" of the
    // next part begins with two.
    EXPECT_NE(log.find("Importa\xE7\xE3o conclu\xED"
                       "da com sucesso!"),
              std::string::npos)
        << log;
}

TEST_F(ImportRun, AccountingSummaryCountsWhatWaitsAndWhatCameDown) {
    createCompanyFolder(tovali);
    for (int i = 1; i <= 12; ++i) {
        // Builds a six-digit code: 1 gives "0000" + "0" + "1", and 12 gives "0000" + "12".
        const std::string code = "0000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        // Two entries hold a mark that is not blank: counted as waiting, never downloaded.
        entry(code, "1.1", "Caixa", "2.1", "Banco", i > 10 ? "A" : " ");
    }
    const ImportResult result = run(groupsOf({Group::AccountingEntries}));
    // Of the 12 entries counted as waiting, the 10 with a blank mark come down; the two marked 'A'
    // make up the last line, 12 - 10 = 2.
    EXPECT_EQ(result.arquivo, (std::vector<std::string>{
                                  kImportSummaryHeading,
                                  " ",
                                  "LANÇAMENTOS CONTÁBEIS: ",
                                  "",
                                  "Total de Registros a serem importados: 12",
                                  "",
                                  "Total de Registros importados: 10",
                                  "",
                                  "Total de Registros NÃO importados: 2",
                              }));
    // Renumbered locally; the server's numbers kept beside.
    const auto local = localRecords(tovali, "CTLANCAM");
    // Stops the test here on a wrong count, as front() and back() below need records to look at.
    ASSERT_EQ(local.size(), 10u);
    EXPECT_EQ(local.front().at("CODIGO_LC"), "000001");
    EXPECT_EQ(local.front().at("DOCUM_LC"), "000001");
    EXPECT_EQ(local.back().at("CODIGO_LC"), "000010");
    expectIndexesConsistent(tovali);
}

// With nothing waiting the summary has no "a serem importados" line, but the two closing totals
// still appear, both as 0.
TEST_F(ImportRun, NothingWaitingGivesTheZeroLinesToo) {
    createCompanyFolder(tovali);
    const ImportResult result = run(groupsOf({Group::AccountingEntries}));
    EXPECT_EQ(result.arquivo,
              (std::vector<std::string>{kImportSummaryHeading, " ", "LANÇAMENTOS CONTÁBEIS: ", "",
                                        "Total de Registros importados: 0", "",
                                        "Total de Registros NÃO importados: 0"}));
    EXPECT_EQ(observer.messages, std::vector<std::string>{kImportNoDataMessage});
    // Panel 2 keeps the waiting text until a key or Close clears it.
    EXPECT_EQ(observer.panels, std::vector<std::string>{kWaitingPanel});
}

// Each case gives a starting chart, some entries and the chart expected afterwards. A new account
// takes its nature from the side it was found on, C for credit and D for debit, and the next free
// reduced code.
TEST_F(ImportRun, ChartOfAccountsGainsTheAccountsTheEntriesUse) {
    struct Account {
        std::string code, description, nature;
        std::string reduced;
    };
    struct Entry {
        std::string credit, creditName, debit, debitName, state;
    };
    struct Case {
        const char* name;
        std::vector<Account> existing;
        std::vector<Entry> entries;
        std::vector<Account> expected;  // the chart after the run, in record order
    };
    // The fourth case shows the two passes. The credit pass adds accounts 1 and 2 with reduced
    // codes 1 and 2; the debit pass then finds 2 already there and adds just 3, with code 3.
    // Working entry by entry would have added account 2 as a debit account called "Dois". In the
    // third case the credit pass likewise leaves nothing for the debit pass to add, so the
    // description comes from the credit side.
    const Case cases[] = {
        {"new credit and debit accounts in an empty chart",
         {},
         {{"3.1", "Receita", "4.1", "Despesa", " "}},
         {{"3.1", "Receita", "C", "1"}, {"4.1", "Despesa", "D", "2"}}},
        {"numbered after the highest reduced code",
         {{"1.1", "Caixa", "D", "7"}},
         {{"2.1", "Banco", "1.1", "Caixa", " "}},
         {{"1.1", "Caixa", "D", "7"}, {"2.1", "Banco", "C", "8"}}},
        {"equal new accounts give one credit account",
         {},
         {{"5.5", "Conta", "5.5", "Conta debito", " "}},
         {{"5.5", "Conta", "C", "1"}}},
        {"credit pass first, whatever the order of the entries",
         {},
         {{"1", "Um", "2", "Dois", " "}, {"2", "Dois credito", "3", "Tres", " "}},
         {{"1", "Um", "C", "1"}, {"2", "Dois credito", "C", "2"}, {"3", "Tres", "D", "3"}}},
        {"an entry not blank still brings its accounts; a received one does not",
         {},
         {{"6.1", "Seis", "", "", "A"}, {"7.1", "Sete", "", "", "S"}},
         {{"6.1", "Seis", "C", "1"}}},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old folder has to go first, because createCompanyFolder copies with copy_file, which
        // throws when the target exists.
        fs::remove_all(tovali);
        createCompanyFolder(tovali);
        // Entries left by the previous case would bring their own accounts into this chart, even
        // when they are marked as received.
        server::Query::execute(server(), "delete from CTLANCAM");
        // Appended with the catalogue's index files attached, so the indexes are already
        // consistent when the import adds to them.
        for (const Account& a : c.existing)
            appendLocal(tovali, "CTCONTAS",
                        {{"CODIGO_CT", a.code},
                         {"DESC_CT", a.description},
                         {"NATUR_CT", a.nature},
                         {"TIPO_CT", "A"},
                         {"CODREDU_CT", a.reduced}});
        for (const Entry& e : c.entries) {
            // Keeps counting through the cases, so no entry code is used twice.
            ++serial;
            entry("E" + std::to_string(serial), e.credit, e.creditName, e.debit, e.debitName,
                  e.state);
        }
        run(groupsOf({Group::AccountingEntries}));
        const auto chart = localRecords(tovali, "CTCONTAS");
        // The loop below indexes both lists by the same i, so their sizes must agree before it
        // starts.
        ASSERT_EQ(chart.size(), c.expected.size());
        // The server hands the entries over in no set order (a row deleted before may leave
        // its place to a later one), so the accounts are compared by code, and the reduced
        // codes in the order the records were added.
        auto byCode = chart;
        // A sorted copy, since chart itself must stay in record order for the checks of the
        // reduced codes.
        std::ranges::sort(byCode, {}, [](const auto& r) { return r.at("CODIGO_CT"); });
        auto expectedByCode = c.expected;
        std::ranges::sort(expectedByCode, {}, &Account::code);
        for (std::size_t i = 0; i < chart.size(); ++i) {
            EXPECT_EQ(byCode[i].at("CODIGO_CT"), expectedByCode[i].code) << i;
            EXPECT_EQ(byCode[i].at("DESC_CT"), expectedByCode[i].description) << i;
            EXPECT_EQ(byCode[i].at("NATUR_CT"), expectedByCode[i].nature) << i;
            // These two lines compare in record order. That holds even if the server swaps the
            // entries of the fourth case: accounts 1 and 2 may trade places, but the codes still
            // run 1, 2, 3 and the natures C, C, D.
            EXPECT_EQ(chart[i].at("CODREDU_CT"), c.expected[i].reduced) << i;
            EXPECT_EQ(chart[i].at("NATUR_CT"), c.expected[i].nature) << i;
            // Records past the existing ones were added by the run, and just those carry the
            // import's stamp.
            if (i >= c.existing.size()) {
                EXPECT_EQ(chart[i].at("TIPO_CT"), "A") << i;
                EXPECT_EQ(chart[i].at("USUARIO"), "SINC050314") << i;
            }
        }
        EXPECT_TRUE(indexFaults(tovali, "CTCONTAS").empty());
    }
}

// A missing index file ends the accounting group before it touches anything, while the groups
// before and after it still run.
TEST_F(ImportRun, MissingAccountingIndexFileSkipsOnlyTheAccountingGroup) {
    struct Case {
        const char* name;
        bool customerWaiting;
        std::vector<std::string> messages;
    };
    // The closing message depends on the other groups: with a customer waiting the success message
    // follows the reindex one, and without a customer the reindex message stands alone, not even
    // followed by the "no data" text.
    const Case cases[] = {
        {"other data imported", true, {kImportReindexMessage, kImportSuccessMessage}},
        {"nothing else: no closing message", false, {kImportReindexMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tovali);
        // The name is compared without its extension, so the file is left out whichever extension
        // the index has.
        createCompanyFolder(tovali, {"CTCODRED"});
        server::Query::execute(server(), "delete from CLIENTES");
        // The skipped group leaves its entry on the server, so the first case's row would still be
        // there in the second.
        server::Query::execute(server(), "delete from CTLANCAM");
        if (c.customerWaiting) insertServer("CLIENTES", {{"CODIGO_CLI", "00001"}});
        entry("000001", "1", "Um", "2", "Dois");
        // Clears the messages and labels collected in the previous case.
        observer = WatchingObserver{};

        const ImportResult result =
            run(groupsOf({Group::Customers, Group::AccountingEntries, Group::Receivables}));
        EXPECT_EQ(observer.messages, c.messages);
        EXPECT_TRUE(result.ProbIndices);
        EXPECT_TRUE(result.closeRequested);
        // Just the heading and the blank line: a skipped accounting group adds no section of its
        // own, not even the zero totals.
        EXPECT_EQ(result.arquivo, (std::vector<std::string>{kImportSummaryHeading, " "}));
        EXPECT_EQ(localRecords(tovali, "CTLANCAM").size(), 0u);
        // The chart of accounts is left alone too, although the waiting entry names two accounts
        // it does not have.
        EXPECT_EQ(localRecords(tovali, "CTCONTAS").size(), 0u);
        EXPECT_EQ(localRecords(tovali, "CLIENTES").size(), c.customerWaiting ? 1u : 0u);
        // The later groups still ran.
        EXPECT_EQ(observer.labels.back(), "Aguarde. Importando Contas a Receber...");
    }
}

// Here the table itself is missing rather than an index file. No MIRU folder is created in this
// test, so the search finds CTLANCAM in neither product, and the group is passed over without the
// reindex message.
TEST_F(ImportRun, AccountingTableAbsentFromBothProductsIsSkippedSilently) {
    createCompanyFolder(tovali, {"CTLANCAM"});
    entry("000001", "1", "Um", "2", "Dois");
    const ImportResult result = run(groupsOf({Group::AccountingEntries}));
    EXPECT_EQ(result.arquivo, (std::vector<std::string>{kImportSummaryHeading, " "}));
    EXPECT_FALSE(result.ProbIndices);
    // An entry is waiting on the server, but since no group imported anything the run closes as if
    // there had been no data.
    EXPECT_EQ(observer.messages, std::vector<std::string>{kImportNoDataMessage});
}

// Runs with product Mirute. Whether COB2 is attempted depends on the TOVALI folder, while its rows
// go to the MIRUTE folder, so the two can disagree.
TEST_F(ImportRun, ProductFolderAndTheBillingTablesTestedInTovali) {
    struct Case {
        const char* name;
        bool cob2InTovali;
        bool cob2InMirute;
        const char* error;       // part of the error that ends the run, or none
        std::size_t miruteCob2;  // records the MIRUTE folder's COB2 ends with
        long long cob2StillWaiting;
    };
    // With the file in TOVALI alone, the import of COB2 is attempted and ends in an error, and the
    // server row keeps its blank mark. With the file in MIRUTE alone, COB2 is never attempted, so
    // its row stays waiting without an error.
    const Case cases[] = {
        {"in both folders: imported into MIRUTE", true, true, nullptr, 1, 0},
        {"only in MIRUTE: not imported", false, true, nullptr, 0, 1},
        {"only in TOVALI: the run stops at COB2", true, false, "COB2", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tovali);
        fs::remove_all(mirute);
        createCompanyFolder(
            mirute, c.cob2InMirute ? std::set<std::string>{} : std::set<std::string>{"COB2"});
        // A bare folder: the TOVALI side holds COB2 or nothing, so no other table there can
        // influence the run.
        fs::create_directories(tovali);
        if (c.cob2InTovali) createLocalTable(tovali, "COB2");
        server::Query::execute(server(), "delete from COBRANCA");
        server::Query::execute(server(), "delete from COB2");
        insertServer("COBRANCA", {{"CODCLI_DUP", "1"}, {"NUM_DUP", "A"}});
        insertServer("COB2", {{"CODCLI_DUP", "1"}, {"NUM_DUP", "B"}});
        observer = WatchingObserver{};

        if (c.error != nullptr) {
            try {
                run(groupsOf({Group::Billing}), Product::Mirute);
                // Records the failure without leaving the test, so the folder checks below still
                // run.
                ADD_FAILURE() << "the run went on";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
        } else {
            run(groupsOf({Group::Billing}), Product::Mirute);
        }
        // COBRANCA always goes to the chosen product's folder, before COB2.
        EXPECT_EQ(localRecords(mirute, "COBRANCA").size(), 1u);
        // Reading a table means opening its file, so each folder is looked at just where the case
        // created COB2.
        if (c.cob2InMirute) {
            EXPECT_EQ(localRecords(mirute, "COB2").size(), c.miruteCob2);
        }
        // The TOVALI file serves as a test of presence; no record may be written to it.
        if (c.cob2InTovali) {
            EXPECT_EQ(localRecords(tovali, "COB2").size(), 0u);
        }
        EXPECT_EQ(serverCount("select count(*) from COB2 where st_sinc = ' '"), c.cob2StillWaiting);
        expectIndexesConsistent(mirute);
    }
}

TEST_F(ImportRun, AnAccountingFileOnlyInTheOtherProductStillNeedsTheIndexFiles) {
    // CTLANCAM.dbf is looked for in both product folders; the index files in the chosen one.
    createCompanyFolder(mirute, {"CTLANCAM", "CTCODLC", "CTDATLC", "CTINTLC"});
    // This also creates the table's index files in the TOVALI folder. They do not help, because
    // the run looks for them in the MIRUTE folder, where three were left out.
    createLocalTable(tovali, "CTLANCAM");
    entry("000001", "1", "Um", "2", "Dois");
    const ImportResult result = run(groupsOf({Group::AccountingEntries}), Product::Mirute);
    EXPECT_TRUE(result.ProbIndices);
    EXPECT_EQ(observer.messages, std::vector<std::string>{kImportReindexMessage});
}

// A trigger makes the server refuse the mark of one customer, and the run must carry on to its end
// and report that row instead of stopping.
TEST_F(ImportRun, RefusedMarksEndWithTheirOwnMessageAndSummary) {
    createCompanyFolder(tovali);
    insertServer("CLIENTES", {{"CODIGO_CLI", "00001"}});
    insertServer("CLIENTES", {{"CODIGO_CLI", "00002"}});
    // Created before the trigger, whose body refers to it by name.
    server::Query::execute(server(), "create exception E_BLOQUEADO 'cliente bloqueado'");
    // Fires on updates, so the inserts above were not affected. Setting the mark on customer 00002
    // is refused, while 00001 goes through.
    server::Query::execute(server(),
                           "create trigger T_BLOQUEADO for CLIENTES before update as begin "
                           "if (new.CODIGO_CLI = '00002') then exception E_BLOQUEADO; end");
    const ImportResult result = run(groupsOf({Group::Customers}));
    EXPECT_EQ(observer.messages, std::vector<std::string>{kImportRefusedMessage});
    // The panel never changes to the synchronised text when a mark was refused.
    EXPECT_EQ(observer.panels, std::vector<std::string>{kWaitingPanel});
    ASSERT_EQ(result.refused.size(), 1u);
    const auto& arquivo = result.arquivo;
    // Guards the back() calls below, which need a line to look at.
    ASSERT_GE(arquivo.size(), 2u);
    // insertServer gives no ID_SINC, so the server numbers the rows itself and the second customer
    // inserted has number 2. The line must also carry the server's own reason.
    EXPECT_NE(arquivo.back().find("CLIENTES ID_SINC=2"), std::string::npos)
        << arquivo.back();
    EXPECT_NE(arquivo.back().find("cliente bloqueado"), std::string::npos) << arquivo.back();
    EXPECT_NE(readText(programFolder / kImportLogName).find("ID_SINC=2"), std::string::npos);
}

// Renumbering needs the highest code already in the local table, and "12A" cannot be read as one.
// The run must stop rather than guess a number.
TEST_F(ImportRun, CodeThatIsNotANumberStopsTheRunAndIsLogged) {
    createCompanyFolder(tovali);
    appendLocal(tovali, "SIRBMOV", {{"CODIGO_RB", "12A"}});
    insertServer("SIRBMOV", {{"CODIGO_RB", "000001"}});
    try {
        run(groupsOf({Group::Receivables}));
        ADD_FAILURE() << "the run went on";
    } catch (const Error& e) {
        // The error must name both the table and the value, so that the user can find the record.
        EXPECT_NE(std::string(e.what()).find("SIRBMOV"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("12A"), std::string::npos) << e.what();
    }
    // Just the record put there by the test: the waiting row was not appended.
    EXPECT_EQ(localRecords(tovali, "SIRBMOV").size(), 1u);
    // The log must be written even though the run left through an exception.
    const std::string log = readText(programFolder / kImportLogName);
    EXPECT_NE(log.find("interrompida"), std::string::npos) << log;
    EXPECT_NE(log.find("12A"), std::string::npos) << log;
}

TEST_F(ImportRun, InvoiceCountersKeptWhileTheInvoiceTablesAreEmpty) {
    createCompanyFolder(tovali);
    {
        // The enclosing block ends this table object's life before the import works on the same
        // file.
        xbase::Table sichaves(tovali, "SICHAVES");
        sichaves.open();
        // Edits the record that open() stands on, the single one a control table is built with.
        sichaves.edit();
        sichaves.fieldByName("U_NFENT").setText("000055");
        sichaves.post();
    }
    run(groupsOf({Group::IncomingInvoices, Group::OutgoingInvoices}));
    EXPECT_EQ(localColumn(tovali, "SICHAVES", "U_NFENT"), std::vector<std::string>{"000055"});
    // Still blank, not "0": without an outgoing invoice the counter is not written at all.
    EXPECT_EQ(localColumn(tovali, "NUMERONF", "ULT_NF"), std::vector<std::string>{""});
    EXPECT_EQ(observer.messages, std::vector<std::string>{kImportNoDataMessage});
}

TEST_F(ImportRun, AnotherImportOnTheSameFolderIsRefused) {
    createCompanyFolder(tovali);
    // Holding the folder's journal stands in for an import in progress. The object lives to the
    // end of the test, so the run below meets it.
    ImportJournal held(tovali);
    try {
        run(groupsOf({Group::Customers}));
        ADD_FAILURE() << "two imports ran at once";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Another import"), std::string::npos) << e.what();
    }
}

// Another program appends receivables while the import appends the waiting ones, each program
// numbering its record above the highest code it reads under the table's append lock (as the
// accounting program does): no code is given to two records.
TEST_F(ImportRun, RenumberedCodesNeverCollideWithAnotherProgramsAppends) {
    createCompanyFolder(tovali);
    // Enough rows to keep the import appending while the other thread appends as well. They are
    // made by one server-side block, with codes 000001 to 003000, instead of 3000 separate
    // inserts.
    constexpr int kWaiting = 3000;
    server::Query::execute(server(),
                           "EXECUTE BLOCK AS DECLARE n INTEGER = 0; BEGIN WHILE (n < " +
                               std::to_string(kWaiting) +
                               ") DO BEGIN n = n + 1; INSERT INTO SIRBMOV (CODIGO_RB, ST_SINC) "
                               "VALUES (LPAD(:n, 6, '0'), ' '); END END");
    // Both are atomic because the two threads share them: importing tells the thread when to stop,
    // and theirs counts its appends.
    std::atomic<bool> importing{true};
    std::atomic<int> theirs{0};
    std::thread accountingProgram([&] {
        // The thread opens the table for itself, as a separate program would, and shares no table
        // object with the import.
        xbase::TableOptions options;
        options.indexFiles = data::findLocalTable("SIRBMOV")->indexFiles;
        xbase::Table table(tovali, "SIRBMOV", options);
        table.open();
        const int codeField = table.layout().fieldIndex("CODIGO_RB");
        // Number of records whose codes are already counted in highest, so that each append reads
        // just what was added since the last one.
        std::uint32_t seen = 0;
        long highest = 0;
        // Called for each append with the number of records already in the table. With seen at 3
        // and countBefore at 5, it reads records 4 and 5, which the import added in the meantime,
        // and then takes the next number after the highest.
        table.setAppendHook([&](xbase::Record& record, std::uint32_t countBefore) {
            for (; seen < countBefore; ++seen) {
                // Record numbers start at 1, so the first one not yet seen is seen + 1.
                const std::string code = table.readRecord(seen + 1).text(codeField);
                // std::stol throws on an empty string, so a record without a code is passed over.
                if (!code.empty()) highest = std::max(highest, std::stol(code));
            }
            std::string next = std::to_string(++highest);
            // Pads to six digits: "42" gets four zeros and becomes "000042". The size test keeps
            // the unsigned subtraction from wrapping round once a number has more than six digits.
            next.insert(0, next.size() < 6 ? 6 - next.size() : 0, '0');
            record.setText(codeField, next);
            // The record being written counts as seen, as its code is already in highest.
            ++seen;
        });
        while (importing) {
            table.insert();
            table.post();
            ++theirs;
            // Leaves the import a chance to take the append lock between two appends.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        table.close();
    });
    ImportResult result;
    // An error must not leave the test at this point: destroying a thread that has not been joined
    // ends the whole process.
    try {
        result = run(groupsOf({Group::Receivables}));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    // Must come before join(), since the thread loops until it sees this.
    importing = false;
    accountingProgram.join();

    ASSERT_EQ(result.tables.size(), 1u);
    EXPECT_EQ(result.tables[0].appended, static_cast<std::size_t>(kWaiting));
    // If the thread never got to append, the test would say nothing about collisions.
    EXPECT_GT(theirs.load(), 0);
    const std::vector<std::string> codes = localColumn(tovali, "SIRBMOV", "CODIGO_RB");
    // No append was lost: the table holds the records of both programs together.
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(kWaiting + theirs.load()));
    // Counts the uses of each code, so that a failure names the code given twice.
    std::map<std::string, int> uses;
    for (const std::string& code : codes) ++uses[code];
    for (const auto& [code, count] : uses) EXPECT_EQ(count, 1) << "code " << code;
    expectIndexesConsistent(tovali);
}

// Another workstation imports from the same server and has marked the first ten customers in
// a transaction it has not committed yet. This run must neither wait for it (a lock wait would
// take 30 s per try) nor append the rows it holds; once the other commits they are its own,
// and if it rolls back, the next run here takes them.
TEST_F(ImportRun, RowsAnotherImportIsMarkingAreLeftToIt) {
    // The first run is the same in both cases; what the second run must bring depends on how the
    // other transaction ends.
    for (const bool otherCommits : {true, false}) {
        SCOPED_TRACE(otherCommits ? "the other run commits" : "the other run rolls back");
        fs::remove_all(tovali);
        createCompanyFolder(tovali);
        server::Query::execute(server(), "delete from CLIENTES");
        for (int i = 1; i <= 30; ++i) {
            // Room for five digits and the closing zero byte.
            char code[6];
            std::snprintf(code, sizeof code, "%05d", i);
            insertServer("CLIENTES", {{"CODIGO_CLI", code}});
        }
        server::Connection other(embeddedParams(databaseFile));
        other.open();
        // Held by pointer so that it can be destroyed before its connection is closed.
        auto marking = std::make_unique<server::Transaction>(other);
        // The update holds the ten rows until the transaction ends. The count makes sure they
        // really are held before the import starts.
        ASSERT_EQ(server::executeInTransaction(
                      other, *marking,
                      "update CLIENTES set ST_SINC = 'S' where CODIGO_CLI <= '00010'", {},
                      "marking as another workstation"),
                  10u);

        const auto started = std::chrono::steady_clock::now();
        const ImportResult first = run(groupsOf({Group::Customers}));
        // The limit lies below the 30 s of a single lock wait, so even one such wait fails the
        // test. A steady clock is not moved by changes to the system time.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25))
            << "the run waited for the other workstation's rows";
        // Customers 00011 to 00030, the 20 rows the other transaction does not hold.
        std::vector<std::string> expected;
        for (int i = 11; i <= 30; ++i) {
            char code[6];
            std::snprintf(code, sizeof code, "%05d", i);
            expected.push_back(code);
        }
        std::vector<std::string> codes = localColumn(tovali, "CLIENTES", "CODIGO_CLI");
        std::ranges::sort(codes);
        EXPECT_EQ(codes, expected);
        // Each of the ten held rows is reported as refused, not silently left out.
        ASSERT_EQ(first.refused.size(), 10u);
        EXPECT_NE(first.refused[0].message.find("another run is taking this row"),
                  std::string::npos)
            << first.refused[0].message;
        ASSERT_EQ(first.tables.size(), 1u);
        EXPECT_EQ(first.tables[0].marked, 20u);

        // After a commit the ten rows are marked as received, so the second run finds nothing and
        // expected stays as it is. After a rollback their marks are blank again and the second run
        // must append them.
        if (otherCommits) {
            marking->commit();
        } else {
            marking->rollback();
            // Counts down because each code goes to the front: 00010 first and 00001 last leaves
            // the list in ascending order.
            for (int i = 10; i >= 1; --i) {
                char code[6];
                std::snprintf(code, sizeof code, "%05d", i);
                expected.insert(expected.begin(), code);
            }
        }
        // The transaction object goes before the connection it belongs to is closed.
        marking.reset();
        other.close();
        const ImportResult second = run(groupsOf({Group::Customers}));
        EXPECT_TRUE(second.refused.empty());
        codes = localColumn(tovali, "CLIENTES", "CODIGO_CLI");
        std::ranges::sort(codes);
        // In both cases this also shows that the 20 customers of the first run were not appended a
        // second time.
        EXPECT_EQ(codes, expected);
        // Holds either way: the first ten rows were marked by the other transaction's commit or by
        // the second run here.
        EXPECT_EQ(serverCount("select count(*) from CLIENTES where ST_SINC <> 'S'"), 0);
        // An empty journal file may remain; one with content would mean that something is still
        // unsettled.
        EXPECT_FALSE(fs::exists(tovali / kJournalFileName) &&
                     fs::file_size(tovali / kJournalFileName) > 0);
        expectIndexesConsistent(tovali);
    }
}

}  // namespace
}  // namespace zelvo::sync
