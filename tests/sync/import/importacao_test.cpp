// The per-table download: renumbering, the field rules, batch points, the unmarked first pass,
// marks the server refuses, and the journal that keeps rows from being appended twice.
#include "sync/import/importacao.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "common/error.h"
#include "import_fixture.h"
#include "localsql/connection.h"
#include "localsql/query.h"
#include "server/table_buffer.h"
#include "sync/import/field_rules.h"
#include "sync/import/journal.h"
#include "sync/import/settlement.h"
#include "sync/schema/table_layout.h"

namespace zelvo::sync {
namespace {

using namespace testing;

// The day handed to the sessions here, fixed so that stamped fields are predictable: 5 March 2014
// becomes SINC050314 in USUARIO.
const Date kToday{2014, 3, 5};

// Fixture for downloads from the test server into the TOVALI folder. A test fills both sides, may
// set the two tuning fields, calls download, then looks at the local records, the rows still
// waiting on the server and the copied results in last.
class Importing : public ImportFixture {
  protected:
    // One download of `serverName` into `localName` of the TOVALI company folder, as the run
    // makes it.
    void download(std::string_view serverName, std::string_view localName, std::int32_t chave,
                  int controle, RunObserver& observer, bool semMarcar = false) {
        // A new journal and session are built for each call, so two downloads in one test act like
        // two separate runs: what carries over is what lies on disk and on the server.
        ImportJournal journal(tovali);
        ImportSession session(observer, journal, kToday);
        session.SemMarcar = semMarcar;
        // Zero means not set by the test, and the session then keeps its own value. The same holds
        // for readAheadFrom.
        if (rowsPerCommit > 0) session.rowsPerCommit = rowsPerCommit;
        if (readAheadFrom > 0) session.readAheadFrom = readAheadFrom;
        // Entries left by an earlier stopped run are settled before this table is downloaded.
        // Otherwise rows that were appended but not yet marked could be appended a second time.
        // Marks refused while settling go into the same list as those refused during the download.
        settleJournal(journal, server(), tovali, session.refused);
        server::TableBuffer cds(server(), tableLayout(*data::findServerTable(serverName)));
        xbase::TableOptions options;
        // The table is opened with its index files so that appended records enter the indexes too.
        // The indexFaults checks in the tests depend on this.
        options.indexFiles = data::findLocalTable(localName)->indexFiles;
        xbase::Table IBD(tovali, std::string(localName), options);
        Importacao(session, cds, IBD, chave, controle);
        // The session dies with this call, so its results are copied out. The values are matched
        // by position and must follow the member order of Outcome. When Importacao throws, this
        // line is not reached and last still describes the download before.
        last = {session.DadosEncontrados, session.TotalImportados, session.refused, session.tables,
                session.unwritable};
    }
    // Shorthand for tests that don't watch the progress: a throwaway observer, and the marking
    // pass by default.
    void download(std::string_view serverName, std::string_view localName, std::int32_t chave = 0,
                  int controle = 0) {
        RecordingObserver observer;
        download(serverName, localName, chave, controle, observer);
    }

    // Reads the highest code over a local SQL connection of its own, closed again on return. Tests
    // pass the result as chave, and numbering goes on from there: 41 gives 000042 to the first new
    // row.
    std::int32_t highestCode(std::string_view sql, std::string_view table) {
        localsql::Connection ads;
        ads.setConnectPath(tovali);
        ads.connect();
        localsql::Query ibqPrincipal(ads);
        return ultimoRegistro(ibqPrincipal, sql, table);
    }

    // A blank ST_SINC is a row not yet received; marking sets it to S. The count therefore falls
    // as marks are committed.
    long long waiting(std::string_view table) {
        return serverCount("select count(*) from " + std::string(table) + " where st_sinc = ' '");
    }

    std::size_t rowsPerCommit = 0;  // the session's default when 0
    std::size_t readAheadFrom = 0;  // the session's default when 0

    // `check` for every case in a fresh company folder: the rows read on the run's connection,
    // then read ahead on a second one.
    template <typename Case, std::size_t N, typename Check>
    void bothWaysOfReading(const Case (&cases)[N], const Check& check) {
        // A threshold of 0 keeps the session's default, while 1 makes even a single waiting row
        // enough for reading ahead. The field keeps its last value after the loop.
        for (const std::size_t ahead : {std::size_t{0}, std::size_t{1}}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (ahead ? ", read ahead" : ""));
                readAheadFrom = ahead;
                // Only the local folder is emptied between cases, journal included. Rows on the
                // server survive, so check has to delete them itself.
                fs::remove_all(tovali);
                check(c);
            }
        }
    }

