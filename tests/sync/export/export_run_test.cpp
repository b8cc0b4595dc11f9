// The export run end to end, in process: real DBF/CDX files built through the table engine in a
// temporary data folder, an embedded Firebird database made from the server schema.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "common/cp1252.h"
#include "common/error.h"
#include "export_support.h"
#include "server/query.h"
#include "sync/export/export_texts.h"
#include "sync/export/exportacao.h"
#include "sync/export/receipts.h"

namespace zelvo::sync {
namespace {

using config::Group;
using namespace testing;

// Start and end of the period a request gets when a test names none. Accounting entries dated
// 15/03/2013, as several tests write them, fall inside it, so those tests need no dates of their
// own.
const Date kDay{2013, 3, 15};

// What one test case works with. The order of the members matters: the connection takes its
// parameters from the world's database, so the world has to be built first, and on destruction the
// connection goes before the world whose files it uses. Tests with several cases build a new Scene
// for each, so no rows or states carry over from one case to the next.
struct Scene {
    ExportWorld world;
    server::Connection server{embeddedParams(world.database())};
    RecordingObserver observer;

    Scene() { server.open(); }

    // Sets only the listed groups to true; the others keep the default of ExportRequest. With no
    // dates given, the period is the single day kDay.
    ExportRequest request(std::initializer_list<Group> groups, Date start = kDay,
                          Date end = kDay) const {
        ExportRequest r;
        r.programFolder = world.program();
        r.activeConnection = 1;
        for (Group g : groups) r.groups[g] = true;
        r.dataIni = start;
        r.dataFim = end;
        // Kept short because a LockHolder holds its lock until it is destroyed, after the run has
        // returned: waiting longer would only slow the tests that expect the run to give up. A
        // test in which the lock is let go during the run has to raise this value.
        r.lockWait = std::chrono::milliseconds(200);
        return r;
    }

    // Hands back the finished run, so that a test can read its counters, refused rows and summary
    // lines. Being a pointer, it can be declared outside the block that holds a lock and filled
    // inside it. Tests that need another observer, a changed request or an expected exception
    // build their ExportRun themselves.
    std::unique_ptr<ExportRun> run(std::initializer_list<Group> groups, Date start = kDay,
                                   Date end = kDay) {
        auto exportRun = std::make_unique<ExportRun>(server, observer);
        exportRun->run(request(groups, start, end));
        return exportRun;
    }

