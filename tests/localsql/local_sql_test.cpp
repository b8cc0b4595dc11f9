// The local SQL texts the export, the import and the changed-records report run, against a
// small data folder built through the table engine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/sql_quote.h"
#include "dbf_fixture.h"
#include "localsql/query.h"

namespace {

using zelvo::quoteSqlString;
using zelvo::localsql::Connection;
using zelvo::localsql::Query;
using Rows = std::vector<std::vector<std::string>>;

// Flag values quoted once for pasting into the SQL texts below. These constants and the labels are
// built at start-up in the order they are written, so anything that uses them while being built
// itself, as kChanged7 does, has to stand below them.
const std::string kS = quoteSqlString("S");
const std::string kA = quoteSqlString("A");
const std::string kT = quoteSqlString("T");

// Labels of the changed-records report, Windows-1252 like every SQL text of the program.
const std::string kNfSaidas =
    "NF Sa\xed"
    "das";
// The literal is cut after the escape because a hex escape swallows every hex digit that follows:
// with the a joined on, \xe7a would be read as one escape that does not fit a char.
const std::string kCobranca =
    "Cobran\xe7"
    "a";
const std::string kCobranca2 =
    "Cobran\xe7"
    "a 2";
// The blank at the end belongs to the label. The report text and the expected rows share this
// constant, so a trimmed result would show up as a difference.
const std::string kLancContabeis =
    "Lanc. Cont\xe1"
    "beis ";

// The company folder of the tests: every table the SQL texts name.
void buildCompanyFolder(const fixture::fs::path& dir) {
    using fixture::appendRows;
    using fixture::createIndex;
    using fixture::createTable;

    // ST_SINC is the column nearly all the count texts filter on. The rows give it blank, T, S and
    // A so that each filter has something to keep and something to drop.
    createTable(dir, "CLIENTES.DBF",
                {{"CODIGO_CLI", 'C', 5}, {"NOME_CLI", 'C', 40}, {"ST_SINC", 'C', 1}});
    // With st_sinc other than S and A and a code that is not blank, codes 1 and 2 remain: 3 is S,
    // 4 and 6 are A, the fifth row has no code. Code 4 stands twice on purpose, for the union and
    // for look-ups that must return both records.
    appendRows(dir, "CLIENTES",
               {{"1", "ANA", ""},
                {"2", "BRUNO", "T"},
                {"3", "CARLA", "S"},
                {"4", "D'AVILA", "A"},
                {"", "SEM CODIGO", ""},
                {"6", "EDU", "A"},
                {"7", "FABIO", ""},  // deleted below
                {"4", "D'AVILA", "A"},
                {"9", "GIL", "A"}});  // deleted below
    // Record numbers count from 1 in the order of the rows above, so 7 is FABIO and 9 is GIL.
    // Inserting a row before them shifts the numbers. Nine records are in the file and seven are
    // visible, which is the count that the last of the program cases expects.
    fixture::markDeleted(dir / "CLIENTES.DBF", 7);
    fixture::markDeleted(dir / "CLIENTES.DBF", 9);

    // File names in mixed case: tables are found without regard to case.
    createTable(dir, "forneced.dbf",
                {{"CODIGO_FOR", 'C', 5}, {"NOME_FOR", 'C', 40}, {"ST_SINC", 'C', 1}});
    // Suppliers 2 and 3 carry A and so appear in the changed-records report. The name with an
    // apostrophe checks that a value read from a record comes through unharmed.
    appendRows(dir, "FORNECED",
               {{"1", "FORN UM", ""},
                {"2", "FORN DOIS", "A"},
                {"3", "O'HARA LTDA", "A"},
                {"4", "FORN QUATRO", "S"}});

    // COD_CLI 99 has no customer. Receivable 000012 therefore counts for max(codigo_rb) but drops
    // out of the report, where the inner join leaves 000011 alone.
    createTable(dir, "SIRBMOV.DBF",
                {{"CODIGO_RB", 'C', 6}, {"COD_CLI", 'C', 5}, {"ST_SINC", 'C', 1}});
    appendRows(dir, "SIRBMOV", {{"000010", "1", ""}, {"000011", "2", "A"}, {"000012", "99", "A"}});

    // Stays empty: the payables count must give no rows, and max(codigo_pg) must give one row
    // whose value reads as empty text.
    createTable(dir, "Sipgmov.Dbf",
                {{"CODIGO_PG", 'C', 6}, {"COD_FOR", 'C', 5}, {"ST_SINC", 'C', 1}});

    // CODCLI_DUP is numeric here while CODIGO_CLI in the customers is character. That is why the
    // report casts it to sql_char before comparing: the number 6 has to become the text 6, without
    // padding or decimals, to meet the customer's code.
    for (const char* name : {"COBRANCA.DBF", "COB2.DBF"}) {
        createTable(dir, name,
                    {{"NUM_DUP", 'C', 10}, {"CODCLI_DUP", 'N', 10}, {"ST_SINC", 'C', 1}});
    }
    // D1 is the one row left by the count text: D2 and D4 are A and the third row has no NUM_DUP.
    // D4 points at customer 77, who does not exist, so it is missing from the report as well.
    appendRows(dir, "COBRANCA",
               {{"D1", "1", ""}, {"D2", "6", "A"}, {"", "3", ""}, {"D4", "77", "A"}});
    // C22 belongs to customer 4, who has two records. The join gives two equal rows and the union
    // keeps one of them.
    appendRows(dir, "COB2", {{"C21", "2", ""}, {"C22", "4", "A"}});

    createTable(dir, "SIBOLETO.DBF",
                {{"NUM_BOLETO", 'C', 10},
                 {"NUM_DUP", 'C', 10},
                 {"COD_CLIENT", 'C', 5},
                 {"ST_SINC", 'C', 1}});
    appendRows(dir, "SIBOLETO", {{"B1", "BD1", "1", ""}, {"B2", "BD2", "6", "A"}});

    createTable(
        dir, "SINFENT2.DBF",
        {{"CODIGO_NF", 'C', 6}, {"COD_FOR_NF", 'C', 5}, {"DATA_NF", 'D', 8}, {"ST_SINC", 'C', 1}});
    // The three headers have the flags blank, A and S. A product line below is pending just when
    // its header is neither S nor A, so invoice 000100 is the one whose lines can be sent.
    appendRows(dir, "SINFENT2",
               {{"000100", "1", "10/01/2024", ""},
                {"000101", "2", "11/01/2024", "A"},
                {"000105", "3", "12/01/2024", "S"}});

    createTable(dir, "SIPRONFE.DBF",
                {{"CODIGO_NF", 'C', 6},
                 {"CODIGO_NFP", 'C', 6},
                 {"CODIGO_LB", 'C', 6},
                 {"ST_SINC", 'C', 1}});
    // For the product count P1 and P2 remain. P3 and P4 fall by the flag of their header (A and
    // S), P5 has no header 000999 to join, and P6 is S itself.
    appendRows(dir, "SIPRONFE",
               {{"000100", "P1", "", ""},
                {"000100", "P2", "", "T"},
                {"000101", "P3", "", ""},
                {"000105", "P4", "", ""},
                {"000999", "P5", "", ""},
                {"000100", "P6", "", "S"}});

    createTable(dir, "SINF.DBF",
                {{"CODIGO_NF", 'C', 6},
                 {"CODCLI_NF", 'C', 5},
                 {"DATA_NF", 'D', 8},
                 {"NF_CAN", 'C', 1},
                 {"ST_SINC", 'C', 1}});
    // Three invoices share the latest date, 05/03/2024, so the import's look-up has to pick the
    // highest code among them, 000203. Invoice 000201 is cancelled (NF_CAN is S) but still counts
    // in the plain export count of this table.
    appendRows(dir, "SINF",
               {{"000200", "1", "01/03/2024", "N", ""},
                {"000201", "2", "05/03/2024", "S", ""},
                {"000202", "6", "05/03/2024", "", "A"},
                {"000203", "99", "05/03/2024", "", "A"},
                {"000198", "1", "28/02/2024", "", ""}});

    createTable(dir, "SIPRONFS.DBF",
                {{"CODIGO_LB", 'C', 6}, {"CODIGO_NF", 'C', 6}, {"ST_SINC", 'C', 1}});
    appendRows(dir, "SIPRONFS",
               {{"", "000200", ""},
                {"", "000201", ""},
                {"", "000202", ""},
                {"", "000777", ""},
                {"", "000198", "T"},
                {"", "000200", "S"}});

    createTable(
        dir, "SINFEREG.DBF",
        {{"CODIGO_LB", 'C', 6}, {"CODIGO_NF", 'C', 6}, {"SERIE_NF", 'C', 3}, {"ST_SINC", 'C', 1}});
    appendRows(dir, "SINFEREG", {{"", "000200", "1", ""}, {"", "000201", "1", "S"}});

    createTable(dir, "TIPOMOV.DBF", {{"CODIGO_TM", 'C', 3}, {"ST_SINC", 'C', 1}});
    appendRows(dir, "TIPOMOV", {{"T1", ""}, {"T2", "A"}});
    createTable(dir, "ITEM.DBF", {{"CODITEM", 'C', 10}, {"ST_SINC", 'C', 1}});
    appendRows(dir, "ITEM", {{"I1", "T"}, {"I2", "S"}});
    createTable(dir, "SIGRUPO.DBF", {{"CODIGO_GRU", 'C', 3}, {"ST_SINC", 'C', 1}});
    appendRows(dir, "SIGRUPO", {{"G1", ""}});
    createTable(dir, "SIGRUEMP.DBF", {{"CODIGO_EMP", 'C', 3}, {"ST_SINC", 'C', 1}});
    appendRows(dir, "SIGRUEMP", {{"E1", "S"}});

    // VALOR has two decimals in the file, yet 12.5 is expected back as 12.5 and not 12.50: the
    // text form of a number carries no closing zeros.
    createTable(dir, "SIBAN01.DBF",
                {{"CODIGO_LB", 'C', 6},
                 {"DATA", 'D', 8},
                 {"HISTORICO", 'C', 50},
                 {"VALOR", 'N', 12, 2},
                 {"ST_SINC", 'C', 1}});
    appendRows(
        dir, "SIBAN01",
        {{"", "29/02/2024", "TARIFA", "12.5", ""}, {"", "01/03/2024", "DEP'OSITO", "100.00", "A"}});

    createTable(dir, "CTLANCAM.DBF",
                {{"CODIGO_LC", 'C', 6},
                 {"DATA_LC", 'D', 8},
                 {"DEBITO_LC", 'C', 16},
                 {"CREDITO_LC", 'C', 16},
                 {"COMP_LC", 'C', 40},
                 {"VALOR_LC", 'N', 12, 2},
                 {"DOCUM_LC", 'C', 10},
                 {"ST_SINC", 'C', 1}});
    // The index files are made while the table is still empty and filled by the append that
    // follows, which names all three. An append without those names would leave them with no
    // entries for the records.
    createIndex(dir, "CTLANCAM", "CTCODLC.CDX", {{"CTCODLC", "CODIGO_LC"}});
    createIndex(dir, "CTLANCAM", "CTDATLC.CDX", {{"CTDATLC", "DTOS(DATA_LC)"}});
    createIndex(dir, "CTLANCAM", "CTINTLC.CDX", {{"CTINTLC", "DOCUM_LC"}});
    // The dates straddle a month's and a year's end, so comparing them as day-first text gives
    // other rows than comparing them as dates. The rows also hold a blank credit account (000004),
    // a debit account with a blank before the point (000005), an account missing from the chart
    // (000006) and quotes in both codes (O'1). A changed row here shifts the expected counts, sums
    // and periods in several tests.
    appendRows(dir, "CTLANCAM",
               {{"000001", "30/12/2023", "1.1.01", "2.1.01", "VENDA", "10", "", "T"},
                {"000002", "31/12/2023", "1.1.01", "2.1.02", "COMPRA", "20", "", ""},
                {"000003", "01/01/2024", "1.1.02", "2.1.01", "ALUGUEL", "30", "", "S"},
                {"000004", "31/01/2024", "1.1.01", "", "PARTIDA UNICA", "40", "", "T"},
                {"000005", "01/02/2024", " .1.03", "2.1.01", "PONTO", "50", "", "T"},
                {"000006", "15/01/2024", "9.9.99", "2.1.01", "SEM CONTA", "60", "", "A"},
                {"O'1", "20/01/2024", "1.1.01", "3'1", "COD COM ASPA", "70", "", ""}},
               {"CTCODLC", "CTDATLC", "CTINTLC"});

    createTable(dir, "CTCONTAS.DBF",
                {{"CODIGO_CT", 'C', 16},
                 {"DESC_CT", 'C', 40},
                 {"CODREDU_CT", 'N', 6},
                 {"NATUR_CT", 'C', 1},
                 {"TIPO_CT", 'C', 1}});
    // The three tags differ in kind: a character key, a numeric key and an expression key.
    // UPPER(DESC_CT) holds CAIXA for any spelling of case, so a hit in that tag alone does not
    // prove that DESC_CT equals the text asked for.
    createIndex(dir, "CTCONTAS", "CTCODCT.CDX", {{"CTCODCT", "CODIGO_CT"}});
    createIndex(dir, "CTCONTAS", "CTCODRED.CDX", {{"CTCODRED", "CODREDU_CT"}});
    createIndex(dir, "CTCONTAS", "CTDESCCT.CDX", {{"CTDESCCT", "UPPER(DESC_CT)"}});
    // The reduced codes are out of step with the order of the records: the highest, 5, is in the
    // fourth row and 4 in the last. Taking the last record for the maximum would give the wrong
    // answer.
    appendRows(dir, "CTCONTAS",
               {{"1.1.01", "CAIXA", "1", "D", "A"},
                {"1.1.02", "BANCO D'OESTE", "2", "D", "A"},
                {"2.1.01", "FORNECEDORES", "3", "C", "A"},
                {"2.1.02", "SALARIOS", "5", "C", "A"},
                {"3'1", "CONTA COM ASPA", "4", "C", "A"}},
               {"CTCODCT", "CTCODRED", "CTDESCCT"});
}

// Both fixtures call this before connecting. Table names come in either case and index names with
// or without the extension, so all these spellings have to work. The other tables get no index
// file, which leaves look-ups in them to a hash or a scan.
void nameIndexFiles(Connection& connection) {
    connection.setIndexFiles("CTLANCAM", {"CTDATLC", "CTINTLC", "CTCODLC"});
    connection.setIndexFiles("ctcontas", {"CTCODCT.cdx", "CTCODRED", "CTDESCCT"});
}

// Every row of an open query, the named columns read as text.
Rows readRows(Query& query, const std::vector<std::string>& columns) {
    // Reading uses up the result: the query stands at its end afterwards, and a second call
    // without opening it again gives no rows. The texts are copied out, so the rows may outlive
    // the query.
    Rows rows;
    for (; !query.eof(); query.next()) {
        std::vector<std::string> row;
        for (const std::string& column : columns) {
            row.push_back(query.fieldByName(column).asText());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Rows sorted(Rows rows) {
    // Works on its own copy. Sorting both sides makes the order of the rows irrelevant while
    // repeated rows still count: two rows of customer 4 do not equal one.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The export's count text: base, 'S', " and st_sinc <> ", 'A', and the key piece with ''.
std::string countText(const std::string& base, const std::string& keyPiece = "") {
    // For the items table the result is: select * from ITEM where st_sinc <> 'S' and st_sinc <>
    // 'A'. A blank flag must read as empty text and not as null, or the comparison would not hold
    // and the new records would go uncounted.
    std::string text = base + kS + " and st_sinc <> " + kA;
    // The key piece ends in its operator, so the empty literal follows with no blank between: and
    // codigo_cli <>''.
    if (!keyPiece.empty()) text += keyPiece + "''";
    return text;
}

// Both ends of the period are included. The dates go in as quoted dd/mm/yyyy text and depend on
// the translation to ISO form to compare as dates.
std::string ctlancamCount(const std::string& start, const std::string& end) {
    return " select * from CTLANCAM where st_sinc <> " + kS + " and st_sinc <> " + kA +
           " and data_lc between " + quoteSqlString(start) + " and " + quoteSqlString(end);
}

// Finds entries of the period with one account blank, whatever their flag is as long as it is not
// blank. The runs of blanks in this and the next text are part of the test.
std::string firstCheck(const std::string& start, const std::string& end) {
    return std::string(" select Codigo_lc, data_lc from CTLANCAM   where data_lc between ") +
           quoteSqlString(start) + " and " + quoteSqlString(end) + " and " +
           " ( debito_lc = '' or credito_lc = '') and st_sinc <> '' ";
}

// Also takes accounts whose first character is a point once the blanks around them are gone: "
// .1.03" is trimmed to ".1.03" and its first character matches. Without the trim the leading blank
// would hide entry 000005.
std::string secondCheck(const std::string& start, const std::string& end) {
    return std::string(
               " select Codigo_lc, data_lc from CTLANCAM              where data_lc "
               "between ") +
           quoteSqlString(start) + " and " + quoteSqlString(end) + " and          " +
           " ( debito_lc = '' or credito_lc = ''             " +
           " or (substring(trim(debito_lc),1,1)) = '.'         " +
           " or (substring(trim(credito_lc),1,1)) = '.')       " + " and st_sinc <> '' ";
}

// The inner join gives no row when the debit account is blank or missing from the chart, and
// callers must expect that. Since l.* comes along, the entry's own columns can be read beside
// Desc_Debito.
std::string debitDescription(const std::string& code) {
    return " select l.*, c.desc_ct Desc_Debito from ctlancam l   inner join ctcontas c on "
           "c.codigo_ct = l.debito_lc  where l.codigo_lc = " +
           quoteSqlString(code);
}

// Same shape as the debit text but joined on credito_lc. Entry 000004 has a debit account and a
// blank credit account, so it finds a row there and none here.
std::string creditDescription(const std::string& code) {
    return " select l.*, c.desc_ct Desc_Credito from ctlancam l   inner join ctcontas c on "
           "c.codigo_ct = l.credito_lc  where l.codigo_lc = " +
           quoteSqlString(code);
}

// The changed-records query: branches 1 to 7 on one line, then one line per optional branch.
std::vector<std::string> changedRecords(int branches) {
    // The first branch names the columns Tabela, Codigo and Descricao for the whole union, so it
    // has to stay first. A plain union also removes equal rows across all branches. The joined
    // branches drop records whose customer or supplier does not exist.
    const std::string line1 =
        " select 'Fornecedor' Tabela, codigo_for Codigo, nome_for Descricao  from forneced   "
        "where st_sinc = " +
        kA +
        "  union select 'Clientes', codigo_cli, nome_cli  from clientes   where st_sinc = " + kA +
        "  union select '" + kNfSaidas +
        "', s.codigo_nf, c.nome_cli  from Sinf s  inner join clientes c on c.codigo_cli = "
        "s.codcli_nf   where s.st_sinc = " +
        kA +
        "  union select 'NF Entradas', s.codigo_nf, f.nome_for  from SinfEnt2 s  inner join "
        "Forneced f on f.codigo_for = s.cod_for_nf   where s.st_sinc = " +
        kA +
        "  union select 'Contas a Pagar', s.codigo_pg, f.nome_for  from sipgmov s  inner join "
        "Forneced f on f.codigo_for = s.cod_for   where s.st_sinc = " +
        kA +
        "  union select 'Contas a Receber', s.codigo_rb, c.nome_cli  from Sirbmov s  inner join "
        "clientes c on c.codigo_cli = s.cod_cli   where s.st_sinc = " +
        kA + "  union select '" + kCobranca +
        "', s.num_dup, c.nome_cli  from Cobranca s  inner join clientes c on c.codigo_cli = "
        "cast (s.codcli_dup as sql_char)   where s.st_sinc = " +
        kA;
    std::vector<std::string> lines = {line1};
    // Optional branches come in pairs, and the tests ask for 7, 9 or 11. A value of 8 would give
    // the same text as 7.
    if (branches >= 9) {
        lines.push_back(" union select '" + kCobranca2 +
                        "', s.num_dup, c.nome_cli  from Cob2 s  inner join clientes c on "
                        "c.codigo_cli = cast (s.codcli_dup as sql_char)   where s.st_sinc = " +
                        kA);
        lines.push_back(
            " union select 'Boletos ', s.num_dup, c.nome_cli  from SIBOLETO s  inner join "
            "clientes c on c.codigo_cli = s.cod_CLIENT   where s.st_sinc = " +
            kA);
    }
    // Adding these two implies the two before them, as 11 also passes the test for 9. The text is
    // a valid statement after each line, since each added line opens with its own union.
    if (branches >= 11) {
        lines.push_back(" union select '" + kLancContabeis +
                        "', codigo_lc, comp_lc  from ctlancam   where st_sinc = " + kA);
        // The bank branch puts the history text where the others have a code and the date where
        // they have a name. The cast makes the date a text like theirs, and it must come out day
        // first, as 01/03/2024.
        lines.push_back(
            " union select 'Banco 01', historico, cast (data as sql_char)  from SIBAN01   "
            "where st_sinc = " +
            kA);
    }
    return lines;
}

// The number and title serve the failure message. The size of rows doubles as the expected record
// count, so an empty list means a query that succeeds and finds nothing, not one that fails.
struct SqlCase {
    int number;
    std::string title;
    std::vector<std::string> lines;  // added one by one, as the program builds its texts
    std::vector<std::string> columns;
    Rows rows;  // in any order
};

// Eight rows from seven branches. The payables branch adds none because its table is empty, and
// invoice 000203, receivable 000012 and duplicate D4 are missing because their customers 99 and 77
// do not exist. The deleted customer 9 has the flag A but must not appear.
const Rows kChanged7 = {
    {"Fornecedor", "2", "FORN DOIS"},
    {"Fornecedor", "3", "O'HARA LTDA"},
    {"Clientes", "4", "D'AVILA"},  // twice in the table, once in the union
    {"Clientes", "6", "EDU"},
    {kNfSaidas, "000202", "EDU"},
    {"NF Entradas", "000101", "FORN DOIS"},
    {"Contas a Receber", "000011", "BRUNO"},
    {kCobranca, "D2", "EDU"},
};

// The first list is taken by value, so kChanged7 stays as it is when the longer lists are built
// from it.
Rows plus(Rows rows, const Rows& more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

std::vector<SqlCase> programCases() {
    const std::vector<std::string> changedColumns = {"Tabela", "Codigo", "Descricao"};
    // Each pair of branches adds one row per branch here, so the three reports expect 8, 10 and 12
    // rows. Customer 4 is doubled in the table, yet C22 is listed once.
    const Rows changed9 =
        plus(kChanged7, {{kCobranca2, "C22", "D'AVILA"}, {"Boletos ", "BD2", "EDU"}});
    const Rows changed11 = plus(changed9, {{kLancContabeis, "000006", "SEM CONTA"},
                                           {"Banco 01", "DEP'OSITO", "01/03/2024"}});
    // The expected rows follow from the tables of buildCompanyFolder. Periods show the rule for
    // dates: between '31/12/2023' and '01/01/2024' must find 000002 and 000003, although as plain
    // text the first bound is greater than the second and nothing would match. The reverse holds
    // for '01/02/2024' and '30/12/2023', which as dates enclose nothing. Highest codes of
    // character columns compare as text, so O'1 is above 000006 because a letter sorts after the
    // digits.
    return {
        // Export count texts, one per table.
        {1,
         "clientes pending with a code",
         {countText(" select * from CLIENTES where st_sinc <> ", " and codigo_cli <>")},
         {"CODIGO_CLI"},
         {{"1"}, {"2"}}},
        {2,
         "suppliers",
         {countText(" select * from forneced where st_sinc <> ", " and codigo_for <>")},
         {"CODIGO_FOR"},
         {{"1"}}},
        {3,
         "receivables",
         {countText(" select * from SIRBMOV where st_sinc <> ", " and codigo_rb <>")},
         {"CODIGO_RB"},
         {{"000010"}}},
        {4,
         "payables of an empty table",
         {countText(" select * from SIPGMOV where st_sinc <> ", " and codigo_pg <>")},
         {"CODIGO_PG"},
         {}},
        {5,
         "billing without a duplicate number",
         {countText(" select * from COBRANCA where st_sinc <> ", " and num_dup <>")},
         {"NUM_DUP"},
         {{"D1"}}},
        {6,
         "billing 2",
         {countText(" select * from COB2 where st_sinc <> ", " and num_dup <>")},
         {"NUM_DUP"},
         {{"C21"}}},
        {7,
         "bank slips",
         {countText(" select * from SIBOLETO where st_sinc <> ", " and num_dup <>")},
         {"NUM_DUP"},
         {{"BD1"}}},
        {8,
         "entry invoices",
         {countText(" select * from SINFENT2 where st_sinc <> ", " and codigo_nf <>")},
         {"CODIGO_NF"},
         {{"000100"}}},
        {9,
         "exit invoices",
         {countText(" select * from SINF where st_sinc <> ", " and codigo_nf <>")},
         {"CODIGO_NF"},
         {{"000200"}, {"000201"}, {"000198"}}},
        {10,
         "invoice registrations",
         {countText(" select * from SINFEREG where st_sinc <> ")},
         {"CODIGO_NF"},
         {{"000200"}}},
        {11,
         "movement types",
         {countText(" select * from TIPOMOV where st_sinc <> ")},
         {"CODIGO_TM"},
         {{"T1"}}},
        {12, "items", {countText(" select * from ITEM where st_sinc <> ")}, {"CODITEM"}, {{"I1"}}},
        {13,
         "product groups",
         {countText(" select * from SIGRUPO where st_sinc <> ")},
         {"CODIGO_GRU"},
         {{"G1"}}},
        {14,
         "company groups",
         {countText(" select * from SIGRUEMP where st_sinc <> ")},
         {"CODIGO_EMP"},
         {}},
        {15,
         "bank movements",
         {countText(" select * from SIBAN01 where st_sinc <> ")},
         {"HISTORICO", "DATA", "VALOR"},
         {{"TARIFA", "29/02/2024", "12.5"}}},
        // The three special count texts.
        {16,
         "accounting entries of a period across a month and a year",
         {ctlancamCount("31/12/2023", "31/01/2024")},
         {"CODIGO_LC", "DATA_LC"},
         {{"000002", "31/12/2023"}, {"000004", "31/01/2024"}, {"O'1", "20/01/2024"}}},
        {17,
         "entry invoice products with their header",
         {" select sp.* from SIPRONFE sp inner join sinfent2 s2 on s2.codigo_nf = sp.codigo_nf  "
          "where s2.st_sinc <> " +
          kS + " and s2.st_sinc <> " + kA + " and sp.st_sinc <> " + kS + " and sp.st_sinc <> " +
          kA},
         {"CODIGO_NFP"},
         {{"P1"}, {"P2"}}},
        {18,
         "exit invoice products, cancelled invoices left out",
         {" select P.* from SIPRONFS p                                                left join "
          "sinf s on s.codigo_nf = p.codigo_nf                             where p.st_sinc <> " +
          kS + " and p.st_sinc <> " + kA + " and s.nf_can <> " + kS + " and s.st_sinc <> " + kS +
          " and s.st_sinc <> " + kA},
         {"CODIGO_NF", "ST_SINC"},
         {{"000200", ""}, {"000198", "T"}}},
        // Single-side checks.
        {19,
         "first single-side check",
         {firstCheck("31/12/2023", "31/01/2024")},
         {"codigo_lc"},
         {{"000004"}}},
        {20,
         "second single-side check, account codes starting with a point",
         {secondCheck("30/12/2023", "01/02/2024")},
         {"CODIGO_LC", "DATA_LC"},
         {{"000004", "31/01/2024"}, {"000005", "01/02/2024"}}},
        {21,
         "single-side check of a period without such entries",
         {secondCheck("01/01/2024", "30/01/2024")},
         {"CODIGO_LC"},
         {}},
        // Accounting counts.
        {22,
         "entries to export",
         {" select count (Codigo_lc) total from CTLANCAM where st_sinc = " + kT},
         {"total"},
         {{"3"}}},
        {23,
         "entries of the period not exported",
         {" select count (Codigo_lc) total from CTLANCAM where data_lc between " +
          quoteSqlString("31/12/2023") + " and " + quoteSqlString("31/01/2024") +
          " and st_sinc = ''"},
         {"TOTAL"},
         {{"2"}}},
        // Account descriptions of the upload.
        {24,
         "debit description",
         {debitDescription("000001")},
         {"CODIGO_LC", "DESC_DEBITO"},
         {{"000001", "CAIXA"}}},
        {25,
         "credit description",
         {creditDescription("000001")},
         {"codigo_lc", "desc_credito"},
         {{"000001", "FORNECEDORES"}}},
        {26,
         "debit account missing from the chart",
         {debitDescription("000006")},
         {"DESC_DEBITO"},
         {}},
        {27, "credit account blank", {creditDescription("000004")}, {"DESC_CREDITO"}, {}},
        {28,
         "entry and account codes holding quotes",
         {creditDescription("O'1")},
         {"CODIGO_LC", "DESC_CREDITO"},
         {{"O'1", "CONTA COM ASPA"}}},
        {29,
         "debit description of an account code with blanks before it",
         {debitDescription("000005")},
         {"DESC_DEBITO"},
         {}},
        // Highest codes of the import.
        {30,
         "highest entry",
         {" select max(codigo_lc) codigo from ctlancam "},
         {"codigo"},
         {{"O'1"}}},
        {31,
         "highest receivable",
         {" select max(codigo_rb) codigo from sirbmov "},
         {"CODIGO"},
         {{"000012"}}},
        {32,
         "highest payable of an empty table reads empty",
         {" select max(codigo_pg) codigo from sipgmov "},
         {"codigo"},
         {{""}}},
        {33,
         "highest entry invoice",
         {" select max(codigo_nf) codigo from SINFENT2 "},
         {"codigo"},
         {{"000105"}}},
        {34,
         "highest reduced account code",
         {" select max (codredu_ct) CodRed from ctcontas "},
         {"CODRED"},
         {{"5"}}},
        {35,
         "latest invoice of the latest date",
         {" select max (codigo_nf) codigo, data_nf  from SINF ",
          "    where data_nf = (Select max(data_nf) data FROM SINF)     group by data_nf"},
         {"CODIGO", "DATA_NF"},
         {{"000203", "05/03/2024"}}},
        // Chart of accounts look-ups of the import.
        {36,
         "account present",
         {" select * from ctcontas where codigo_ct = " + quoteSqlString("1.1.02")},
         {"DESC_CT", "NATUR_CT"},
         {{"BANCO D'OESTE", "D"}}},
        {37,
         "account absent",
         {" select * from ctcontas where codigo_ct = " + quoteSqlString("9.9.99")},
         {"DESC_CT"},
         {}},
        {38,
         "account code holding a quote",
         {" select * from ctcontas where codigo_ct = " + quoteSqlString("3'1")},
         {"CODREDU_CT"},
         {{"4"}}},
        {39,
         "blank account code matches no account",
         {" select * from ctcontas where codigo_ct = " + quoteSqlString("")},
         {"DESC_CT"},
         {}},
        // Changed-records report.
        {40, "changed records, 7 branches", changedRecords(7), changedColumns, kChanged7},
        {41, "changed records, 9 branches", changedRecords(9), changedColumns, changed9},
        {42, "changed records, 11 branches", changedRecords(11), changedColumns, changed11},
        // Values holding quotes, dates across months and years.
        {43,
         "name holding a quote",
         {" select codigo_cli from clientes where nome_cli = " + quoteSqlString("D'AVILA")},
         {"codigo_cli"},
         {{"4"}, {"4"}}},
        {44,
         "between across a year's end",
         {" select codigo_lc from ctlancam where data_lc between '31/12/2023' and '01/01/2024'"},
         {"codigo_lc"},
         {{"000002"}, {"000003"}}},
        {45,
         "between with the later date first holds nothing",
         {" select codigo_lc from ctlancam where data_lc between '01/02/2024' and '30/12/2023'"},
         {"codigo_lc"},
         {}},
        {46,
         "date equality through the date tag",
         {" select codigo_lc from ctlancam where data_lc = '1/1/2024'"},
         {"codigo_lc"},
         {{"000003"}}},
        {47,
         "dates ordered as dates",
         {" select codigo_lc from ctlancam where data_lc > '31/01/2024'"},
         {"codigo_lc"},
         {{"000005"}}},
        {48,
         "blank character column equals ''",
         {" select codigo_lc from ctlancam where credito_lc = ''"},
         {"codigo_lc"},
         {{"000004"}}},
        {49, "deleted records are not seen", {" select count(*) n from clientes"}, {"n"}, {{"7"}}},
    };
}

// Tests of this fixture share one folder, built once, and must leave it unchanged: the expected
// rows of one would otherwise depend on which others ran before it. Tests that write use
// LocalSqlChanges.
class LocalSql : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The folder is held by pointer because it has
    // to be built here and removed at the end of the suite, not at the start and end of the
    // program.
    static void SetUpTestSuite() {
        folder_ = new fixture::TempFolder("company");
        buildCompanyFolder(folder_->path());
    }
    // Deleting the object removes the folder from disk. Each test's connection is already gone by
    // then, as it is a member of the test object.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // Index files are named first, then the folder, then the connection is made. The folder has to
    // be set before connect, which throws without one.
    void SetUp() override {
        nameIndexFiles(connection_);
        connection_.setConnectPath(folder_->path());
        connection_.connect();
    }

    // The query lives for this one call, and the rows are plain text by the time it is closed, so
    // the caller can compare them freely.
    Rows run(const std::string& sql, const std::vector<std::string>& columns) {
        Query query(connection_);
        query.addSql(sql);
        query.open();
        return readRows(query, columns);
    }

    static fixture::TempFolder* folder_;
    // GoogleTest makes a new fixture object for each test, so tables taken up and records counted
    // by one test do not carry over to the next.
    Connection connection_;
};

fixture::TempFolder* LocalSql::folder_ = nullptr;

TEST_F(LocalSql, ProgramTexts) {
    for (const SqlCase& c : programCases()) {
        SCOPED_TRACE("case " + std::to_string(c.number) + ": " + c.title);
        Query query(connection_);
        // Closing and clearing a query that was never opened must do no harm: the program does
        // both before it builds each text.
        query.close();
        query.clearSql();
        for (const std::string& line : c.lines) query.addSql(line);
        // The error is reported under the case's trace and the loop goes on, so one refused text
        // does not hide the results of the others.
        try {
            query.open();
        } catch (const zelvo::Error& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        // Asked before any row is read, so the count has to be known right after opening and not
        // just once the end is reached.
        EXPECT_EQ(query.recordCount(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(sorted(readRows(query, c.columns)), sorted(c.rows));
        // Counted without keeping the rows, as the export counts what it will send; the text
        // again with a closing semicolon and a line comment after it.
        EXPECT_EQ(query.countRows(), static_cast<int>(c.rows.size()));
        // Counting leaves the query without an open result, even though one was open when the
        // count began. A caller who wants rows after countRows has to open again.
        EXPECT_FALSE(query.active());
        // Goes onto the end of the text already there, as an SQL line like the others. The closing
        // semicolon and the comment must not count as a second statement.
        query.addSql("; -- end");
        EXPECT_EQ(query.countRows(), static_cast<int>(c.rows.size()));
    }
}

// Pins down the text that asText gives for each kind of value, since the callers compare and send
// these texts.
TEST_F(LocalSql, TextFormsOfValues) {
    struct FormCase {
        std::string sql;
        std::string text;
    };
    // The sum is 10 + 20 + 30 + 40 + 50 + 60 + 70 = 280, with no decimals shown. A third stops
    // after 15 digits. Dates come out day first, also when a text result merely has the ISO form.
    // The latest date is 01/02/2024, though 31/12/2023 is greater as text. Accented letters are
    // single bytes in Windows-1252, so upper, lower, substring and length must count and fold them
    // by that code page: two such letters have length 2, not 4.
    const FormCase cases[] = {
        {"select valor_lc from ctlancam where codigo_lc = '000001'", "10"},
        {"select valor from siban01 where historico = 'TARIFA'", "12.5"},
        {"select codredu_ct from ctcontas where codigo_ct = '2.1.02'", "5"},
        {"select sum(valor_lc) from ctlancam", "280"},
        {"select -0.25", "-0.25"},
        {"select 1.0 / 3", "0.333333333333333"},
        {"select data_lc from ctlancam where codigo_lc = '000003'", "01/01/2024"},
        {"select max(data_lc) from ctlancam", "01/02/2024"},
        {"select cast(data as sql_char) from siban01 where historico = 'TARIFA'", "29/02/2024"},
        {"select cast (codcli_dup as sql_char) from cobranca where num_dup = 'D1'", "1"},
        {"select cast(valor as sql_char) from siban01 where historico = 'TARIFA'", "12.5"},
        {"select debito_lc from ctlancam where codigo_lc = '000005'", " .1.03"},
        {"select '2024-01-05' || ''", "05/01/2024"},
        {"select codigo_ct from ctcontas where codigo_ct = '1.1.01'", "1.1.01"},
        {"select upper('a\xe7\xe3o')", "A\xc7\xc3O"},
        {"select lower('\xc9' || 'GUA')", "\xe9gua"},
        {"select substring('Jo\xe3o Silva', 3, 3)", "\xe3o "},
        {"select substr('Jo\xe3o', -2)", "\xe3o"},
        {"select length('\xe7\xe3')", "2"},
        {"select trim('  x  ')", "x"},
        {"select max(codigo_pg) from sipgmov", ""},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.sql);
        Query query(connection_);
        query.addSql(c.sql);
        query.open();
        // An assertion that ends the test, since there would be no row to take the value from in
        // the next line.
        ASSERT_EQ(query.recordCount(), 1);
        // Expressions such as sum(valor_lc) have no name given in the text, so the column's own
        // name is asked for first and then looked up.
        EXPECT_EQ(query.fieldByName(query.fieldName(0)).asText(), c.text);
    }
}

TEST_F(LocalSql, LookUpsFindWhatSqlEqualityFinds) {
    struct LookUp {
        std::string sql;
        Rows rows;
    };
    // Index keys have a fixed width and SQL values do not, which is where the two can disagree.
    // 'O''1 ' with a blank at the end must find nothing although the key is padded with blanks,
    // and '0000011' must not be cut to six characters and find 000001. Number 5.5 must not be
    // rounded to a key, and a comparison with null finds nothing. Joins of a numeric with a
    // character column must match without a cast.
    const LookUp cases[] = {
        // Through a tag (CTCODLC, CTCODCT, CTDATLC, CTCODRED), a hash, or a scan: the same rows.
        {"select codigo_lc from ctlancam where codigo_lc = 'o''1' collate nocase", {{"O'1"}}},
        {"select codigo_lc from ctlancam where codigo_lc = 'O''1'", {{"O'1"}}},
        {"select codigo_lc from ctlancam where codigo_lc = 'O''1 '", {}},
        {"select codigo_lc from ctlancam where codigo_lc = '0000011'", {}},
        {"select codigo_ct from ctcontas where codredu_ct = 5", {{"2.1.02"}}},
        {"select codigo_ct from ctcontas where codredu_ct = 5.0", {{"2.1.02"}}},
        {"select codigo_ct from ctcontas where codredu_ct = '5'", {{"2.1.02"}}},
        {"select codigo_ct from ctcontas where codredu_ct = 5.5", {}},
        {"select codigo_ct from ctcontas where desc_ct = 'caixa'", {}},
        {"select codigo_ct from ctcontas where desc_ct = 'caixa' collate nocase", {{"1.1.01"}}},
        {"select codigo_cli from clientes where codigo_cli = 4", {{"4"}, {"4"}}},
        {"select codigo_lc from ctlancam where data_lc = '2024-01-01'", {{"000003"}}},
        {"select codigo_lc from ctlancam where data_lc = null", {}},
        {"select c.codigo_cli from cobranca s inner join clientes c on c.codigo_cli = "
         "s.codcli_dup",
         {{"1"}, {"6"}, {"3"}}},
        {"select s.num_dup from clientes c inner join cobranca s on s.codcli_dup = c.codigo_cli "
         "where c.st_sinc = 'A'",
         {{"D2"}}},
    };
    for (const LookUp& c : cases) {
        SCOPED_TRACE(c.sql);
        Query query(connection_);
        query.addSql(c.sql);
        query.open();
        // Each text selects one column, so its name at position 0 is enough to read the result
        // whatever it is called.
        EXPECT_EQ(sorted(readRows(query, {query.fieldName(0)})), sorted(c.rows));
    }
}

TEST_F(LocalSql, ReadingFollowsTheProgramsHabits) {
    // Before the first open a query looks like an empty result to eof and recordCount, but it has
    // no columns yet, so asking for a field is an error.
    Query query(connection_);
    EXPECT_TRUE(query.eof());
    EXPECT_EQ(query.recordCount(), 0);
    EXPECT_THROW(query.fieldByName("codigo"), zelvo::Error);

    // An empty result: its fields read empty, as the upload expects of a missing account.
    query.addSql(debitDescription("000006"));
    query.open();
    EXPECT_TRUE(query.eof());
    EXPECT_EQ(query.recordCount(), 0);
    // The columns are known even with no rows. A field of the result reads as empty text, null and
    // 0, while a name that is not a column still throws, so a misspelt name is not mistaken for a
    // missing account.
    EXPECT_EQ(query.fieldByName("desc_debito").asText(), "");
    EXPECT_TRUE(query.fieldByName("DESC_DEBITO").isNull());
    EXPECT_EQ(query.fieldByName("Desc_Debito").asInteger(), 0);
    EXPECT_THROW(query.fieldByName("DESC_NOTHING"), zelvo::Error);

    // Next past the last row leaves the last row current.
    query.close();
    query.clearSql();
    // Two rows are expected, 1.1.01 and then 1.1.02, to walk past the end in small steps.
    query.addSql("select codigo_ct, codredu_ct from ctcontas where codredu_ct in (1, 2)");
    query.open();
    ASSERT_EQ(query.recordCount(), 2);
    // Moves onto the second and last row, which is not the end yet. The end is reached by the call
    // to next after it, so a loop on eof handles the last row too.
    query.next();
    EXPECT_FALSE(query.eof());
    query.next();
    EXPECT_TRUE(query.eof());
    EXPECT_EQ(query.fieldByName("CODIGO_CT").asText(), "1.1.02");
    // A further call at the end changes nothing: the code of the second account, 2, can still be
    // read.
    query.next();
    EXPECT_EQ(query.fieldByName("codredu_ct").asInteger(), 2);

    // Whole numbers from text, dates from date columns and from ISO texts.
    query.close();
    query.clearSql();
    query.addSql(
        "select '000042' a, ' 7 ' b, 'x1' c, 12.5 d, data_nf e, '' f, 'abc' g "
        "from sinf where codigo_nf = '000198'");
    query.open();
    // Leading zeros and blanks around a number are accepted, as in '000042' and ' 7 '. Text that
    // is no number and a number with decimals throw, so 12.5 is never rounded in silence.
    EXPECT_EQ(query.fieldByName("a").asInteger(), 42);
    EXPECT_EQ(query.fieldByName("b").asInteger(), 7);
    EXPECT_THROW(query.fieldByName("c").asInteger(), zelvo::Error);
    EXPECT_THROW(query.fieldByName("d").asInteger(), zelvo::Error);
    // The extra parentheses keep the commas inside the braces from being taken as separate
    // arguments of the macro.
    EXPECT_EQ(query.fieldByName("e").asDate(), (zelvo::Date{2024, 2, 28}));
    // Empty text is a missing date, not a failure. Text that is neither empty nor a date, as in
    // the next line, throws.
    EXPECT_EQ(query.fieldByName("f").asDate(), std::nullopt);
    EXPECT_THROW(query.fieldByName("g").asDate(), zelvo::Error);

    // Closing drops the result, not the text.
    query.close();
    EXPECT_FALSE(query.active());
    EXPECT_TRUE(query.eof());
    // Opens again with no text added in between, which works because close keeps the text and
    // clearSql is what removes it.
    query.open();
    EXPECT_EQ(query.recordCount(), 1);
}

TEST_F(LocalSql, RefusesWhatItCannotRunWithAClearMessage) {
    struct ErrorCase {
        std::string sql;
        std::string message;  // a part of the error text
    };
    // Covers four kinds of refusal: a table file that is not there, errors in the SQL itself,
    // statements that would write or reach outside the folder, and texts that do not hold exactly
    // one complete statement. The messages are matched in part so that the wording around them may
    // change.
    const ErrorCase cases[] = {
        {"select * from naoexiste", "NAOEXISTE.dbf"},
        {"select * from clientes where", "incomplete input"},
        {"select * from clientes wher codigo_cli = 1", "syntax error"},
        {"select nada from clientes", "no such column: nada"},
        {"insert into clientes (codigo_cli) values ('x')", "only reads"},
        {"delete from clientes", "only reads"},
        {"drop table clientes", "only reads"},
        {"attach database '/tmp/x.db' as x", "only reads"},
        {"pragma table_info(clientes)", "only reads"},
        {"select * from clientes; delete from clientes", "more than one statement"},
        {"select * from clientes where codigo_cli = 'x", "never closed"},
        {"", "empty"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.sql);
        Query query(connection_);
        query.addSql(c.sql);
        try {
            query.open();
            // Reached when open did not throw. It records the failure and lets the loop go on to
            // the next text.
            ADD_FAILURE() << "no error";
        } catch (const zelvo::Error& error) {
            std::string text = error.what();
            std::string wanted = c.message;
            // Both sides are put in capitals before the search, so the case of a file name or of
            // the first word in a message does not decide the result.
            std::transform(text.begin(), text.end(), text.begin(), ::toupper);
            std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::toupper);
            EXPECT_NE(text.find(wanted), std::string::npos) << error.what();
        }
        // A failed open must leave no half-open result behind, so the object can be used again
        // without closing it first.
        EXPECT_FALSE(query.active());
    }
    // The connection still works after every refusal.
    EXPECT_EQ(run("select count(*) n from forneced", {"n"}), (Rows{{"4"}}));
}

TEST_F(LocalSql, LookUpsThroughTagsReadOnlyTheRecordsFound) {
    // Warm up: take the tables up and read the index entries once.
    run(debitDescription("000002"), {"DESC_DEBITO"});
    // The counter runs on for the life of the connection, so the cost of a stretch of work is the
    // difference of two readings.
    const std::uint64_t before = connection_.recordsRead();
    // These four entries have both accounts in the chart, so each of the eight queries needs one
    // entry and one account, 16 records in all. Scanning both tables instead would read 7 + 5
    // records per query, or 96, well above the limit.
    for (const char* code : {"000001", "000002", "000003", "O'1"}) {
        run(debitDescription(code), {"DESC_DEBITO"});
        run(creditDescription(code), {"DESC_CREDITO"});
    }
    // One entry and one account per query, nothing scanned.
    EXPECT_LE(connection_.recordsRead() - before, 8u * 2u);
}

// A second folder for the tests that change files.
class LocalSqlChanges : public ::testing::Test {
  protected:
    // Builds the whole folder again for each test, because each of them writes to it. This is
    // slower than the shared folder, so tests that just read belong in LocalSql.
    void SetUp() override {
        buildCompanyFolder(folder_.path());
        nameIndexFiles(connection_);
        connection_.setConnectPath(folder_.path());
        connection_.connect();
    }

    Rows run(const std::string& sql, const std::vector<std::string>& columns) {
        Query query(connection_);
        query.addSql(sql);
        query.open();
        return readRows(query, columns);
    }

    // Declared before the connection so that it is destroyed after it: members go in reverse
    // order, and the files are let go before the folder is removed.
    fixture::TempFolder folder_{"changes"};
    Connection connection_;
};

TEST_F(LocalSqlChanges, SeesRecordsAppendedAndChangedAMomentEarlier) {
    // The same text is run before and after each change. The first run finds nothing, and that
    // answer must not be kept for the later ones.
    const std::string lookUp =
        " select * from ctcontas where codigo_ct = " + quoteSqlString("4.1.01");
    EXPECT_EQ(run(lookUp, {"DESC_CT"}), Rows{});
    EXPECT_EQ(run(" select max (codredu_ct) CodRed from ctcontas ", {"CodRed"}), (Rows{{"5"}}));

    // The import appends a missing account and looks it up again at once.
    fixture::appendRows(folder_.path(), "CTCONTAS", {{"4.1.01", "RECEITAS", "6", "C", "A"}},
                        {"CTCODCT", "CTCODRED", "CTDESCCT"});
    EXPECT_EQ(run(lookUp, {"DESC_CT"}), (Rows{{"RECEITAS"}}));
    // The maximum moves from 5 to 6 with the new account, so a result worked out from the numeric
    // tag has to follow the append as well.
    EXPECT_EQ(run(" select max (codredu_ct) CodRed from ctcontas ", {"CodRed"}), (Rows{{"6"}}));

    // An edit of a record already read is seen too.
    {
        zelvo::xbase::TableOptions options;
        // The new description changes the key in CTDESCCT, so the index files are named to have
        // that entry moved with the record.
        options.indexFiles = {"CTCODCT", "CTCODRED", "CTDESCCT"};
        zelvo::xbase::Table table(folder_.path(), "CTCONTAS", options);
        // The filter is how the record is found: once the table opens, the first record that
        // passes it is the current one, and edit works on the current record.
        table.setFilter("CODIGO_CT = '4.1.01'");
        table.setFiltered(true);
        table.open();
        ASSERT_FALSE(table.eof());
        table.edit();
        table.fieldByName("DESC_CT").setText("RECEITAS DE VENDAS");
        // Writes the record. The table goes out of scope at the end of this block, so the query
        // below reads through its own connection with no other user of the files.
        table.post();
    }
    EXPECT_EQ(run(lookUp, {"DESC_CT"}), (Rows{{"RECEITAS DE VENDAS"}}));
    // Another account, found through the same tag, must still be right after the changes around
    // it.
    EXPECT_EQ(run(debitDescription("000001"), {"DESC_DEBITO"}), (Rows{{"CAIXA"}}));
}

TEST_F(LocalSqlChanges, RecordsAppendedWithoutTheIndexAreStillFound) {
    // A program that appends without keeping CTCODCT current leaves the tag short of a record:
    // look-ups must not trust it.
    EXPECT_EQ(run(" select desc_ct from ctcontas where codigo_ct = '5.1.01'", {"desc_ct"}), Rows{});
    // No index files are passed, so the table has six records while CTCODCT still holds the five
    // entries from before. The earlier query has already used the connection, so the difference
    // has to be noticed on the next one.
    fixture::appendRows(folder_.path(), "CTCONTAS", {{"5.1.01", "DESPESAS", "7", "D", "A"}});
    EXPECT_EQ(run(" select desc_ct from ctcontas where codigo_ct = '5.1.01'", {"desc_ct"}),
              (Rows{{"DESPESAS"}}));
}

TEST_F(LocalSqlChanges, AnIndexFileRebuiltUnderItsNameIsReadAgain) {
    const std::string lookUp = " select desc_ct from ctcontas where codigo_ct = '2.1.09'";
    // Makes the connection take up the old index first. Without this query the test would pass
    // even if an index once read were never looked at again.
    EXPECT_EQ(run(" select desc_ct from ctcontas where codigo_ct = '2.1.02'", {"desc_ct"}),
              (Rows{{"SALARIOS"}}));
    // A program changes an account code without keeping CTCODCT current ...
    {
        // Opened without index files, so the old CTCODCT keeps its entry for 2.1.02. An edit
        // leaves the number of records as it was, so comparing that number with the entries of the
        // tag would not reveal the change.
        zelvo::xbase::Table table(folder_.path(), "CTCONTAS");
        table.setFilter("CODIGO_CT = '2.1.02'");
        table.setFiltered(true);
        table.open();
        ASSERT_FALSE(table.eof());
        table.edit();
        table.fieldByName("CODIGO_CT").setText("2.1.09");
        table.post();
    }
    // ... and a reindex writes the index anew and puts it in place of the old file.
    fixture::createIndex(folder_.path(), "CTCONTAS", "CTCODCT.NEW", {{"CTCODCT", "CODIGO_CT"}});
    // The rename puts a different file under the old name. A handle opened before still reads the
    // old contents, so the connection has to find out that the name now leads to another file.
    fixture::fs::rename(folder_.path() / "CTCODCT.NEW", folder_.path() / "CTCODCT.CDX");
    EXPECT_EQ(run(lookUp, {"desc_ct"}), (Rows{{"SALARIOS"}}));
    // The old code must be gone too: an answer from the old index would still lead to this record.
    EXPECT_EQ(run(" select desc_ct from ctcontas where codigo_ct = '2.1.02'", {"desc_ct"}), Rows{});
}

TEST_F(LocalSqlChanges, SeesWhatAnotherProcessAppended) {
    EXPECT_EQ(run(" select count(*) n from sirbmov", {"n"}), (Rows{{"3"}}));
    // The child starts with a copy of the parent's memory, but its append happens in its own
    // process. Nothing in the parent's objects can tell of it, so the parent must learn of the new
    // record from the file.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int status = 0;
        // No exception may leave this block, or the child would go on into the test framework. A
        // failure is passed to the parent as the exit status instead.
        try {
            fixture::appendRows(folder_.path(), "SIRBMOV", {{"000013", "1", ""}});
        } catch (...) {
            status = 1;
        }
        // Ends the child at once, without running destructors. A normal return would carry on with
        // the test in the child and remove the folder the parent is still using.
        _exit(status);
    }
    int status = -1;
    // Waits for the child before querying, so the record is surely written when the count is
    // taken. The next line tells a failed append from a query that does not see it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(run(" select count(*) n from sirbmov", {"n"}), (Rows{{"4"}}));
    EXPECT_EQ(run(" select max(codigo_rb) codigo from sirbmov ", {"codigo"}), (Rows{{"000013"}}));
}

TEST_F(LocalSqlChanges, ATableFileReplacedWithNewFieldsIsTakenUpAgain) {
    // Takes the table up with its two fields, so the connection knows the old layout when the file
    // is replaced.
    EXPECT_EQ(run(" select count(*) n from tipomov", {"n"}), (Rows{{"2"}}));
    {
        Query query(connection_);
        query.addSql(" select * from tipomov");
        query.open();
        EXPECT_EQ(query.fieldCount(), 2);
    }
    // The accounting program rebuilds a table as a new file under the old name.
    fixture::createTable(folder_.path(), "TIPOMOV.NEW",
                         {{"CODIGO_TM", 'C', 3}, {"DESC_TM", 'C', 20}, {"ST_SINC", 'C', 1}});
    // The new file is complete but empty at this point, and the append below finds it under the
    // old name. Its records are longer by the 20 characters of DESC_TM, so reading them with the
    // old layout would give wrong values.
    fixture::fs::rename(folder_.path() / "TIPOMOV.NEW", folder_.path() / "TIPOMOV.DBF");
    fixture::appendRows(folder_.path(), "TIPOMOV", {{"T9", "NOVO", "A"}});
    {
        // The same text as before, prepared with the old fields.
        Query query(connection_);
        query.addSql(" select * from tipomov");
        query.open();
        // The star has to stand for the fields of the new file. A statement kept from the first
        // run would still give 2.
        EXPECT_EQ(query.fieldCount(), 3);
        EXPECT_EQ(readRows(query, {"CODIGO_TM", "DESC_TM"}), (Rows{{"T9", "NOVO"}}));
    }
    EXPECT_EQ(run(" select codigo_tm, desc_tm from tipomov", {"codigo_tm", "desc_tm"}),
              (Rows{{"T9", "NOVO"}}));
}

TEST_F(LocalSqlChanges, JoinsWithoutATagBuildOneHashPerStatement) {
    // Many receivables against the customers (no index file): a scan per receivable would
    // read the customers once per row.
    // Customers 1, 2, 3 and 6 exist once, 4 twice, 5, 7, 8 and 9 not at all (7 and 9 are
    // deleted); 000011 of the folder matches customer 2.
    const int matchesOfCode[10] = {0, 1, 1, 1, 2, 0, 1, 0, 0, 0};
    // Starts at 1 for receivable 000011, already in the folder. Receivable 000012 also has the
    // flag A but points at customer 99 and adds nothing.
    std::size_t matches = 1;
    std::vector<std::vector<std::string>> rows;
    // The codes go round from 1 to 9. Of 400 rows, codes 1 to 4 get 45 each and the others 44, so
    // the matches are 45 + 45 + 45 + 90 + 44 = 269, and 270 with the one above.
    for (int i = 0; i < 400; ++i) {
        rows.push_back({"R" + std::to_string(i), std::to_string(1 + i % 9), "A"});
        matches += static_cast<std::size_t>(matchesOfCode[1 + i % 9]);
    }
    fixture::appendRows(folder_.path(), "SIRBMOV", rows);
    const std::uint64_t before = connection_.recordsRead();
    const Rows found =
        run(" select s.codigo_rb, c.nome_cli from Sirbmov s inner join clientes c on "
            "c.codigo_cli = s.cod_cli where s.st_sinc = 'A'",
            {"codigo_rb", "nome_cli"});
    const std::uint64_t read = connection_.recordsRead() - before;
    EXPECT_EQ(found.size(), matches);
    // Each table read twice at most (a first run, then the hash), plus the records found; a
    // scan of the customers per receivable would read 9 x 403.
    EXPECT_LE(read, 2u * (403u + 9u) + 2u * matches);
}

TEST(LocalSqlVisualFoxPro, StructuralIndexAndMemoFields) {
    fixture::TempFolder folder("vfp");
    // The last argument asks for the Visual FoxPro form, which comes with a structural index file.
    // The next call adds its tag to that file while the table is empty, and the append below names
    // no index file at all.
    fixture::createTable(
        folder.path(), "notas.dbf",
        {{"CODIGO", 'C', 6}, {"OBS", 'M', 0}, {"VALOR", 'N', 10, 2}, {"ATIVO", 'L', 1}}, true);
    fixture::createIndex(folder.path(), "NOTAS", "notas.cdx", {{"CODIGO", "CODIGO"}});
    std::vector<std::vector<std::string>> rows;
    // Odd numbers get T and even ones F, so half of the 300 records are active. Each memo text has
    // a line break in it, to check that it is read whole and not cut at the first line.
    for (int i = 1; i <= 300; ++i) {
        rows.push_back({std::to_string(i), "observa\xe7\xe3o " + std::to_string(i) + "\nlinha 2",
                        std::to_string(i) + ".5", i % 2 ? "T" : "F"});
    }
    fixture::appendRows(folder.path(), "NOTAS", rows);

    // No index file named: the structural one comes with the table.
    Connection connection;
    connection.setConnectPath(folder.path());
    connection.connect();
    Query query(connection);
    query.addSql("select codigo, obs, valor, ativo from NOTAS where codigo = '150'");
    // A first run to take up the table and its index, so that the second one is measured by
    // itself. It may read one record, the one the tag leads to; a scan would read 300.
    query.open();
    const std::uint64_t before = connection.recordsRead();
    query.open();
    EXPECT_LE(connection.recordsRead() - before, 1u);
    EXPECT_EQ(readRows(query, {"codigo", "obs", "valor", "ativo"}),
              (Rows{{"150", "observa\xe7\xe3o 150\nlinha 2", "150.5", "F"}}));
    query.close();
    query.clearSql();
    // The logical column compares as the text T. All 300 memos end in the same words, so the 150
    // rows found are the odd numbers.
    query.addSql("select count(*) n from notas where obs like '%linha 2' and ativo = 'T'");
    query.open();
    EXPECT_EQ(readRows(query, {"n"}), (Rows{{"150"}}));
}

TEST(LocalSqlConnection, PointsAtOneFolderAtATime) {
    fixture::TempFolder first("first");
    fixture::TempFolder second("second");
    fixture::createTable(first.path(), "CLIENTES.DBF", {{"CODIGO_CLI", 'C', 5}});
    fixture::appendRows(first.path(), "CLIENTES", {{"A"}});
    fixture::createTable(second.path(), "clientes.dbf", {{"CODIGO_CLI", 'C', 5}});
    fixture::appendRows(second.path(), "CLIENTES", {{"B"}, {"C"}});

    Connection connection;
    Query query(connection);
    // The text is set once, before there is any connection, and stays in the query through the
    // failed open and the change of folder further down.
    query.addSql("select codigo_cli from clientes");
    EXPECT_THROW(query.open(), zelvo::Error);          // not connected
    EXPECT_THROW(connection.connect(), zelvo::Error);  // no folder

    connection.setConnectPath(first.path());
    EXPECT_EQ(connection.connectPath(), first.path());
    connection.connect();
    EXPECT_TRUE(connection.connected());
    query.open();
    EXPECT_EQ(readRows(query, {"codigo_cli"}), (Rows{{"A"}}));
    // The folder cannot be changed while connected. The attempt throws, and the caller has to
    // disconnect first.
    EXPECT_THROW(connection.setConnectPath(second.path()), zelvo::Error);

    // Every run disconnects, points the connection at its company and connects again.
    connection.disconnect();
    connection.setConnectPath(second.path());
    connection.connect();
    // The same query object and text now have to read the other folder's file, whose name also
    // differs in case. Tables or statements kept from the first folder would give A again.
    query.open();
    EXPECT_EQ(sorted(readRows(query, {"codigo_cli"})), (Rows{{"B"}, {"C"}}));

    connection.disconnect();
    // A second disconnect in a row must pass without an error, so cleaning up does not need to ask
    // for the state first.
    connection.disconnect();
    // A folder that does not exist is accepted here and refused by connect, after which the
    // connection still reports that it is not connected.
    connection.setConnectPath(second.path() / "missing");
    EXPECT_THROW(connection.connect(), zelvo::Error);
    EXPECT_FALSE(connection.connected());
}

}  // namespace