    // What the latest download's session held.
    struct Outcome {
        // Member order matters here, because download fills this struct by position.
        bool DadosEncontrados = false;
        std::int32_t TotalImportados = 0;
        std::vector<server::Refusal> refused;
        std::vector<TableImport> tables;
        std::vector<UnwritableRow> unwritable;
    } last;
};

// New codes continue from the highest local code, whatever code the server row carried. With
// 000007 followed by 000003 the next is 000008, not 000004, so the place of a record in the file
// plays no part.
TEST_F(Importing, RenumbersAboveTheHighestLocalCode) {
    struct Case {
        const char* name;
        std::vector<std::string> localCodes;  // already in SIRBMOV
        int rows;                             // waiting on the server
        std::vector<std::string> expected;    // codes of the appended records, in order
    };
    const Case cases[] = {
        {"above 41", {"000041"}, 3, {"000042", "000043", "000044"}},
        {"empty table starts at 1", {}, 2, {"000001", "000002"}},
        {"highest, not last", {"000007", "000003"}, 1, {"000008"}},
        {"past six digits", {"999999"}, 2, {"1000000", "1000001"}},
    };
    // Kept outside the lambda so that no document number repeats between cases or between the two
    // ways of reading; a row left from an earlier case could not pass for a new one.
    int serial = 0;
    bothWaysOfReading(cases, [&](const Case& c) {
        std::vector<xbase::FieldSpec> fields = localFields("SIRBMOV");
        // The code must be the first field of the layout for this to widen the right one. 999999 +
        // 1 needs seven digits.
        fields.front().length = 7;  // room for the seven-digit case
        createLocalTable(tovali, "SIRBMOV", fields);
        for (const std::string& code : c.localCodes)
            appendLocal(tovali, "SIRBMOV", {{"CODIGO_RB", code}, {"NUMERO_DOC", "LOCAL"}});
        server::Query::execute(server(), "delete from SIRBMOV");
        for (int i = 0; i < c.rows; ++i) {
            const std::string n = std::to_string(++serial);
            insertServer("SIRBMOV", {{"CODIGO_RB", "S" + n}, {"NUMERO_DOC", "DOC" + n}});
        }
        // The order the server delivers the waiting rows in.
        const auto order = serverRows("select NUMERO_DOC from SIRBMOV where ST_SINC = ' '");

        // Read before the download, while the table still holds just the local records.
        const std::int32_t chave =
            highestCode(" select max(codigo_rb) codigo from sirbmov ", "SIRBMOV");
        download("SIRBMOV", "SIRBMOV", chave);

        const auto records = localRecords(tovali, "SIRBMOV");
        // An ASSERT rather than an EXPECT, since the loop below indexes past the local records and
        // would run off the end if rows were missing.
        ASSERT_EQ(records.size(), c.localCodes.size() + c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Appended records follow the ones that were there: with one local code, the first new
            // record is at index 1.
            const LocalRecord& r = records[c.localCodes.size() + i];
            EXPECT_EQ(r.at("CODIGO_RB"), c.expected[i]);
            // The documents must come in the order the server delivered them, which ties each new
            // code to the right row and would expose rows swapped by reading ahead.
            EXPECT_EQ(r.at("NUMERO_DOC"), order[i]);
        }
        EXPECT_EQ(waiting("SIRBMOV"), 0);
        EXPECT_EQ(last.TotalImportados, c.rows);
        EXPECT_TRUE(indexFaults(tovali, "SIRBMOV").empty());
    });
}

