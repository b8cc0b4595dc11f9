#include "sync/export/row_copier.h"

#include <utility>

#include "common/cp1252.h"
#include "common/error.h"
#include "common/text.h"
#include "common/translation.h"
#include "server/query.h"
#include "sync/export/export_texts.h"

namespace zelvo::sync {

namespace {

std::string describedOrEmpty(const std::unordered_map<std::string, std::string>& map,
                             const std::string& code) {
    auto found = map.find(code);
    return found == map.end() ? std::string() : found->second;
}

}  // namespace

std::int64_t numberingStart(server::Connection& server, const data::UploadPlan& plan) {
    server::Query sqlQuery(server);
    sqlQuery.addSql(plan.numberingQuery);
    sqlQuery.open();
    const std::string codigo = sqlQuery.fieldByName("CODIGO").asString();
    std::int64_t start = 1;
    if (!codigo.empty()) {
        try {
            start = sqlQuery.fieldByName("CODIGO").asInteger();
        } catch (const Error&) {
            throw Error(fill(translate("sync",
                                       "The highest code of server table %1 is "
                                       "\"%2\", which is not a number, so new rows "
                                       "cannot be numbered after it. Correct that "
                                       "row on the server and export again."),
                             {plan.table, cp1252ToUtf8(codigo)}));
        }
    }
    sqlQuery.close();
    return start;
}

RowCopier::RowCopier(const data::UploadPlan& plan, xbase::Table& IBD, server::TableBuffer& row,
                     localsql::Query& auxiliary, std::int64_t numberingStart, int pending)
    : plan_(plan),
      IBD_(IBD),
      auxiliary_(auxiliary),
      copies_(fieldCopies(IBD, row)),
      counter_(numberingStart) {
    if (plan.kind == data::UploadKind::Accounting) {
        descDeb_ = row.fieldByName("DESC_DEB").index();
        descCred_ = row.fieldByName("DESC_CRED").index();
        // Two description queries per entry cost a look-up each; when a good part of the table
        // goes, reading the chart and the entries' accounts once costs less.
        if (static_cast<std::uint64_t>(pending) * 8 >= IBD.recordCount()) {
            descriptions_ = loadAccountDescriptions(auxiliary);
        }
    }
    if (plan.kind == data::UploadKind::Numbered) codigoLb_ = row.fieldByName("CODIGO_LB").index();
}

// For a code, the first entry of that code (in the table's order) whose account the chart
// holds, and the first account of that code in the chart. A code without one reads as empty, as
// the queries' empty result does.
RowCopier::AccountDescriptions RowCopier::loadAccountDescriptions(localsql::Query& query) {
    std::unordered_map<std::string, std::string> chart;
    query.close();
    query.clearSql();
    query.addSql(chartOfAccountsText());
    query.open();
    for (; !query.eof(); query.next()) {
        // A null code equals nothing in the queries' join.
        if (query.field(0).isNull()) continue;
        chart.try_emplace(query.field(0).asText(), query.field(1).asText());
    }
    query.close();

    AccountDescriptions descriptions;
    query.clearSql();
    query.addSql(entryAccountsText());
    query.open();
    for (; !query.eof(); query.next()) {
        if (query.field(0).isNull()) continue;
        const std::string code = query.field(0).asText();
        for (auto [column, into] :
             {std::pair{1, &descriptions.debit}, std::pair{2, &descriptions.credit}}) {
            if (into->contains(code) || query.field(column).isNull()) continue;
            auto account = chart.find(query.field(column).asText());
            if (account != chart.end()) into->emplace(code, account->second);
        }
    }
    query.close();
    return descriptions;
}

void RowCopier::prepare() {
    if (plan_.kind == data::UploadKind::Numbered) ++counter_;
    if (plan_.kind != data::UploadKind::Accounting) return;
    const std::string code = IBD_.fieldByName("codigo_lc").asText();
    if (descriptions_) {
        debito_ = describedOrEmpty(descriptions_->debit, code);
        credito_ = describedOrEmpty(descriptions_->credit, code);
        return;
    }
    auxiliary_.close();
    auxiliary_.clearSql();
    auxiliary_.addSql(debitDescriptionText(code));
    auxiliary_.open();
    debito_ = auxiliary_.fieldByName("DESC_DEBITO").asText();
    auxiliary_.close();
    auxiliary_.clearSql();
    auxiliary_.addSql(creditDescriptionText(code));
    auxiliary_.open();
    credito_ = auxiliary_.fieldByName("DESC_CREDITO").asText();
}

void RowCopier::fill(server::TableBuffer& cds, const xbase::Record& record) const {
    for (const FieldCopy& copy : copies_) {
        cds.field(copy.column).setAsString(copy.empty ? std::string() : record.text(copy.local));
    }
    if (plan_.kind == data::UploadKind::Accounting) {
        cds.field(descDeb_).setAsString(debito_);
        cds.field(descCred_).setAsString(credito_);
    }
    if (plan_.kind == data::UploadKind::Numbered) {
        cds.field(codigoLb_).setAsString(ZeroEsquerda(6, 0, static_cast<double>(counter_)));
    }
}

}  // namespace zelvo::sync
