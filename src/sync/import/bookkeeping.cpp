#include "sync/import/bookkeeping.h"

#include <string>
#include <unordered_set>

#include "common/error.h"
#include "common/translation.h"
#include "common/sql_quote.h"
#include "common/text.h"
#include "data/catalogue.h"
#include "server/query.h"
#include "sync/failpoint.h"
#include "sync/import/field_rules.h"
#include "sync/import/importacao.h"
#include "xbase/table.h"

namespace zelvo::sync {

namespace {

xbase::TableOptions localOptions(std::string_view table) {
    xbase::TableOptions options;
    if (const data::LocalTable* local = data::findLocalTable(table))
        options.indexFiles = local->indexFiles;
    return options;
}

// Opens a control table on its one record, ready to be changed.
void editControlRecord(xbase::Table& table) {
    table.open();
    if (table.eof()) {
        throw Error(fill(translate("sync", "The control table %1 (%2) has no record, so the "
                                           "import cannot keep its numbers: have the accounting "
                                           "program recreate it."),
                         {table.name(), table.path()}));
    }
    table.edit();
}

}  // namespace

int completeChartOfAccounts(server::Connection& server, localsql::Connection& localSql,
                            const std::filesystem::path& folder, const Date& today) {
    failpoint("import.before-ctcontas");
    xbase::Table ctcontas(folder, "CTCONTAS", localOptions("CTCONTAS"));
    ctcontas.open();

    localsql::Query lookup(localSql);
    lookup.addSql(" select max (codredu_ct) CodRed from ctcontas ");
    lookup.open();
    std::int64_t nextReduced = lookup.fieldByName("CodRed").asInteger() + 1;

    struct Pass {
        const char* account;
        const char* description;
        const char* nature;
    };
    const Pass passes[] = {{"CREDITO_LC", "DESC_CRED", "C"}, {"DEBITO_LC", "DESC_DEB", "D"}};

    // Accounts known to be in the chart; the chart only grows during the run, so a found
    // account need not be asked for again.
    std::unordered_set<std::string> present;
    int added = 0;
    for (const Pass& pass : passes) {
        server::Query scan(server);
        scan.addSql(" select * from ctlancam where st_sinc <> " + quoteSqlString("S"));
        scan.open();
        for (; !scan.eof(); scan.next()) {
            const std::string account = scan.fieldByName(pass.account).asString();
            if (account.empty() || present.contains(account)) continue;
            lookup.close();
            lookup.clearSql();
            lookup.addSql(" select * from ctcontas where codigo_ct = " + quoteSqlString(account));
            lookup.open();
            if (lookup.eof()) {
                ctcontas.insert();
                ctcontas.fieldByName("CODIGO_CT").setText(account);
                ctcontas.fieldByName("DESC_CT").setText(
                    scan.fieldByName(pass.description).asString());
                ctcontas.fieldByName("NATUR_CT").setText(pass.nature);
                ctcontas.fieldByName("TIPO_CT").setText("A");
                ctcontas.fieldByName("CODREDU_CT").setText(std::to_string(nextReduced));
                ctcontas.fieldByName("USUARIO").setText(usuarioSinc(today));
                ctcontas.post();
                ++nextReduced;
                ++added;
                failpoint("import.after-ctcontas-append");
            }
            present.insert(account);
        }
    }
    ctcontas.flush();
    ctcontas.close();
    failpoint("import.after-ctcontas");
    return added;
}

void updateEntryInvoiceKey(localsql::Query& ibqPrincipal, const std::filesystem::path& folder) {
    const std::int32_t code =
        ultimoRegistro(ibqPrincipal, " select max(codigo_nf) codigo from SINFENT2 ", "SINFENT2");
    // An empty SINFENT2 has no last code; the stored one is kept rather than set to zero.
    if (ibqPrincipal.fieldByName("codigo").asText().empty()) return;

    failpoint("import.before-sichaves");
    xbase::Table sichaves(folder, "SICHAVES", localOptions("SICHAVES"));
    editControlRecord(sichaves);
    sichaves.fieldByName("U_NFENT").setText(ZeroEsquerda(6, 0, static_cast<double>(code)));
    sichaves.post();
    sichaves.flush();
    sichaves.close();
    failpoint("import.after-sichaves");
}

void updateLastExitInvoice(localsql::Connection& localSql, const std::filesystem::path& folder) {
    localsql::Query latest(localSql);
    latest.addSql(" select max (codigo_nf) codigo, data_nf  from SINF ");
    latest.addSql("where data_nf = (Select max(data_nf) data FROM SINF) group by data_nf");
    latest.open();
    // No invoice with a date: the stored number is kept rather than set to zero.
    if (latest.eof()) return;
    const std::int32_t code = codeNumber(latest.fieldByName("CODIGO").asText(), "SINF");
    const std::optional<Date> date = latest.fieldByName("DATA_NF").asDate();

    failpoint("import.before-numeronf");
    xbase::Table numeronf(folder, "NUMERONF", localOptions("NUMERONF"));
    editControlRecord(numeronf);
    numeronf.fieldByName("ULT_NF").setInteger(code);
    numeronf.fieldByName("DT_ULT_NF").setDate(date);
    numeronf.post();
    numeronf.flush();
    numeronf.close();
    failpoint("import.after-numeronf");
}

}  // namespace zelvo::sync