// A row the local table cannot hold stays waiting, with its reason, and the rows around it go on.
TEST_F(Importing, RowsTheLocalTableCannotHoldStayWaitingWithTheirReason) {
    struct Case {
        const char* name;
        std::vector<std::string> localCodes;  // already in SIRBMOV, whose codes hold 6 digits
        std::vector<std::string> documents;   // the waiting rows' NUMERO_DOC, 4 characters here
        std::vector<std::string> appended;    // the NUMERO_DOC that came down
        std::map<std::string, std::string> left;  // NUMERO_DOC left waiting -> field named
    };
    // The code limit is traced at both sides: 999998 + 1 = 999999 still fills six digits, while
    // 999999 + 1 = 1000000 needs seven and is left waiting. DOCUMENT2 has nine characters for a
    // field of four, yet DOC3 after it still comes down.
    const Case cases[] = {
        {"a text longer than its field", {}, {"DOC1", "DOCUMENT2", "DOC3"}, {"DOC1", "DOC3"},
         {{"DOCUMENT2", "NUMERO_DOC"}}},
        {"the last code that fits", {"999998"}, {"DOC1"}, {"DOC1"}, {}},
        {"the next code past the width", {"999999"}, {"DOC1"}, {}, {{"DOC1", "CODIGO_RB"}}},
        // The code is the first field written, so its reason is the one given.
        {"both at once", {"999999"}, {"DOCUMENT1"}, {}, {{"DOCUMENT1", "CODIGO_RB"}}},
    };
    // The rows made into records on the run's connection, and beside a reading ahead.
    bothWaysOfReading(cases, [&](const Case& c) {
        std::vector<xbase::FieldSpec> fields = localFields("SIRBMOV");
        // The widths are set here instead of taken from the real layout, so the cases keep their
        // meaning if that layout changes.
        for (xbase::FieldSpec& f : fields) {
            if (f.name == "CODIGO_RB") f.length = 6;
            if (f.name == "NUMERO_DOC") f.length = 4;
        }
        createLocalTable(tovali, "SIRBMOV", fields);
        for (const std::string& code : c.localCodes)
            appendLocal(tovali, "SIRBMOV", {{"CODIGO_RB", code}, {"NUMERO_DOC", "LOC"}});
        server::Query::execute(server(), "delete from SIRBMOV");
        // An unwritable row is reported under its server code, such as R2, but the cases speak of
        // documents. This map leads from one to the other.
        std::map<std::string, std::string> documentOf;  // by the row's code on the server
        for (const std::string& document : c.documents) {
            const std::string code = "R" + std::to_string(documentOf.size() + 1);
            documentOf[code] = document;
            insertServer("SIRBMOV", {{"CODIGO_RB", code}, {"NUMERO_DOC", document}});
        }

        download("SIRBMOV", "SIRBMOV",
                 highestCode(" select max(codigo_rb) codigo from sirbmov ", "SIRBMOV"));

        std::vector<std::string> appended = localColumn(tovali, "SIRBMOV", "NUMERO_DOC");
        // Drops the documents of the records that were there before, which come first in the file.
        appended.erase(appended.begin(), appended.begin() + c.localCodes.size());
        // The server gives no promised order without an order by, so the result is sorted. The
        // appended lists in the cases must be written in sorted order as well.
        std::ranges::sort(appended);
        EXPECT_EQ(appended, c.appended);
        std::map<std::string, std::string> left;
        for (const UnwritableRow& u : last.unwritable) {
            // The row is named by its own code on the server.
            const std::string document = documentOf.contains(u.code) ? documentOf[u.code] : u.code;
            const auto named = c.left.find(document);
            // When the reason mentions the expected field, just the field name is stored, so the
            // maps compare equal. Otherwise the full reason is stored, and the failed comparison
            // then prints what was really reported.
            left[document] = named != c.left.end() && u.reason.find(named->second) !=
                                                           std::string::npos
                                 ? named->second
                                 : u.reason;
        }
        EXPECT_EQ(left, c.left);
        // A row that could not be written must not be marked, or the server would no longer offer
        // it and it would be lost to this company.
        EXPECT_EQ(waiting("SIRBMOV"), static_cast<long long>(c.left.size()));
        ASSERT_EQ(last.tables.size(), 1u);
        EXPECT_EQ(last.tables[0].unwritable, c.left.size());
        EXPECT_EQ(last.tables[0].appended, c.appended.size());
        EXPECT_TRUE(indexFaults(tovali, "SIRBMOV").empty());
    });
}

