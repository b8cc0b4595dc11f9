/*
 * Composes the strings the export run shows and the queries it gives to its local SQL connection;
 * nothing is executed here. Each function depends on its arguments and constant tables alone, so
 * call order does not matter. Values that vary between calls go through q(), while table names
 * serve only as lookup keys and are never pasted into SQL. The column names and aliases selected
 * here are what callers read back by name, so the two must change together.
 */
#include "sync/export/export_texts.h"

#include <array>

#include "common/error.h"
#include "common/translation.h"
#include "common/sql_quote.h"

namespace zelvo::sync {

namespace {

std::string q(std::string_view value) {
    return quoteSqlString(value);
}

// Uses the same formatDate() form as the run's messages and log, so a change of that form reaches
// these queries as well.
std::string q(const Date& date) {
    return quoteSqlString(formatDate(date));
}

// " st_sinc <> 'S' and st_sinc <> 'A'" after a table's base text, then its key piece (if any)
// compared with an empty text.
struct CountText {
    std::string_view table;
    // Must end right before the first state value, including the blank after "<>".
    std::string_view base;
    std::string_view keyPiece;  // empty: none
};

// The tables whose count needs no join or period; countQueryText() handles CTLANCAM, SIPRONFE and
// SIPRONFS itself. The size must match the rows: one too many does not compile, one too few leaves
// an entry with an empty table name.
constexpr std::array<CountText, 15> kCountTexts = {{
    {"CLIENTES", " select * from CLIENTES where st_sinc <> ", " and codigo_cli <>"},
    {"FORNECED", " select * from forneced where st_sinc <> ", " and codigo_for <>"},
    {"SIRBMOV", " select * from SIRBMOV where st_sinc <> ", " and codigo_rb <>"},
    {"SIPGMOV", " select * from SIPGMOV where st_sinc <> ", " and codigo_pg <>"},
    {"COBRANCA", " select * from COBRANCA where st_sinc <> ", " and num_dup <>"},
    {"COB2", " select * from COB2 where st_sinc <> ", " and num_dup <>"},
    {"SIBOLETO", " select * from SIBOLETO where st_sinc <> ", " and num_dup <>"},
    {"SINFENT2", " select * from SINFENT2 where st_sinc <> ", " and codigo_nf <>"},
    {"SINF", " select * from SINF where st_sinc <> ", " and codigo_nf <>"},
    {"SINFEREG", " select * from SINFEREG where st_sinc <> ", ""},
    {"TIPOMOV", " select * from TIPOMOV where st_sinc <> ", ""},
    {"ITEM", " select * from ITEM where st_sinc <> ", ""},
    {"SIGRUPO", " select * from SIGRUPO where st_sinc <> ", ""},
    {"SIGRUEMP", " select * from SIGRUEMP where st_sinc <> ", ""},
    {"SIBAN01", " select * from SIBAN01 where st_sinc <> ", ""},
}};

}  // namespace

std::string exportSummaryHeading() {
    // Makes 1 + 26 + 19 + 27 = 73 characters, but 75 bytes, since Ç and Ã take two bytes each in
    // UTF-8.
    return " " + std::string(26, '*') + " RESUMO EXPORTAÇÃO " + std::string(27, '*');
}

std::string uploadFilter(bool accountingChecked) {
    // The accounting box decides this for every table of the run, not just CTLANCAM. A record in
    // state "T" passes both forms, which lets recovery by key use the wider one whichever form the
    // stopped run had.
    return accountingChecked ? "ST_SINC = 'T'" : "ST_SINC <> 'S' and ST_SINC <> 'A'";
}

std::string countQueryText(std::string_view table, const Date& start, const Date& end) {
    const std::string S = q("S");
    const std::string A = q("A");
    if (table == "CTLANCAM") {
        // BETWEEN includes both end dates, as the marking phase does when it compares DATA_LC with
        // the period.
        return " select * from CTLANCAM where st_sinc <> " + S + " and st_sinc <> " + A +
               " and data_lc between " + q(start) + " and " + q(end);
    }
    if (table == "SIPRONFE") {
        // An item counts only while both it and its invoice in sinfent2 are neither "S" nor "A".
        // The records actually sent are chosen by uploadFilter() on the table itself, so this
        // number may differ from theirs.
        return " select sp.* from SIPRONFE sp inner join sinfent2 s2 on s2.codigo_nf = "
               "sp.codigo_nf  where s2.st_sinc <> " +
               S + " and s2.st_sinc <> " + A + " and sp.st_sinc <> " + S + " and sp.st_sinc <> " +
               A;
    }
    if (table == "SIPRONFS") {
        // The runs of blanks also separate the SQL words; at least one must stay on each side of
        // the join. Items whose sinf row has nf_can "S" are left out.
        return " select P.* from SIPRONFS p" + std::string(48, ' ') +
               "left join sinf s on s.codigo_nf = p.codigo_nf" + std::string(29, ' ') +
               "where p.st_sinc <> " + S + " and p.st_sinc <> " + A + " and s.nf_can <> " + S +
               " and s.st_sinc <> " + S + " and s.st_sinc <> " + A;
    }
    // Names match exactly, case included: "ITEM" is found, "item" falls through to the error.
    for (const CountText& text : kCountTexts) {
        if (text.table != table) continue;
        // For ITEM this gives " select * from ITEM where st_sinc <> 'S' and st_sinc <> 'A'", with
        // no key piece after it.
        std::string sql = std::string(text.base) + S + " and st_sinc <> " + A;
        if (!text.keyPiece.empty()) sql += std::string(text.keyPiece) + q("");
        return sql;
    }
    throw Error(fill(translate("sync", "The export has no count query for table %1."), {table}));
}

// One row found is enough for the marking phase to skip CTLANCAM. The parentheses keep the OR
// together; without them AND would bind first and the period would no longer limit the credit
// test.
std::string firstSingleSideCheck(const Date& start, const Date& end) {
    return " select Codigo_lc, data_lc from CTLANCAM   where data_lc between " + q(start) +
           " and " + q(end) + " and " + " ( debito_lc = '' or credito_lc = '') and st_sinc <> '' ";
}

// Trimming comes before the first character is taken, so " .12" is caught like ".12". The upload
// lists codigo_lc of each row found in the summary and then sends no entries.
std::string secondSingleSideCheck(const Date& start, const Date& end) {
    return " select Codigo_lc, data_lc from CTLANCAM              where data_lc between " +
           q(start) + " and " + q(end) + " and          " +
           " ( debito_lc = '' or credito_lc = ''             " +
           " or (substring(trim(debito_lc),1,1)) = '.'         " +
           " or (substring(trim(credito_lc),1,1)) = '.')       " + " and st_sinc <> '' ";
}

// Has no period: entries left at "T" by an earlier run are counted too. The caller reads the alias
// "total".
std::string countPickedEntriesText() {
    return " select count (Codigo_lc) total from CTLANCAM where st_sinc = " + q("T");
}

// Asked after the upload, for the summary's last total, and limited to the period, unlike the
// count of picked entries.
std::string countStillBlankEntriesText(const Date& start, const Date& end) {
    return " select count (Codigo_lc) total from CTLANCAM where data_lc between " + q(start) +
           " and " + q(end) + " and st_sinc = " + q("");
}

// The inner join gives no row when the entry's debit account is missing from ctcontas.
std::string debitDescriptionText(std::string_view code) {
    return " select l.*, c.desc_ct Desc_Debito from ctlancam l   inner join ctcontas c on "
           "c.codigo_ct = l.debito_lc  where l.codigo_lc = " +
           q(code);
}

std::string creditDescriptionText(std::string_view code) {
    return " select l.*, c.desc_ct Desc_Credito from ctlancam l   inner join ctcontas c on "
           "c.codigo_ct = l.credito_lc  where l.codigo_lc = " +
           q(code);
}

std::string chartOfAccountsText() {
    return " select codigo_ct, desc_ct from ctcontas";
}

// Both account codes come in one row; matching them to codigo_ct is left to the caller.
std::string entryAccountsText() {
    return " select codigo_lc, debito_lc, credito_lc from ctlancam";
}

std::string uploadLabel(std::string_view table) {
    struct Label {
        std::string_view table;
        const char* text;
    };
    static constexpr Label kLabels[] = {
        {"CLIENTES", "Aguarde. Exportando Cadastro de Clientes..."},
        {"FORNECED", "Aguarde. Exportando Cadastro de Fornecedores..."},
        {"CTLANCAM", "Aguarde. Exportando Lançamentos Contábeis..."},
        {"SIRBMOV", "Aguarde. Exportando Contas a Receber..."},
        {"SIPGMOV", "Aguarde. Exportando Contas a Pagar..."},
        {"COBRANCA", "Aguarde. Exportando Cobranças (COBRANÇA)..."},
        {"COB2", "Aguarde. Exportando Cobranças (COB2)..."},
        {"SIBOLETO", "Aguarde. Exportando Cobranças (SIBOLETO)..."},
        {"SINFENT2", "Aguarde. Exportando Notas Fiscais de Entrada..."},
        {"SIPRONFE", "Aguarde. Exportando Produtos das Notas Fiscais de Entrada..."},
        {"SINF", "Aguarde. Exportando Notas Fiscais de Saída..."},
        {"SIPRONFS", "Aguarde. Exportando Produtos das Notas Fiscais de Saída..."},
        {"SINFEREG", "Aguarde. Exportando informações da nota fiscal eletrônica"},
        {"TIPOMOV", "Aguarde. Exportando Cadastro Tipo de Movimento..."},
        {"ITEM", "Aguarde. Exportando Cadastro de Produtos..."},
        {"SIGRUPO", "Aguarde. Exportando Cadastro Grupo de Produtos..."},
        {"SIGRUEMP", "Aguarde. Exportando Cadastro Grupo de Empresas..."},
        {"SIBAN01", "Aguarde. Exportando Movimentação Bancária..."},
    };
    // A newly uploaded table needs an entry here as well as a count query: a missing one throws,
    // which ends the whole run rather than skipping the table.
    for (const Label& label : kLabels) {
        if (label.table == table) return label.text;
    }
    throw Error(fill(translate("sync", "The export has no label for table %1."), {table}));
}

}  // namespace zelvo::sync