    std::string serverRows(const std::string& sql) { return rows(server, sql); }
    // Gives the local states in record order, separated by commas. A blank state leaves nothing
    // between the commas, so three blank records read ",," and one blank record reads "", the same
    // as a table without records.
    std::string states(const std::string& table) {
        return joined(column(world.data(), table, "ST_SINC"));
    }
    // Joins the faults found in a table's index into one text and expects it to be empty, so a
    // failure prints the faults themselves and the table's name. Marking rewrites ST_SINC in
    // place, and this shows that the index still agrees with the records afterwards.
    void expectIndexesConsistent(std::initializer_list<const char*> tables) {
        for (const char* table : tables) {
            EXPECT_EQ(joined(indexFaults(world.data(), table), "\n"), "") << table;
        }
    }
    void execute(const std::string& sql) { server::Query::execute(server, sql); }
};

// Builds one customer for each state, numbered by position: the third state gives code 00003 and
// name "Cliente 3". Code and record number therefore agree in a table made from this list, which
// the tests on refusals and receipts rely on.
std::vector<Row> customers(std::initializer_list<const char*> states) {
    std::vector<Row> rows;
    int n = 0;
    for (const char* state : states) {
        char code[16];
        std::snprintf(code, sizeof code, "%05d", ++n);
        rows.push_back({{"CODIGO_CLI", code},
                        {"NOME_CLI", "Cliente " + std::to_string(n)},
                        {"ST_SINC", state}});
    }
    return rows;
}

// Blank and "T" are sent in both cases and end as "S"; "S" and "A" are left as they are and do not
// reach the server. Only the other letter depends on the box: with it checked "X" stays local,
// without it customer 00005 goes as well. The server's own ST_SINC column stays empty for the rows
// sent.
TEST(ExportRun, LocalStatesAgainstTheAccountingBox) {
    struct Case {
        bool contabil;
        std::string localAfter;
        std::string onServer;
    };
    // Blank, "T", "S", "A" and another letter; the box decides the upload filter.
    const std::vector<Case> cases = {
        {true, "S,S,S,A,X", "00001|\n00002|\n"},
        {false, "S,S,S,A,S", "00001|\n00002|\n00005|\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contabil ? "accounting box checked" : "accounting box unchecked");
        Scene s;
        createTable(s.world.data(), "CLIENTES", customers({"", "T", "S", "A", "X"}));
        // No CTLANCAM is created here, so asking for the accounting group adds no rows of its own.
        // It changes only the filter on the customers and whether the summary is shown.
        auto exportRun = c.contabil ? s.run({Group::Customers, Group::AccountingEntries})
                                    : s.run({Group::Customers});
        EXPECT_EQ(s.states("CLIENTES"), c.localAfter);
        EXPECT_EQ(s.serverRows("select CODIGO_CLI, ST_SINC from CLIENTES order by 1"), c.onServer);
        EXPECT_EQ(s.observer.messages, std::vector<std::string>{kExportSuccessMessage});
        EXPECT_EQ(s.observer.statusPanel, kSyncedPanel);
        EXPECT_TRUE(exportRun->HouveExportacao);
        // The summary shows only with the accounting box; here it holds its title alone.
        EXPECT_EQ(exportRun->showSummary(), c.contabil);
        EXPECT_EQ(exportRun->arquivo, (std::vector<std::string>{exportSummaryHeading(), " "}));
        s.expectIndexesConsistent({"CLIENTES"});
    }
}

// Reads the local states at each progress step. The server is left alone meanwhile: a batch
// may be on its way to it from the run's own thread.
class WatchingObserver : public RecordingObserver {
  public:
    explicit WatchingObserver(fs::path folder) : folder_(std::move(folder)) {}
    // Calls the base first so that the usual recording still happens, then reads the state column
    // from the local file at that moment. An entry such as "6:SSSTTTT" says that at position 6 the
    // first three records were already marked as sent and the other four still waited.
    void setProgressPosition(int position) override {
        RecordingObserver::setProgressPosition(position);
        seen.push_back(std::to_string(position) + ":" +
                       joined(column(folder_, "CLIENTES", "ST_SINC"), ""));
    }
    std::vector<std::string> seen;

  private:
    fs::path folder_;
};

// A batch goes after the third and sixth record and at the end; its records read "S" only after
// the commit that takes it, while the next batch goes. On the embedded engine the batches are
// held and committed together every so many rows and at the end. The position runs past the
// maximum, as it always did.
TEST(ExportRun, SevenRecordsGoInBatchesOfThree) {
    // With 1, each batch reaches the limit by itself: commits of 3, 3 and 1 rows. With 4, the
    // first batch of 3 is held and the second brings the total to 6, which is committed; the
    // seventh row goes at the end. With 0, nothing is committed before the end, so all seven share
    // one transaction. The states follow the commits, which is why the case with 4 still shows
    // only "T" at position 6.
    struct Case {
        std::size_t rowsPerCommit;
        std::vector<std::string> seen;  // position: the records' states
        std::string transactions;       // rows by the transaction that wrote them
    } const cases[] = {
        {0, {"0:TTTTTTT", "3:TTTTTTT", "6:TTTTTTT", "9:TTTTTTT"}, "7\n"},
        {1, {"0:TTTTTTT", "3:TTTTTTT", "6:SSSTTTT", "9:SSSSSST"}, "3\n3\n1\n"},
        {4, {"0:TTTTTTT", "3:TTTTTTT", "6:TTTTTTT", "9:SSSSSST"}, "6\n1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rows per commit " + std::to_string(c.rowsPerCommit));
        Scene s;
        createTable(s.world.data(), "CLIENTES", customers({"", "", "", "", "", "", ""}));
        WatchingObserver observer(s.world.data());
        // Built by hand because Scene::run would use the scene's own observer and leave
        // rowsPerCommit at its default.
        ExportRun exportRun(s.server, observer);
        ExportRequest request = s.request({Group::Customers});
        request.rowsPerCommit = c.rowsPerCommit;
        exportRun.run(request);
        // The maximum is the number of records, while the position moves on by three for each
        // batch, even for the last one, which holds a single record. Hence 0, 3, 6, 9 against a
        // maximum of 7.
        EXPECT_EQ(observer.progressMaximum, 7);
        EXPECT_EQ(observer.seen, c.seen);
        // The last batch is marked after the last progress step, so the final states have to be
        // read here; the observer saw the seventh record only as "T".
        EXPECT_EQ(joined(column(s.world.data(), "CLIENTES", "ST_SINC"), ""), "SSSSSSS");
        // The rows one transaction wrote share their record version.
        EXPECT_EQ(rows(s.server,
                       "select count(*) from CLIENTES group by RDB$RECORD_VERSION "
                       "order by min(CODIGO_CLI)"),
                  c.transactions);
        EXPECT_EQ(observer.label, "Aguarde. Exportando Cadastro de Clientes...");
        EXPECT_EQ(exportRun.TotalExportados, 7);
        s.expectIndexesConsistent({"CLIENTES"});
    }
}

// The four "case" columns are needed because a null and an empty text both print as nothing
// between the bars. They show that DATA, NATUREZA and TIPO_REG are null while CD_INTEGRA is an
// empty text.
TEST(ExportRun, FieldsTravelByNameWithTheSpecialNamesEmptied) {
    Scene s;
    // The local CODIGO_LB is set high on purpose: the server row gets 000002, so the local code is
    // neither sent nor used as the start of the numbering. The byte F3 is an accented o in code
    // page 1252 and must arrive unchanged. The hex escape ends there only because the next letter,
    // s, is no hex digit.
    createTable(s.world.data(), "SIBAN01",
                {{{"CODIGO_LB", "999999"},
                  {"DATA", ""},
                  {"HISTORICO", "Dep\xF3sito inicial"},
                  {"VALOR", "10.50"},
                  {"NATURAL", "D"},
                  {"CD_INTEGRA", "ABC"},
                  {"TIPO_REG", "7"},
                  {"ST_SINC", ""}}});
    s.run({Group::BankMovements});
    // CODIGO_LB numbered; empty date null; text in its own bytes; CD_INTEGRA and ST_SINC empty,
    // TIPO_REG null; NATURAL goes nowhere (the server has NATUREZA, not NATURAL).
    EXPECT_EQ(s.serverRows("select CODIGO_LB, DATA, HISTORICO, VALOR, NATUREZA, CD_INTEGRA, "
                           "TIPO_REG, ST_SINC, case when DATA is null then 1 else 0 end, "
                           "case when NATUREZA is null then 1 else 0 end, "
                           "case when TIPO_REG is null then 1 else 0 end, "
                           "case when CD_INTEGRA is null then 1 else 0 end from SIBAN01"),
              "000002||Dep\xF3sito inicial|10.50|||||1|1|1|0\n");
    EXPECT_EQ(s.states("SIBAN01"), "S");
}

// New rows are numbered upwards from the highest code on the server, and the local CODIGO_LB plays
// no part. With 000123 there, the two new rows get 000124 and 000125. With no rows at all the
// first number is 000002, not 000001.
TEST(ExportRun, NumberingStartsFromTheServersHighestCode) {
    struct Case {
        Group group;
        const char* table;
        std::string existing;  // a row already on the server, if any
        std::string numbered;  // CODIGO_LB of the two new rows
    };
    // For SINFEREG the existing row carries 000900 as CODIGO_LB and 000050 as CODIGO_NF, so the
    // expected 000051 can only come from the invoice code. The new rows' own invoice codes, 000060
    // and 000061, do not move the numbering either.
    const std::vector<Case> cases = {
        {Group::BankMovements, "SIBAN01", "", "000002,000003"},
        {Group::BankMovements, "SIBAN01", "insert into SIBAN01 (CODIGO_LB) values ('000123')",
         "000124,000125"},
        // SINFEREG takes the highest invoice code, not the highest CODIGO_LB.
        {Group::OutgoingInvoices, "SINFEREG",
         "insert into SINFEREG (CODIGO_LB, CODIGO_NF, SERIE_NF) values ('000900', '000050', "
         "'1')",
         "000051,000052"},
        {Group::OutgoingInvoices, "SIPRONFS",
         "insert into SIPRONFS (CODIGO_LB, CODIGO_NF, CODIGO_NFP) values ('000007', '000001', "
         "'1')",
         "000008,000009"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.existing);
        Scene s;
        if (!c.existing.empty()) s.execute(c.existing);
        const fs::path data = s.world.data();
        // The group's tables are created without rows first, and the rows under test are appended
        // to one of them below. That is why the later branches call appendRows where the bank case
        // calls createTable.
        if (c.group == Group::OutgoingInvoices) {
            for (const char* t :
                 {"SINF", "SIPRONFS", "SINFEREG", "ITEM", "TIPOMOV", "SIGRUEMP", "SIGRUPO"}) {
                createTable(data, t);
            }
        }
        const std::string table = c.table;
        if (table == "SIBAN01") {
            createTable(data, table,
                        {{{"CODIGO_LB", "1"}, {"HISTORICO", "a"}},
                         {{"CODIGO_LB", "2"}, {"HISTORICO", "b"}}});
        } else if (table == "SINFEREG") {
            // Both rows carry the same local CODIGO_LB, so two different codes on the server show
            // that each row got a number of its own.
            appendRows(data, table,
                       {{{"CODIGO_LB", "1"}, {"CODIGO_NF", "000060"}, {"SERIE_NF", "1"}},
                        {{"CODIGO_LB", "1"}, {"CODIGO_NF", "000061"}, {"SERIE_NF", "1"}}});
        } else {
            appendRows(data, table,
                       {{{"CODIGO_LB", "1"}, {"CODIGO_NF", "000002"}, {"CODIGO_NFP", "1"}},
                        {{"CODIGO_LB", "1"}, {"CODIGO_NF", "000002"}, {"CODIGO_NFP", "2"}}});
        }
        s.run({c.group});
        // The rows sent carry an empty ST_SINC, while the row inserted by hand names no ST_SINC.
        // The condition therefore leaves out the existing row and returns only the two new codes.
        std::string numbered =
            s.serverRows("select CODIGO_LB from " + table + " where ST_SINC = '' order by 1");
        // Each row ends in a line break, so after the replacement the text has a comma after the
        // last code too. The expected value gets the same trailing comma.
        std::replace(numbered.begin(), numbered.end(), '\n', ',');
        EXPECT_EQ(numbered, c.numbered + ",");
        EXPECT_EQ(s.states(table), "S,S");
        s.expectIndexesConsistent({c.table});
    }
}

// Five entries are in the file; the first, second and fourth are sent and the other two keep their
// blank state. The totals count only the entries chosen for the run, so they read 3, 3 and 0, and
// the two left behind do not appear as not exported. Entry 000002 goes although one of its
// descriptions is empty.
TEST(ExportRun, AccountingEntriesOfThePeriodWithDescriptionsAndTheThreeTotals) {
    Scene s;
    createAccounts(s.world.data());
    createTable(s.world.data(), "CTLANCAM", accountingEntries());
    auto exportRun = s.run({Group::AccountingEntries}, Date{2013, 3, 1}, Date{2013, 3, 31});
    EXPECT_EQ(s.states("CTLANCAM"), "S,S,,S,");
    EXPECT_EQ(s.serverRows("select CODIGO_LC, DESC_DEB, DESC_CRED, VALOR_LC, TIPO_REG, "
                           "CD_INTEGRA, ST_SINC from CTLANCAM order by 1"),
              "000001|Caixa|Fornecedores|100.25|||\n"
              "000002||Fornecedores|50.00|||\n"
              "000004|Caixa|Fornecedores|1.00|||\n");
    EXPECT_EQ(exportRun->arquivo,
              (std::vector<std::string>{
                  exportSummaryHeading(), " ", "", "Total de Registros a serem Exportados: 3", " ",
                  "Total de Registros Exportados: 3", "", "Total de Registros NÃO Exportados: 0"}));
    EXPECT_TRUE(exportRun->showSummary());
    EXPECT_EQ(s.observer.messages, std::vector<std::string>{kExportSuccessMessage});
    s.expectIndexesConsistent({"CTLANCAM"});
}

// The descriptions are looked up by the entry's code: the first entry of that code whose account
// the chart holds gives them, which need not be the entry itself. Whether the run asks for each
// entry's descriptions or reads them all at once (when a good part of the table goes), the rows
// are the same.
TEST(ExportRun, DescriptionsAreTheSameWhetherLookedUpPerEntryOrReadAtOnce) {
    // The two cases differ only in how much of the table is pending: four entries of five in the
    // first, four of 45 in the second. The expected server rows are written once for both, so any
    // difference between the two ways of reading descriptions would show.
    struct Case {
        const char* what;
        int alreadySent;  // entries sent by earlier runs, after the pending ones
    };
    const std::vector<Case> cases = {{"most of the table goes", 0},
                                     {"a small part of the table goes", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        createTable(s.world.data(), "CTCONTAS",
                    {{{"CODIGO_CT", "1.1"}, {"DESC_CT", "Caixa"}},
                     {{"CODIGO_CT", "2.1"}, {"DESC_CT", "Fornecedores"}},
                     // A second account of a code already in the chart: the first one counts.
                     {{"CODIGO_CT", "1.1"}, {"DESC_CT", "Caixa repetida"}}});
        auto entry = [](const char* code, const char* debit, const char* credit,
                        const char* state) {
            return Row{{"CODIGO_LC", code},    {"DATA_LC", "15/03/2013"}, {"DEBITO_LC", debit},
                       {"CREDITO_LC", credit}, {"VALOR_LC", "1.00"},      {"ST_SINC", state}};
        };
        // Entry 000003 is the one that tells the two rules apart. Looked up by its own accounts,
        // 9.9 and 2.1, it would get an empty debit text and "Fornecedores". Looked up by its code
        // it takes those of the earlier entry, 2.1 and 1.1, and gets "Fornecedores" and "Caixa".
        // Entry 000002 shows that one missing account does not empty the other side's description.
        std::vector<Row> entries = {
            entry("000001", "1.1", "2.1", ""),
            // Debit account missing from the chart.
            entry("000002", "9.9", "2.1", ""),
            // Sent earlier, with the code of the next one: it comes first, so its accounts
            // give the next one's descriptions.
            entry("000003", "2.1", "1.1", "S"),
            entry("000003", "9.9", "2.1", ""),
            // Both accounts missing.
            entry("000004", "8.8", "9.9", ""),
        };
        // The codes run from 800000 upwards, so they cannot coincide with those of the entries
        // above and change their descriptions. Being appended after them, they also leave the
        // first five record numbers as they are.
        for (int n = 0; n < c.alreadySent; ++n) {
            char code[16];
            std::snprintf(code, sizeof code, "8%05d", n);
            entries.push_back(entry(code, "1.1", "2.1", "S"));
        }
        createTable(s.world.data(), "CTLANCAM", entries);
        s.run({Group::AccountingEntries});
        EXPECT_EQ(s.serverRows("select CODIGO_LC, DEBITO_LC, CREDITO_LC, DESC_DEB, DESC_CRED "
                               "from CTLANCAM order by 1"),
                  "000001|1.1|2.1|Caixa|Fornecedores\n"
                  "000002|9.9|2.1||Fornecedores\n"
                  "000003|9.9|2.1|Fornecedores|Caixa\n"
                  "000004|8.8|9.9||\n");
        // Five states and four commas make nine characters. Only these are compared, because the
        // rest of the text depends on how many already sent entries the case added.
        EXPECT_EQ(s.states("CTLANCAM").substr(0, 9), "S,S,S,S,S");
        EXPECT_EQ(s.observer.messages, std::vector<std::string>{kExportSuccessMessage});
    }
}

// One faulty entry holds back the whole accounting group, including the good entries beside it,
// but not the other groups. With a customer pending the run still ends with the success message;
// with nothing else to send it ends with no message at all, not even the one for no data.
TEST(ExportRun, SingleSidedEntriesAreListedAndHoldBackOnlyTheAccounting) {
    struct Case {
        const char* what;
        Row entry;             // the faulty entry, "T" from an earlier run
        bool otherGroup;       // customers pending as well
        std::string messages;  // end messages, joined
    };
    // An entry counts as single-sided when an account is empty and also when it starts with a
    // point. Both entries already stand at "T", which shows that the check covers entries marked
    // by an earlier run as well as blank ones.
    const std::vector<Case> cases = {
        {"empty credit account, customers pending",
         {{"CODIGO_LC", "000009"},
          {"DATA_LC", "15/03/2013"},
          {"DEBITO_LC", "1.1"},
          {"ST_SINC", "T"}},
         true,
         kExportSuccessMessage},
        {"account starting with a point, nothing else pending",
         {{"CODIGO_LC", "000009"},
          {"DATA_LC", "15/03/2013"},
          {"DEBITO_LC", ".1"},
          {"CREDITO_LC", "2.1"},
          {"ST_SINC", "T"}},
         false,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        createAccounts(s.world.data());
        std::vector<Row> entries = accountingEntries();
        // Added to a set of good entries, so that the zero rows expected in CTLANCAM show those
        // being held back too, not just this one.
        entries.push_back(c.entry);
        createTable(s.world.data(), "CTLANCAM", entries);
        createTable(s.world.data(), "CLIENTES",
                    c.otherGroup ? customers({""}) : std::vector<Row>{});
        auto exportRun = s.run({Group::Customers, Group::AccountingEntries}, Date{2013, 3, 1},
                               Date{2013, 3, 31});
        EXPECT_TRUE(exportRun->PartidaUnica);
        EXPECT_EQ(s.serverRows("select count(*) from CTLANCAM"), "0\n");
        // The summary names the faulty entry by its code. The totals of a normal accounting run do
        // not appear, since no entry was sent.
        EXPECT_EQ(exportRun->arquivo,
                  (std::vector<std::string>{exportSummaryHeading(), " ", kSingleSidedEntriesLine,
                                            "", "Lançamento...: 000009"}));
        EXPECT_EQ(joined(s.observer.messages), c.messages);
        EXPECT_EQ(s.serverRows("select count(*) from CLIENTES"), c.otherGroup ? "1\n" : "0\n");
        s.expectIndexesConsistent({"CTLANCAM", "CLIENTES"});
    }
}

// COBRANCA is present in every case and COB2 and SIBOLETO only where listed; a missing one is
// passed over and the others still go. In the last two cases COBRANCA has a pending row as well,
// but its group is not asked for, so nothing is uploaded.
TEST(ExportRun, OptionalFilesDecideWhichTablesTakePart) {
    struct Case {
        std::vector<const char*> present;  // besides COBRANCA
        Group group;
        std::string uploaded;  // server tables that got a row
    };
    const std::vector<Case> cases = {
        {{"COB2", "SIBOLETO"}, Group::Billing, "COBRANCA,COB2,SIBOLETO"},
        {{"COB2"}, Group::Billing, "COBRANCA,COB2"},
        {{"SIBOLETO"}, Group::Billing, "COBRANCA,SIBOLETO"},
        {{}, Group::Billing, "COBRANCA"},
        // No CTLANCAM.dbf or SIBAN01.dbf: the group is skipped without a word.
        {{}, Group::AccountingEntries, ""},
        {{}, Group::BankMovements, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(std::vector<std::string>(c.present.begin(), c.present.end())));
        Scene s;
        createTable(s.world.data(), "COBRANCA",
                    {{{"CODCLI_DUP", "1"}, {"NUM_DUP", "D1"}, {"VALOR_DUP", "3.50"}}});
        for (const char* table : c.present) {
            if (std::string(table) == "SIBOLETO") {
                createTable(s.world.data(), table, {{{"NUM_BOLETO", "B1"}, {"NUM_DUP", "D1"}}});
            } else {
                createTable(s.world.data(), table, {{{"CODCLI_DUP", "1"}, {"NUM_DUP", "D1"}}});
            }
        }
        auto exportRun = s.run({c.group});
        std::vector<std::string> uploaded;
        // The server has all three tables whatever the local folder holds, so each can be counted.
        // One local row was written per table, so a count of 1 means the table took part and 0
        // that it did not.
        for (const char* table : {"COBRANCA", "COB2", "SIBOLETO"}) {
            if (s.serverRows(std::string("select count(*) from ") + table) == "1\n") {
                uploaded.push_back(table);
            }
        }
        EXPECT_EQ(joined(uploaded), c.uploaded);
        // A requested group without its file ends in the message for no data, the same as a group
        // with nothing pending.
        EXPECT_EQ(joined(s.observer.messages),
                  c.uploaded.empty() ? kExportNoDataMessage : kExportSuccessMessage);
    }
}

// A second process holds a record lock on the first record, as the accounting program does while
// a user edits it, or the table's header (append) lock, as it does while it appends. With
// FirstRecordSentMeanwhile it sets the record's state to "S" and posts it a second later.
class LockHolder {
  public:
    // FirstRecord and Header keep their lock until the holder is destroyed.
    // FirstRecordSentMeanwhile lets go of the record by posting it, while the run under test may
    // still be waiting.
    enum class What { FirstRecord, Header, FirstRecordSentMeanwhile };
    // Returns only once the other process has its lock, so a run started on the next line is
    // certain to meet it. The options are looked up for this folder and table, so that the child
    // opens the table the way the test support does.
    LockHolder(const fs::path& folder, const std::string& table, What what = What::FirstRecord) {
        // Two pipes tie the processes together: over "ready" the child sends one byte when it
        // holds the lock, and over "done" the parent sends one byte when the lock may go.
        int ready[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0) throw std::runtime_error("pipe");
        // The child is a copy of the whole test process, with its open server connection and test
        // state. It must leave through _exit on every path, exceptions included; returning or
        // throwing out of this branch would run the remaining tests and the destructors a second
        // time.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            try {
                xbase::Table t(folder, table, optionsFor(folder, table));
                t.open();
                // Declared outside the branch so that the lock outlives it and lasts until the
                // child leaves the try block. Inside the braces of the "if" it would be released
                // before the parent was even told.
                xbase::HeldLock header;
                if (what == What::Header) {
                    header = t.lockAppends();
                } else {
                    // A table just opened stands on its first record, so this is the one that gets
                    // locked. Without a post the edit stays pending and the lock stays with it.
                    t.edit();
                }
                char c = 1;
                if (::write(ready[1], &c, 1) != 1) ::_exit(2);
                // The byte has gone out before this point, so the parent starts its run while the
                // record is still locked. The new state is written only by the post a second
                // later, which also ends the edit.
                if (what == What::FirstRecordSentMeanwhile) {
                    t.fieldByName("ST_SINC").setText("S");
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    t.post();
                }
                // Waits here with the lock held until the destructor writes its byte. A return of
                // 0, when the parent has gone, also ends the wait, which works because the child
                // closed its own copy of the writing end.
                if (::read(done[0], &c, 1) < 0) ::_exit(3);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        done_ = done[1];
        char c = 0;
        // If the child fails before it has the lock, this read sees the end of the pipe and
        // returns 0 instead of 1. That depends on the parent having closed its own writing end
        // above; with it open, the read would wait for ever.
        if (::read(ready[0], &c, 1) != 1) throw std::runtime_error("the lock holder failed");
        ::close(ready[0]);
    }
    // Tells the child to let go and waits for it to end. When the destructor returns, the lock is
    // gone and the process is collected, so checks placed after the holder's block read the tables
    // undisturbed.
    ~LockHolder() {
        char c = 1;
        (void)!::write(done_, &c, 1);
        ::close(done_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

  private:
    pid_t pid_ = -1;
    int done_ = -1;
};

TEST(ExportRun, ARecordLockedByAnotherProgramStopsTheWholeUpload) {
    Scene s;
    createTable(s.world.data(), "CLIENTES", customers({"", "", ""}));
    createTable(s.world.data(), "FORNECED", {{{"CODIGO_FOR", "00001"}}});
    // Declared outside the block because the holder must be gone before the tables are read, while
    // the run's results are still needed then.
    std::unique_ptr<ExportRun> exportRun;
    {
        LockHolder holder(s.world.data(), "CLIENTES");
        exportRun = s.run({Group::Customers, Group::Suppliers, Group::AccountingEntries});
    }
    // The run waits 200 milliseconds for the lock and gives up. The message about the locked file
    // comes first, then the one for no data, since the upload had nothing to send. The supplier
    // was pending and unlocked, yet it stays unsent as well.
    EXPECT_TRUE(exportRun->ExportacaoInterrompida);
    EXPECT_EQ(s.observer.messages,
              (std::vector<std::string>{
                  "Exportação não realizada. Outro usuário está alterando o arquivo CLIENTES",
                  kExportNoDataMessage}));
    EXPECT_EQ(s.serverRows("select count(*) from CLIENTES"), "0\n");
    EXPECT_EQ(s.serverRows("select count(*) from FORNECED"), "0\n");
    // Nothing after the locked record was marked, and the later groups were left alone.
    EXPECT_EQ(s.states("CLIENTES"), ",,");
    EXPECT_EQ(s.states("FORNECED"), "");
    EXPECT_EQ(exportRun->arquivo, (std::vector<std::string>{exportSummaryHeading(), " "}));
    s.expectIndexesConsistent({"CLIENTES", "FORNECED"});
}

// A record that another program marks while the run waits for its lock is left as that program
// wrote it: the state is read again under the lock, so it is neither marked "T" nor sent.
TEST(ExportRun, ARecordMarkedByAnotherProgramWhileLockedIsNotSentAgain) {
    Scene s;
    createTable(s.world.data(), "CLIENTES", customers({"", "", ""}));
    ExportRun exportRun(s.server, s.observer);
    ExportRequest request = s.request({Group::Customers});
    // Must be longer than the second for which the holder keeps the record. With the scene's 200
    // milliseconds the run would give up and report the lock, and the state would not be read
    // again.
    request.lockWait = std::chrono::seconds(10);
    {
        LockHolder holder(s.world.data(), "CLIENTES", LockHolder::What::FirstRecordSentMeanwhile);
        exportRun.run(request);
    }
    EXPECT_FALSE(exportRun.ExportacaoInterrompida);
    // Only the second and third records were sent. The first reads "S" locally because the other
    // program wrote it, so the table shows three sent records while the server holds two rows.
    EXPECT_EQ(s.serverRows("select count(*) from CLIENTES"), "2\n");
    EXPECT_EQ(s.states("CLIENTES"), "S,S,S");
    EXPECT_EQ(exportRun.TotalExportados, 2);
    s.expectIndexesConsistent({"CLIENTES"});
}

// When a change of state moves no index entry, the run holds the table's header and index locks
// across runs of marks; while another program holds them, the marks go one by one instead and
// the run ends the same.
TEST(ExportRun, MarksGoOneByOneWhileAnotherProgramHoldsTheHeaderLock) {
    // The same export runs twice, without and with the header lock held elsewhere, and every
    // expectation below is the same for both. Unlike a locked record, a locked header does not
    // interrupt the run.
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "header locked by another program" : "nobody else");
        Scene s;
        std::vector<Row> pending;
        for (int n = 1; n <= 7; ++n) {
            char code[16];
            std::snprintf(code, sizeof code, "%05d", n);
            pending.push_back({{"CODIGO_CLI", code}, {"NOME_CLI", "Cliente"}});
        }
        createTable(s.world.data(), "CLIENTES", pending);
        // Only a tag on the code: the state is in no key.
        const fs::path cdx = s.world.data() / (firstIndexFile("CLIENTES") + ".cdx");
        // Removes the index file that came with the table, so that the one created below, with a
        // single tag on CODIGO_CLI, takes its place. A tag that used ST_SINC would have entries to
        // move at each mark, and the run would not take the path under test.
        fs::remove(cdx);
        {
            xbase::Table t(s.world.data(), "CLIENTES");
            t.open();
            // The new file is built from the table's own field list, and the tag is filled by
            // scanning the records already there. The table must therefore hold its seven rows
            // before this point.
            auto file = xbase::IndexFile::create(xbase::createDiskFile(cdx), t.fields());
            file->createTag({"PRIMEIRO", "CODIGO_CLI", ""}, t.recordScan());
        }
        std::unique_ptr<ExportRun> exportRun;
        {
            // The holder exists only in the second case, and optional lets both share one block.
            // At the block's closing brace the lock is released, before the states and the index
            // are read.
            std::optional<LockHolder> holder;
            if (held) holder.emplace(s.world.data(), "CLIENTES", LockHolder::What::Header);
            exportRun = s.run({Group::Customers});
        }
        EXPECT_FALSE(exportRun->ExportacaoInterrompida);
        EXPECT_EQ(s.serverRows("select count(*) from CLIENTES"), "7\n");
        EXPECT_EQ(s.states("CLIENTES"), "S,S,S,S,S,S,S");
        EXPECT_EQ(s.observer.messages, std::vector<std::string>{kExportSuccessMessage});
        s.expectIndexesConsistent({"CLIENTES"});
    }
}

// One pending record in every table of every group.
void createEveryGroup(const fs::path& data) {
    // The rows carry little more than their key fields and name no ST_SINC, which leaves them
    // blank and so pending. One row per table lets the tests expect a single state and a count of
    // 1 or 0 everywhere.
    createTable(data, "CLIENTES", {{{"CODIGO_CLI", "00001"}}});
    createTable(data, "FORNECED", {{{"CODIGO_FOR", "00001"}}});
    createTable(data, "SIRBMOV", {{{"CODIGO_RB", "000001"}}});
    createTable(data, "SIPGMOV", {{{"CODIGO_PG", "000001"}}});
    createAccounts(data);
    // Needs a date within the default period and both accounts filled. Without the date it would
    // not be chosen, and with one account empty the whole accounting group would be held back.
    createTable(data, "CTLANCAM",
                {{{"CODIGO_LC", "000001"},
                  {"DATA_LC", "15/03/2013"},
                  {"DEBITO_LC", "1.1"},
                  {"CREDITO_LC", "2.1"}}});
    createTable(data, "COBRANCA", {{{"CODCLI_DUP", "1"}, {"NUM_DUP", "D1"}}});
    createTable(data, "COB2", {{{"CODCLI_DUP", "1"}, {"NUM_DUP", "D1"}}});
    createTable(data, "SIBOLETO", {{{"NUM_BOLETO", "B1"}}});
    createTable(data, "SINFENT2", {{{"CODIGO_NF", "000001"}}});
    createTable(data, "SIPRONFE",
                {{{"CODIGO_NF", "000001"}, {"CODIGO_NFP", "1"}, {"CODIGO_LB", "000001"}}});
    createTable(data, "SINF", {{{"CODIGO_NF", "000001"}}});
    createTable(data, "SIPRONFS", {{{"CODIGO_NF", "000001"}, {"CODIGO_NFP", "1"}}});
    createTable(data, "SINFEREG", {{{"CODIGO_NF", "000001"}, {"SERIE_NF", "1"}}});
    createTable(data, "TIPOMOV", {{{"CODIGO_TM", "0001"}}});
    createTable(data, "ITEM", {{{"CODITEM", "1"}}});
    createTable(data, "SIGRUPO", {{{"CODIGO_GRU", "1"}}});
    createTable(data, "SIGRUEMP", {{{"CODIGO_EMP", "1"}}});
    createTable(data, "SIBAN01", {{{"HISTORICO", "h"}}});
}

// The tables that createEveryGroup fills with a pending row, for checks that loop over them. The
// order has no meaning here; the upload order is spelled out in the test that checks it. A table
// added there has to be added here, or its states and rows go unchecked.
const std::vector<const char*> kEveryTable = {
    "CLIENTES", "FORNECED", "SIRBMOV",  "SIPGMOV",  "CTLANCAM", "COBRANCA",
    "COB2",     "SIBOLETO", "SINFENT2", "SIPRONFE", "SINF",     "SIPRONFS",
    "SINFEREG", "TIPOMOV",  "ITEM",     "SIGRUPO",  "SIGRUEMP", "SIBAN01"};

// A named initializer_list because Scene::request and Scene::run take that type. Its array lives
// as long as the variable, so it can be passed again and again.
const std::initializer_list<Group> kEveryGroup = {
    Group::Customers,        Group::Suppliers,         Group::Receivables,
    Group::Payables,         Group::AccountingEntries, Group::Billing,
    Group::IncomingInvoices, Group::OutgoingInvoices,  Group::BankMovements};

class LabelObserver : public RecordingObserver {
  public:
    void setLabel(const std::string& text) override {
        RecordingObserver::setLabel(text);
        labels.push_back(text);
    }
    std::vector<std::string> labels;
};

// The label set before each table's upload serves as the trace of the order. It differs from the
// order of marking: CTLANCAM is uploaded third, before SIRBMOV and SIPGMOV, but marked after them.
TEST(ExportRun, EveryGroupUploadsItsTablesInTheFixedOrder) {
    Scene s;
    createEveryGroup(s.world.data());
    LabelObserver observer;
    ExportRun exportRun(s.server, observer);
    exportRun.run(s.request(kEveryGroup));
    std::vector<std::string> expected;
    for (const char* table : {"CLIENTES", "FORNECED", "CTLANCAM", "SIRBMOV", "SIPGMOV", "COBRANCA",
                              "COB2", "SIBOLETO", "SINFENT2", "SIPRONFE", "SINF", "SIPRONFS",
                              "SINFEREG", "TIPOMOV", "ITEM", "SIGRUPO", "SIGRUEMP", "SIBAN01"}) {
        expected.push_back(uploadLabel(table));
    }
    // Compares the whole list, so a table uploaded twice, left out or moved makes the test fail.
    EXPECT_EQ(observer.labels, expected);
    for (const char* table : kEveryTable) {
        EXPECT_EQ(s.states(table), "S") << table;
        EXPECT_EQ(s.serverRows(std::string("select count(*) from ") + table), "1\n") << table;
    }
    EXPECT_EQ(observer.messages, std::vector<std::string>{kExportSuccessMessage});
    for (const char* table : kEveryTable) {
        EXPECT_EQ(joined(indexFaults(s.world.data(), table), "\n"), "") << table;
    }
}

TEST(ExportRun, MarkingStopsAtTheLockedTableAndLeavesTheLaterOnesAlone) {
    Scene s;
    createEveryGroup(s.world.data());
    {
        // Locks a table in the middle of the marking order, so that there are tables both before
        // and after it to look at.
        LockHolder holder(s.world.data(), "SIPGMOV");
        s.run(kEveryGroup);
    }
    // Marking goes customers, suppliers, receivables, payables, accounting entries, billing,
    // incoming invoices, outgoing invoices, bank, registers: the lock on payables stops it there.
    for (const char* table : kEveryTable) {
        const std::string name = table;
        // The three tables marked before the lock keep their "T"; the run does not take the marks
        // back. Nothing reaches the server even for them, because all marking comes before the
        // first upload. A later run picks such records up again, since "T" counts as pending.
        const bool marked = name == "CLIENTES" || name == "FORNECED" || name == "SIRBMOV";
        EXPECT_EQ(s.states(table), marked ? "T" : "") << table;
        EXPECT_EQ(s.serverRows("select count(*) from " + name), "0\n") << table;
    }
    EXPECT_EQ(s.observer.messages,
              (std::vector<std::string>{
                  "Exportação não realizada. Outro usuário está alterando o arquivo SIPGMOV",
                  kExportNoDataMessage}));
}

TEST(ExportRun, RowsTheServerRefusesStayPendingAndAreReportedEachWithItsOwnReason) {
    Scene s;
    // Rules of the server's own refuse customers 00002 and 00005 of seven, each for a reason of
    // its own: every refusal must reach its own record, not the next one left unmarked.
    s.execute("alter table CLIENTES add constraint CK_CLIENTES_2 check (CODIGO_CLI <> '00002')");
    // With batches of three, customer 00002 falls in the middle of the first batch and 00005 in
    // the middle of the second. Each refusal thus has accepted neighbours on both sides, which
    // must still end as "S".
    s.execute("alter table CLIENTES add constraint CK_CLIENTES_5 check (CODIGO_CLI <> '00005')");
    createTable(s.world.data(), "CLIENTES", customers({"", "", "", "", "", "", ""}));
    auto exportRun = s.run({Group::Customers});
    EXPECT_EQ(s.states("CLIENTES"), "S,T,S,S,T,S,S");
    EXPECT_EQ(s.serverRows("select CODIGO_CLI from CLIENTES order by 1"),
              "00001\n00003\n00004\n00006\n00007\n");
    // An assertion rather than an expectation, because the loop below indexes two entries and
    // would read past the end if fewer were there.
    ASSERT_EQ(exportRun->refused().size(), 2u);
    // The constraint's name is expected in the server's message, so a reason attached to the wrong
    // record is noticed even when the number of refusals is right.
    const struct {
        std::uint32_t recno;
        const char* key;
        const char* rule;
    } expected[] = {{2, "CODIGO_CLI=00002", "CK_CLIENTES_2"},
                    {5, "CODIGO_CLI=00005", "CK_CLIENTES_5"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const RefusedRow& refused = exportRun->refused()[i];
        SCOPED_TRACE(expected[i].recno);
        EXPECT_EQ(refused.recno, expected[i].recno);
        EXPECT_EQ(refused.key, expected[i].key);
        EXPECT_NE(refused.message.find(expected[i].rule), std::string::npos) << refused.message;
    }
    // Five of the seven rows went, yet a single refusal is enough to replace the success message.
    // The summary is shown as well, although the accounting box is not checked.
    EXPECT_EQ(s.observer.messages, std::vector<std::string>{kExportRefusedMessage});
    EXPECT_TRUE(exportRun->showSummary());
    const std::string summary = joined(exportRun->arquivo, "\n");
    EXPECT_NE(summary.find("CLIENTES registro 2 (CODIGO_CLI=00002): "), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("CLIENTES registro 5 (CODIGO_CLI=00005): "), std::string::npos)
        << summary;
    // The log is written in code page 1252, while the texts in this test are UTF-8, so it is
    // converted before searching.
    const std::string log = cp1252ToUtf8(readText(s.world.program() / "DadosExp.txt"));
    EXPECT_NE(log.find("CLIENTES - registros copiados: 5, recusados: 2"), std::string::npos) << log;

    // The next run sends them again, and only them.
    s.execute("alter table CLIENTES drop constraint CK_CLIENTES_2");
    // With both rules gone, the two records still at "T" can go. The count per customer afterwards
    // is 1 throughout, so the five sent by the first run were not sent again.
    s.execute("alter table CLIENTES drop constraint CK_CLIENTES_5");
    RecordingObserver again;
    ExportRun second(s.server, again);
    second.run(s.request({Group::Customers}));
    EXPECT_EQ(s.states("CLIENTES"), "S,S,S,S,S,S,S");
    EXPECT_EQ(s.serverRows("select CODIGO_CLI, count(*) from CLIENTES group by 1 order by 1"),
              "00001|1\n00002|1\n00003|1\n00004|1\n00005|1\n00006|1\n00007|1\n");
    s.expectIndexesConsistent({"CLIENTES"});
}

// Here the value itself does not fit: 55 characters for a column of 50. The result is the same as
// for a refusal by a server rule: the record stays at "T", is listed with its record number, and
// the next record goes on as usual.
TEST(ExportRun, AValueTheServerRowCannotHoldKeepsOnlyItsRecordPending) {
    Scene s;
    std::vector<Row> rows = customers({"", ""});
    rows[0]["NOME_CLI"] = std::string(55, 'x');  // the server's column holds 50
    createTable(s.world.data(), "CLIENTES", rows);
    auto exportRun = s.run({Group::Customers});
    EXPECT_EQ(s.states("CLIENTES"), "T,S");
    ASSERT_EQ(exportRun->refused().size(), 1u);
    EXPECT_EQ(exportRun->refused()[0].recno, 1u);
    EXPECT_EQ(s.observer.messages, std::vector<std::string>{kExportRefusedMessage});
}

TEST(ExportRun, APeriodStartingAfterItsEndIsRefusedBeforeAnythingIsMarked) {
    Scene s;
    createTable(s.world.data(), "CLIENTES", customers({""}));
    ExportRun exportRun(s.server, s.observer);
    try {
        exportRun.run(s.request({Group::Customers}, Date{2013, 3, 2}, Date{2013, 3, 1}));
        // Reached only if the run returned without an exception. The message caught below has to
        // contain the start date, written day first, so that the user sees which period was meant.
        FAIL() << "the period was taken";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("02/03/2013"), std::string::npos);
    }
    // The blank state, the missing messages and the untouched status panel together show that the
    // check comes before any visible step of the run.
    EXPECT_EQ(s.states("CLIENTES"), "");
    EXPECT_TRUE(s.observer.messages.empty());
    EXPECT_EQ(s.observer.statusPanel, "");
}

TEST(ExportRun, LeftoverReceiptsMarkWhatTheServerAlreadyHolds) {
    Scene s;
    createTable(s.world.data(), "CLIENTES", customers({"T", "T", "T"}));
    // A stopped run had delivered records 1, 2 and 3 (rows and receipts committed) and died
    // before marking them; record 2 changed since its row went, so its receipt no longer
    // matches: it is marked "A", changed since sent, neither sent again nor lost.
    const std::string origin = receiptOrigin(fs::absolute(s.world.data()).string());
    // Taken from the records as they stand now, already marked "T", since that is the form the run
    // compares with. The vector counts from 0 and records from 1, so record 3 is found at index 2.
    std::vector<std::string> fingerprints;
    {
        xbase::Table t(s.world.data(), "CLIENTES");
        t.open();
        for (; !t.eof(); t.next()) fingerprints.push_back(recordFingerprint(t.current()));
    }
    s.execute("insert into CLIENTES (CODIGO_CLI, NOME_CLI) values ('00001', 'Cliente 1')");
    s.execute("insert into CLIENTES (CODIGO_CLI, NOME_CLI) values ('00002', 'Cliente dois')");
    s.execute("insert into CLIENTES (CODIGO_CLI, NOME_CLI) values ('00003', 'Cliente 3')");
    // The stopped run's batch left one receipt row for the three records.
    const std::vector<server::Value> params = {
        origin, std::string("CLIENTES"), std::int64_t{1}, std::int64_t{3},
        "3:" + fingerprints[2] + " 1:" + fingerprints[0] + " 2:0000000000000000"};
    // One receipt row covers a batch: the lowest and highest record number, and a text of
    // "record:fingerprint" pairs separated by spaces. The pairs are given as 3, 1, 2, so the run
    // cannot depend on their being sorted.
    server::Query::execute(s.server,
                           "insert into ZELVO_RECEIPT (ORIGIN, TABLE_NAME, FIRST_RECNO, "
                           "LAST_RECNO, RECEIPTS) values (?, ?, ?, ?, ?)",
                           params);

    auto exportRun = s.run({Group::Customers});
    // Records 1 and 3 match their receipts and count as recovered. Record 2 does not, so it gives
    // the single note and no second row on the server.
    EXPECT_EQ(exportRun->recovered(), 2);
    ASSERT_EQ(exportRun->receiptNotes().size(), 1u);
    EXPECT_NE(exportRun->receiptNotes()[0].find("CLIENTES registro 2"), std::string::npos);
    // Each customer is on the server once.
    EXPECT_EQ(s.serverRows("select CODIGO_CLI, count(*) from CLIENTES group by 1 order by 1"),
              "00001|1\n00002|1\n00003|1\n");
    EXPECT_EQ(s.states("CLIENTES"), "S,A,S");
    // Receipts serve only until the local records are marked. Once all three have their final
    // state the row is deleted, the one for the changed record included.
    EXPECT_EQ(s.serverRows("select count(*) from ZELVO_RECEIPT"), "0\n");
    EXPECT_TRUE(exportRun->showSummary());
    s.expectIndexesConsistent({"CLIENTES"});
}

TEST(ExportRun, AppendsItsRecordToTheRunLog) {
    Scene s;
    // Text already in the log, so that the check below can tell appending from overwriting.
    writeText(s.world.program() / "DadosExp.txt", "registro anterior\r\n");
    createTable(s.world.data(), "SIRBMOV",
                {{{"CODIGO_RB", "000001"}, {"VALOR", "10.25"}},
                 {{"CODIGO_RB", "000002"}, {"VALOR", "4.75"}}});
    s.run({Group::Receivables});
    const std::string log = cp1252ToUtf8(readText(s.world.program() / "DadosExp.txt"));
    // A search from position 0 that must also return 0 is a test for the beginning of the text:
    // the old line comes first and the new record follows it directly.
    EXPECT_EQ(log.rfind("registro anterior\r\nExportação iniciada em ", 0), 0u) << log;
    // What the run worked on, under its heading.
    EXPECT_NE(log.find("\r\n  Connection: 1\r\n  Server database: " + s.world.database().string() +
                       "\r\n  Origin company's folder: " + s.world.data().string() +
                       "\r\n  Accounting period: " + formatDate(kDay) + " - " + formatDate(kDay) +
                       "\r\nSIRBMOV - "),
              std::string::npos)
        << log;
    // The sum is 10.25 + 4.75 = 15.00, written with a decimal comma. After the table's line come
    // the summary's heading, its line with one space and the final message, so the log repeats
    // what the user was shown.
    EXPECT_NE(log.find("\r\nSIRBMOV - registros copiados: 2, recusados: 0, alterados durante o "
                       "envio: 0, soma dos valores: 15,00\r\n" +
                       exportSummaryHeading() + "\r\n \r\nExportação concluída com sucesso!\r\n"),
              std::string::npos)
        << log;
}

TEST(ExportRun, TheReceiptsTableIsCreatedWhenTheDatabaseLacksIt) {
    Scene s;
    s.execute("drop table ZELVO_RECEIPT");
    createTable(s.world.data(), "FORNECED", {{{"CODIGO_FOR", "00001"}}});
    s.run({Group::Suppliers});
    // The query would fail if the table had not been created again. The count of 0 adds that the
    // receipts written during the run were removed once the supplier was marked.
    EXPECT_EQ(s.serverRows("select count(*) from ZELVO_RECEIPT"), "0\n");
    EXPECT_EQ(s.serverRows("select CODIGO_FOR from FORNECED"), "00001\n");
    EXPECT_EQ(s.states("FORNECED"), "S");
}

namespace {

// The earlier layout holds one row per record, with RECNO and FINGERPRINT, where the current one
// holds one row per batch with its receipts in a single text column, RECEIPTS.
const char kOldReceiptTable[] =
    "create table ZELVO_RECEIPT (ORIGIN varchar(250) not null, TABLE_NAME varchar(31) not "
    "null, RECNO integer not null, FINGERPRINT char(16) not null, constraint PK_ZELVO_RECEIPT "
    "primary key (ORIGIN, TABLE_NAME, RECNO))";

}  // namespace

TEST(ExportRun, AnEmptyReceiptsTableOfTheEarlierLayoutIsReplaced) {
    Scene s;
    s.execute("drop table ZELVO_RECEIPT");
    s.execute(kOldReceiptTable);
    createTable(s.world.data(), "FORNECED", {{{"CODIGO_FOR", "00001"}}, {{"CODIGO_FOR", "00002"}}});
    s.run({Group::Suppliers});
    EXPECT_EQ(s.serverRows("select count(*) from ZELVO_RECEIPT"), "0\n");
    // RECEIPTS exists only in the current layout, so finding it in Firebird's system table proves
    // the replacement; an empty table alone would not. Firebird stores unquoted names in capitals,
    // so the names compared here must be in capitals too.
    EXPECT_EQ(s.serverRows("select count(*) from RDB$RELATION_FIELDS where "
                           "RDB$RELATION_NAME = 'ZELVO_RECEIPT' and RDB$FIELD_NAME = 'RECEIPTS'"),
              "1\n");
    EXPECT_EQ(s.serverRows("select CODIGO_FOR from FORNECED order by 1"), "00001\n00002\n");
    EXPECT_EQ(s.states("FORNECED"), "S,S");
}

// The receipt belongs to another origin than this test's folder, and still the run refuses:
// replacing the table would lose the record of what that other run had delivered. Whether the old
// table is replaced or refused depends on its having rows, not on whose they are.
TEST(ExportRun, AnEarlierLayoutReceiptsTableHoldingReceiptsIsRefusedBeforeAnythingMoves) {
    Scene s;
    s.execute("drop table ZELVO_RECEIPT");
    s.execute(kOldReceiptTable);
    s.execute(
        "insert into ZELVO_RECEIPT values ('elsewhere:/dados', 'FORNECED', 1, "
        "'0123456789abcdef')");
    createTable(s.world.data(), "FORNECED", {{{"CODIGO_FOR", "00001"}}});
    ExportRun exportRun(s.server, s.observer);
    try {
        exportRun.run(s.request({Group::Suppliers}));
        FAIL() << "the export ran over an unfinished run's receipts";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("earlier version"), std::string::npos)
            << error.what();
    }
    // The unfinished run's receipt is kept and nothing was sent or marked.
    EXPECT_EQ(s.serverRows("select TABLE_NAME, RECNO from ZELVO_RECEIPT"), "FORNECED|1\n");
    EXPECT_EQ(s.serverRows("select count(*) from FORNECED"), "0\n");
    EXPECT_EQ(s.states("FORNECED"), "");
}

// Each connection takes the origin company of its own key: connection 3 reads ORIGEM3, never
// the first connection's folder.
TEST(ExportRun, EachConnectionExportsFromItsOwnOriginCompany) {
    // The three connections share one server database and differ in their origin, so the rows that
    // arrive depend only on which ORIGEM key was read.
    for (int connection : {1, 2, 3}) {
        SCOPED_TRACE("connection " + std::to_string(connection));
        Scene s;
        std::string ini;
        for (int n = 1; n <= 3; ++n) {
            const std::string d = std::to_string(n);
            // Each section's keys carry the connection's number: section 2 holds BASE2, NAME2 and
            // ORIGEM2=02, and that origin stands for the folder FIRMA02 created below.
            ini += "[CONEXAO" + d + "]\r\nBASE" + d + "=" + s.world.database().string() +
                   "\r\nNAME" + d + "=SYSDBA\r\nORIGEM" + d + "=0" + d + "\r\nCLIENTES=S\r\n";
        }
        writeText(s.world.program() / "ZELVOsincronismo.ini", ini + "[MODULO]\r\nEXPORTACAO=S\r\n");
        for (int n = 1; n <= 3; ++n) {
            const fs::path folder = s.world.root() / "SIS" / ("FIRMA0" + std::to_string(n));
            fs::create_directories(folder);
            // Each company gets a customer of its own, so the server row names the folder it came
            // from: connection 2 must deliver "00002|Empresa 2" and nothing else.
            createTable(folder, "CLIENTES",
                        {{{"CODIGO_CLI", "0000" + std::to_string(n)},
                          {"NOME_CLI", "Empresa " + std::to_string(n)},
                          {"ST_SINC", ""}}});
        }
        ExportRequest request = s.request({Group::Customers});
        request.activeConnection = connection;
        ExportRun run(s.server, s.observer);
        run.run(request);
        EXPECT_EQ(
            s.serverRows("select CODIGO_CLI, NOME_CLI from CLIENTES"),
            "0000" + std::to_string(connection) + "|Empresa " + std::to_string(connection) + "\n");
        for (int n = 1; n <= 3; ++n) {
            const fs::path folder = s.world.root() / "SIS" / ("FIRMA0" + std::to_string(n));
            // Checks the other side of the same rule: only the chosen company's record is marked,
            // and those of the other two stay blank and pending for their own connections.
            EXPECT_EQ(joined(column(folder, "CLIENTES", "ST_SINC")), n == connection ? "S" : "")
                << "FIRMA0" << n;
        }
    }
}

}  // namespace
}  // namespace zelvo::sync