// A download that fails halfway while its rows are read ahead stops the reading with it, and
// the next run copies every row once.
TEST_F(Importing, AFailureWhileReadingAheadLeavesEveryRowToBeCopiedOnce) {
    createLocalTable(tovali, "SIRBMOV");
    for (int i = 1; i <= 60; ++i) {
        const std::string n = std::to_string(i);
        insertServer("SIRBMOV", {{"CODIGO_RB", "R" + n}, {"NUMERO_DOC", "DOC" + n}});
    }
    const std::string highest = " select max(codigo_rb) codigo from sirbmov ";
    readAheadFrom = 1;
    rowsPerCommit = 16;  // batches of 8: two a group
    WatchingObserver observer;
    // In the first batch of the third group, its rows appended and its marks not committed.
    observer.onPosition = [](int position) {
        // The exception leaves through the observer call, in the middle of Importacao, with a
        // second connection still reading ahead.
        if (position == 40) throw Error("stopped at 40");
    };
    EXPECT_THROW(download("SIRBMOV", "SIRBMOV", highestCode(highest, "SIRBMOV"), 0, observer),
                 Error);
    // Two groups of 16 were committed before the stop, so 60 - 32 = 28 rows are unmarked.
    EXPECT_EQ(waiting("SIRBMOV"), 28);
    // Five batches of 8 were appended, 40 records. Records 33 to 40 are thus local but still
    // waiting on the server, the state the journal has to resolve.
    EXPECT_EQ(localRecords(tovali, "SIRBMOV").size(), 40u);

    // The highest code is read again, since the first run already added records. Eight of the 28
    // waiting rows need just their mark, and the other 20 are appended, which gives 60 in total.
    download("SIRBMOV", "SIRBMOV", highestCode(highest, "SIRBMOV"));
    EXPECT_EQ(waiting("SIRBMOV"), 0);
    std::vector<std::string> documents = localColumn(tovali, "SIRBMOV", "NUMERO_DOC");
    // Both lists are sorted as text, where DOC10 comes before DOC2, so they can be compared
    // directly.
    std::ranges::sort(documents);
    std::vector<std::string> expected;
    for (int i = 1; i <= 60; ++i) expected.push_back("DOC" + std::to_string(i));
    std::ranges::sort(expected);
    EXPECT_EQ(documents, expected);
    EXPECT_TRUE(indexFaults(tovali, "SIRBMOV").empty());
}

// The maximum is taken over text and then read as a number: 000010 gives 10, and an empty table or
// a blank code gives 0, so numbering starts at 1. In the last case 12A sorts above 000003 and must
// raise an error rather than be read as 12.
TEST_F(Importing, HighestCodeReadsAsAWholeNumberOrStopsTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> codes;
        std::int32_t expected;
        const char* error;  // part of the message, when it must fail
    };
    const Case cases[] = {
        {"empty table", {}, 0, nullptr},
        {"zero padded", {"000009", "000010"}, 10, nullptr},
        {"blank code only", {""}, 0, nullptr},
        {"letters", {"000003", "12A"}, 0, "\"12A\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tovali);
        createLocalTable(tovali, "SIPGMOV");
        for (const std::string& code : c.codes)
            appendLocal(tovali, "SIPGMOV", {{"CODIGO_PG", code}});
        if (c.error == nullptr) {
            EXPECT_EQ(highestCode(" select max(codigo_pg) codigo from sipgmov ", "SIPGMOV"),
                      c.expected);
            continue;
        }
        try {
            highestCode(" select max(codigo_pg) codigo from sipgmov ", "SIPGMOV");
            ADD_FAILURE() << "a code that is not a number was taken";
        } catch (const Error& e) {
            // The message must name both the table and the offending code, so that the record can
            // be found and corrected.
            EXPECT_NE(std::string(e.what()).find("SIPGMOV"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

// The field rules on their own: a server row given as names and texts, a local layout, and
// what the new record holds.
TEST(FieldRules, FillTheNewRecordByNameAndPosition) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::vector<std::string> serverFields;
        std::vector<std::string> row;
        std::vector<xbase::FieldSpec> local;
        int controle;
        // The number offered to the record. It is used just where the first field is renumbered:
        // CODIGO_RB with 42 becomes 000042, while CODIGO_CLI keeps 00012 although 1 is offered,
        // and a leading CODIGO_LB stays empty.
        std::int64_t code;
        // Fields left out of this map are not checked.
        std::map<std::string, std::string> expected;  // local field -> text
        const char* error;                            // part of the message when it must fail
    };
    // Some rules look at more than one field. NAT fills NATURAL and stays blank itself, but only
    // if the local table has a NAT field; having NAT without NATURAL is an error. For accounting
    // entries, server code 000777 moves into DOCUM_LC, replacing X1, while CODIGO_LC takes the new
    // number 000005.
    const Case cases[] = {
        {"first field copied",
         {"CODIGO_CLI", "NOME_CLI", "ST_SINC"},
         {"00012", "Ana", ""},
         {{"CODIGO_CLI", 'C', 5}, {"NOME_CLI", 'C', 20}, {"ST_SINC", 'C', 1}},
         0,
         1,
         {{"CODIGO_CLI", "00012"}, {"NOME_CLI", "Ana"}, {"ST_SINC", ""}},
         nullptr},
        {"first CODIGO_LB left empty",
         {"CODIGO_LB", "HISTORICO"},
         {"000077", "Tarifa"},
         {{"CODIGO_LB", 'C', 6}, {"HISTORICO", 'C', 20}},
         0,
         5,
         {{"CODIGO_LB", ""}, {"HISTORICO", "Tarifa"}},
         nullptr},
        {"first CODIGO_RB renumbered",
         {"CODIGO_RB", "NUMERO_DOC", "VALOR"},
         {"000900", "NF 1", "12.50"},
         {{"CODIGO_RB", 'C', 6}, {"NUMERO_DOC", 'C', 10}, {"VALOR", 'N', 12, 2}},
         0,
         42,
         {{"CODIGO_RB", "000042"}, {"NUMERO_DOC", "NF 1"}, {"VALOR", "12.50"}},
         nullptr},
        {"CODIGO_PG renumbered too",
         {"CODIGO_PG", "COD_FOR"},
         {"ABC", "00001"},
         {{"CODIGO_PG", 'C', 6}, {"COD_FOR", 'C', 5}},
         0,
         7,
         {{"CODIGO_PG", "000007"}, {"COD_FOR", "00001"}},
         nullptr},
        {"NAT goes into NATURAL",
         {"CODIGO_CLI", "NAT"},
         {"00001", "Fisica"},
         {{"CODIGO_CLI", 'C', 5}, {"NAT", 'C', 15}, {"NATURAL", 'C', 15}},
         0,
         1,
         {{"NAT", ""}, {"NATURAL", "Fisica"}},
         nullptr},
        {"NAT ignored when the local table has no NAT",
         {"CODIGO_CLI", "NAT"},
         {"00001", "Fisica"},
         {{"CODIGO_CLI", 'C', 5}, {"NATURAL", 'C', 15}},
         0,
         1,
         {{"NATURAL", ""}},
         nullptr},
        {"USUARIO stamped with the day",
         {"CODIGO_CLI", "USUARIO"},
         {"00001", "JOAO"},
         {{"CODIGO_CLI", 'C', 5}, {"USUARIO", 'C', 10}},
         0,
         1,
         {{"USUARIO", "SINC050314"}},
         nullptr},
        {"FILIAL is 001",
         {"CODIGO_RB", "FILIAL"},
         {"000001", "9"},
         {{"CODIGO_RB", 'C', 6}, {"FILIAL", 'C', 3}},
         0,
         1,
         {{"FILIAL", "001"}},
         nullptr},
        {"a field the local table lacks is left",
         {"CODIGO_CLI", "EXTRA", "NOME_CLI"},
         {"00003", "x", "Rui"},
         {{"CODIGO_CLI", 'C', 5}, {"NOME_CLI", 'C', 20}},
         0,
         1,
         {{"CODIGO_CLI", "00003"}, {"NOME_CLI", "Rui"}},
         nullptr},
        {"dates and empty values",
         {"CODIGO_CLI", "DT_CAD_CLI", "MARGEM_CLI"},
         {"00004", "31/12/2013", ""},
         {{"CODIGO_CLI", 'C', 5}, {"DT_CAD_CLI", 'D', 8}, {"MARGEM_CLI", 'N', 12, 2}},
         0,
         1,
         {{"DT_CAD_CLI", "31/12/2013"}, {"MARGEM_CLI", ""}},
         nullptr},
        {"accounting entry keeps the server's number in DOCUM_LC",
         {"CODIGO_LC", "DOCUM_LC", "VALOR_LC"},
         {"000777", "X1", "1.50"},
         {{"CODIGO_LC", 'C', 6}, {"DOCUM_LC", 'C', 6}, {"VALOR_LC", 'N', 12, 2}},
         kControleLancamentos,
         5,
         {{"CODIGO_LC", "000005"}, {"DOCUM_LC", "000777"}, {"VALOR_LC", "1.50"}},
         nullptr},
        {"other controle leaves DOCUM_LC as copied",
         {"CODIGO_LC", "DOCUM_LC"},
         {"000777", "X1"},
         {{"CODIGO_LC", 'C', 6}, {"DOCUM_LC", 'C', 6}},
         0,
         5,
         {{"CODIGO_LC", "000005"}, {"DOCUM_LC", "X1"}},
         nullptr},
        {"first field missing locally",
         {"CODIGO_CLI", "NOME_CLI"},
         {"00001", "Ana"},
         {{"NOME_CLI", 'C', 20}},
         0,
         1,
         {},
         "CODIGO_CLI"},
        {"NAT without NATURAL",
         {"CODIGO_CLI", "NAT"},
         {"00001", "Fisica"},
         {{"CODIGO_CLI", 'C', 5}, {"NAT", 'C', 15}},
         0,
         1,
         {},
         "NATURAL"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own table, T1, T2 and so on, because they share one folder. The name
        // also lets the error cases check that the message says which table is at fault.
        const std::string table = "T" + std::to_string(++serial);
        xbase::TableSpec tableSpec;
        tableSpec.format = xbase::TableFormat::FoxPro2;
        tableSpec.fields = c.local;
        xbase::createTable(*xbase::diskFolder(folder.path()), table, tableSpec);
        xbase::Table local(folder.path(), table);
        local.open();
        if (c.error != nullptr) {
            try {
                // A layout that doesn't fit is rejected while the rules are built, before any row
                // is touched, so no half-filled record can result.
                fieldRules(c.serverFields, local.layout(), table, c.controle);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(table), std::string::npos) << e.what();
            }
            continue;
        }
        const auto rules = fieldRules(c.serverFields, local.layout(), table, c.controle);
        local.insert();
        // These views point into the strings of the case, which must outlive the call below.
        const std::vector<std::string_view> row(c.row.begin(), c.row.end());
        // The rules hand over a local field number and a text, and the callback decides where it
        // goes. Here that is the open table; the fingerprint test writes into a separate record
        // image through the same rules.
        applyFieldRules(rules, row, c.code, kToday,
                        [&](int f, std::string_view text) { local.field(f).setText(text); });
        local.post();
        // Closed first, since the record is read back from disk through another opening of the
        // table.
        local.close();
        const LocalRecord written = localRecords(folder.path(), table).at(0);
        for (const auto& [field, text] : c.expected) EXPECT_EQ(written.at(field), text) << field;
    }
}

// The same server row gets another code and another day stamp in a later run. A fingerprint that
// included them would not match the record written earlier, so the renumbered code and USUARIO are
// left out.
TEST(FieldRules, FingerprintIgnoresWhatDependsOnTheRun) {
    TempFolder folder;
    xbase::TableSpec tableSpec;
    tableSpec.format = xbase::TableFormat::FoxPro2;
    tableSpec.fields = {{"CODIGO_RB", 'C', 6}, {"NUMERO_DOC", 'C', 10}, {"USUARIO", 'C', 10}};
    xbase::createTable(*xbase::diskFolder(folder.path()), "SIRBMOV", tableSpec);
    xbase::Table local(folder.path(), "SIRBMOV");
    local.open();
    const std::vector<std::string> names = {"CODIGO_RB", "NUMERO_DOC", "USUARIO"};
    const auto rules = fieldRules(names, local.layout(), "SIRBMOV", 0);
    const auto fields = fingerprintFields(rules, local.layout());
    auto fingerprint = [&](std::vector<std::string> row, std::int64_t code, Date day) {
        // The image is filled in memory and never added to the table, so the fingerprint can be
        // taken without writing a record.
        xbase::Record image = xbase::Record::blank(&local.layout(), nullptr, "SIRBMOV");
        const std::vector<std::string_view> texts(row.begin(), row.end());
        applyFieldRules(rules, texts, code, day,
                        [&](int f, std::string_view text) { image.setText(f, text); });
        return recordFingerprint(image, fields);
    };
    const auto base = fingerprint({"000001", "DOC1", "X"}, 10, kToday);
    // Server code, new code, USUARIO and day all differ here, and the fingerprint must still be
    // equal. The next line changes the document alone, which must alter it.
    EXPECT_EQ(base, fingerprint({"000002", "DOC1", "Y"}, 11, Date{2015, 1, 2}));
    EXPECT_NE(base, fingerprint({"000001", "DOC2", "X"}, 10, kToday));
}

// The progress moves at every batch (3 to 20 rows, 5 for the accounting entries); the marks
// reach the server when their group commits, after the group's records are on disk.
TEST_F(Importing, ProgressMovesEveryBatchAndMarksCommitWithTheirGroup) {
    struct Case {
        const char* name;
        const char* serverTable;
        const char* localTable;
        int controle;
        int rows;
        std::size_t rowsPerCommit;  // 0: the default, more than any case here holds
        // Progress positions after opening, and the rows marked on the server at each.
        std::vector<std::pair<int, long long>> points;
    };
    // Progress moves after a batch is appended but before its group commits. With groups of 3,
    // position 3 shows no marks, position 6 shows the first 3, and the last position, after the
    // final commit, shows 7. Positions count full batches, so seven rows end at 9, and an empty
    // download still moves to 3. A group never splits a batch: a limit of 1 with batches of 5
    // gives 5 marks at position 10.
    const Case cases[] = {
        {"seven rows in threes, one group", "SIRBMOV", "SIRBMOV", 0, 7, 0,
         {{0, 0}, {3, 0}, {6, 0}, {9, 7}}},
        {"seven rows in threes, a group a batch", "SIRBMOV", "SIRBMOV", 0, 7, 3,
         {{0, 0}, {3, 0}, {6, 3}, {9, 7}}},
        {"seven rows in threes, groups of two batches", "SIRBMOV", "SIRBMOV", 0, 7, 6,
         {{0, 0}, {3, 0}, {6, 0}, {9, 7}}},
        {"accounting entries in fives", "CTLANCAM", "CTLANCAM", kControleLancamentos, 7, 0,
         {{0, 0}, {5, 0}, {10, 7}}},
        {"accounting entries in fives, a group a batch", "CTLANCAM", "CTLANCAM",
         kControleLancamentos, 12, 1, {{0, 0}, {5, 0}, {10, 5}, {15, 12}}},
        {"nothing waiting", "SIRBMOV", "SIRBMOV", 0, 0, 0, {{0, 0}, {3, 0}}},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tovali);
        createLocalTable(tovali, c.localTable);
        const std::string table = c.serverTable;
        const std::string code = table == "CTLANCAM" ? "CODIGO_LC" : "CODIGO_RB";
        // Emptying the local folder does not touch the server, so rows of the previous case are
        // removed here.
        server::Query::execute(server(), "delete from " + table);
        for (int i = 0; i < c.rows; ++i)
            insertServer(table, {{code, "R" + std::to_string(++serial)}});

        rowsPerCommit = c.rowsPerCommit;
        WatchingObserver observer;
        std::vector<std::pair<int, long long>> seen;
        observer.onPosition = [&](int position) {
            // The marks are counted inside the callback, at the very moment progress moves;
            // counting after the download would show the final total alone.
            seen.emplace_back(
                position, serverCount("select count(*) from " + table + " where st_sinc = 'S'"));
        };
        download(table, c.localTable, 0, c.controle, observer);
        EXPECT_EQ(seen, c.points);
        // The maximum is the true row count, even though the last position may go beyond it.
        EXPECT_EQ(observer.progressMaximum, c.rows);
        EXPECT_EQ(localRecords(tovali, c.localTable).size(), static_cast<std::size_t>(c.rows));
        EXPECT_EQ(last.DadosEncontrados, c.rows > 0);
    }
}

// The same bank rows go into two local tables. The first pass fills SIBAN02 without marking, so
// that the second can still find the rows and fill SIBAN13, and only then are they marked.
TEST_F(Importing, FirstBankPassLeavesTheRowsWaitingAndTheSecondMarksThem) {
    createCompanyFolder(tovali);
    for (int i = 1; i <= 4; ++i)
        insertServer("SIBAN01", {{"CODIGO_LB", std::to_string(i)},
                                 {"DATA", "0" + std::to_string(i) + "/02/2014"},
                                 {"HISTORICO", "Movimento " + std::to_string(i)},
                                 {"VALOR", "10.00"}});
    RecordingObserver observer;
    download("SIBAN01", "SIBAN02", 0, 0, observer, true);
    EXPECT_EQ(localRecords(tovali, "SIBAN02").size(), 4u);
    // Nothing is counted as imported, because no row was marked, though rows were found and
    // appended.
    EXPECT_EQ(last.TotalImportados, 0);
    EXPECT_TRUE(last.DadosEncontrados);
    EXPECT_EQ(waiting("SIBAN01"), 4);
    {
        // The rows stay announced until the pass that marks them.
        ImportJournal journal(tovali);
        // The journal remembers the four unmarked rows, which is how a repeated first pass knows
        // them. The enclosing block closes this journal before the next download opens its own.
        EXPECT_EQ(journal.entries().size(), 4u);
    }

    // Another first pass (a run stopped between the passes, run again) adds nothing.
    download("SIBAN01", "SIBAN02", 0, 0, observer, true);
    EXPECT_EQ(localRecords(tovali, "SIBAN02").size(), 4u);
    ASSERT_EQ(last.tables.size(), 1u);
    // All four rows were recognised as present and none was appended again.
    EXPECT_EQ(last.tables[0].alreadyLocal, 4u);

    // Meanwhile one row stopped waiting (another receiver took it): the marking pass leaves it
    // out and forgets that it is in SIBAN02.
    server::Query::execute(server(), "update SIBAN01 set ST_SINC = 'S' where CODIGO_LB = '4'");
    download("SIBAN01", "SIBAN13", 0, 0, observer);
    // Being in SIBAN02 does not make a row count as present in SIBAN13: the three rows still
    // waiting are appended there. Row 4 no longer waits and is left out.
    EXPECT_EQ(localRecords(tovali, "SIBAN13").size(), 3u);
    EXPECT_EQ(localRecords(tovali, "SIBAN02").size(), 4u);
    EXPECT_EQ(last.TotalImportados, 3);
    EXPECT_EQ(waiting("SIBAN01"), 0);
    EXPECT_EQ(localColumn(tovali, "SIBAN13", "HISTORICO"),
              (std::vector<std::string>{"Movimento 1", "Movimento 2", "Movimento 3"}));
    // With no entry left open the journal file is removed, including the entry of row 4, which
    // this run did not mark itself.
    EXPECT_FALSE(fs::exists(tovali / kJournalFileName));
    EXPECT_TRUE(indexFaults(tovali, "SIBAN02").empty());
    EXPECT_TRUE(indexFaults(tovali, "SIBAN13").empty());
}

// A mark the server refuses leaves its row out of the local table: the row is copied only
// once a mark takes it, and never twice.
TEST_F(Importing, RefusedMarkIsReportedAndTheRowIsCopiedOnceItsMarkTakes) {
    createLocalTable(tovali, "CLIENTES");
    for (const char* code : {"00001", "00002", "00003"})
        insertServer("CLIENTES",
                     {{"CODIGO_CLI", code}, {"NOME_CLI", std::string("Cliente ") + code}});
    server::Query::execute(server(), "create exception E_BLOQUEADO 'cliente bloqueado'");
    // The trigger fires on updates, and setting the mark is an update, so for client 00002 the
    // mark fails with the exception's text while the other two go through.
    server::Query::execute(server(),
                           "create trigger T_BLOQUEADO for CLIENTES before update as begin "
                           "if (new.CODIGO_CLI = '00002') then exception E_BLOQUEADO; end");

    download("CLIENTES", "CLIENTES");
    EXPECT_EQ(localColumn(tovali, "CLIENTES", "CODIGO_CLI"),
              (std::vector<std::string>{"00001", "00003"}));
    ASSERT_EQ(last.refused.size(), 1u);
    EXPECT_EQ(last.refused[0].table, "CLIENTES");
    // The refusal names the row by its identity value; the second row inserted has 2.
    EXPECT_EQ(last.refused[0].key, "ID_SINC=2");
    EXPECT_NE(last.refused[0].message.find("cliente bloqueado"), std::string::npos)
        << last.refused[0].message;
    EXPECT_EQ(last.TotalImportados, 2);
    EXPECT_EQ(serverRows("select CODIGO_CLI from CLIENTES where ST_SINC = ' '"),
              (std::vector<std::string>{"00002"}));

    // Still refused: reported again, still not copied.
    download("CLIENTES", "CLIENTES");
    // Clients 00001 and 00003 were marked the first time and are not offered again, so the single
    // refusal is the whole outcome of this run.
    EXPECT_EQ(localRecords(tovali, "CLIENTES").size(), 2u);
    EXPECT_EQ(last.refused.size(), 1u);

    // Accepted at last: marked and copied, once.
    server::Query::execute(server(), "drop trigger T_BLOQUEADO");
    download("CLIENTES", "CLIENTES");
    // 00002 comes last because it was appended in a later run; its server position no longer
    // matters.
    EXPECT_EQ(localColumn(tovali, "CLIENTES", "CODIGO_CLI"),
              (std::vector<std::string>{"00001", "00003", "00002"}));
    EXPECT_TRUE(last.refused.empty());
    EXPECT_EQ(waiting("CLIENTES"), 0);
    EXPECT_FALSE(fs::exists(tovali / kJournalFileName));
    EXPECT_TRUE(indexFaults(tovali, "CLIENTES").empty());
}

// A mark that found its row by field values would hit both twins at once. With the identity column
// each mark touches one row, and rows with equal contents are both copied instead of being taken
// for a repeat.
TEST_F(Importing, RowsKeyedByTheIdentityColumnAreMarkedOneByOne) {
    createLocalTable(tovali, "SIGRUEMP");
    // Two rows alike in every field: only the identity column tells them apart.
    for (int i = 0; i < 2; ++i)
        insertServer("SIGRUEMP", {{"CODIGO_EMP", "00001"}, {"DESC_EMP", "Grupo"}});
    insertServer("SIGRUEMP", {{"CODIGO_EMP", "00002"}, {"DESC_EMP", "Outro"}});
    download("SIGRUEMP", "SIGRUEMP");
    EXPECT_EQ(localColumn(tovali, "SIGRUEMP", "CODIGO_EMP"),
              (std::vector<std::string>{"00001", "00001", "00002"}));
    EXPECT_EQ(waiting("SIGRUEMP"), 0);
    EXPECT_EQ(last.TotalImportados, 3);
}

}  // namespace
}  // namespace zelvo::sync
