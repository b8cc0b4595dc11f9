// How a local record becomes a new server row in an export: the field correspondence of the
// table (field_copies.h), and what the table's upload plan adds to it: the debit and credit
// accounts' descriptions of an accounting entry, the next code of a numbered table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/catalogue.h"
#include "localsql/query.h"
#include "server/connection.h"
#include "server/table_buffer.h"
#include "sync/export/field_copies.h"
#include "xbase/table.h"

namespace zelvo::sync {

// What a numbered table's codes count on from: the highest code the plan's numbering query finds
// on the server, or 1 when it finds none (the first new row is then 000002). Throws zelvo::Error
// when that code is not a number.
std::int64_t numberingStart(server::Connection& server, const data::UploadPlan& plan);

class RowCopier {
  public:
    // For the open table `IBD`, whose rows go into buffers of `row`'s layout. `pending` records
    // are about to go: when they are a good part of the table, an accounting upload reads the
    // chart of accounts and every entry's accounts once instead of two look-ups per entry, all
    // through `auxiliary`. A numbered table counts on from `numberingStart`.
    RowCopier(const data::UploadPlan& plan, xbase::Table& IBD, server::TableBuffer& row,
              localsql::Query& auxiliary, std::int64_t numberingStart, int pending);

    // Takes what the record at IBD's position adds to its row: its entry's account
    // descriptions, its number. Called once per record before its row is made; a row that is
    // then refused has used its number up.
    void prepare();

    // Sets the fields of the row being inserted into `cds` from `record` and what prepare()
    // took for it.
    void fill(server::TableBuffer& cds, const xbase::Record& record) const;

  private:
    // The debit and credit account descriptions of every entry code, as the two description
    // queries give them one entry at a time.
    struct AccountDescriptions {
        std::unordered_map<std::string, std::string> debit;
        std::unordered_map<std::string, std::string> credit;
    };
    static AccountDescriptions loadAccountDescriptions(localsql::Query& query);

    const data::UploadPlan& plan_;
    xbase::Table& IBD_;
    localsql::Query& auxiliary_;
    std::vector<FieldCopy> copies_;
    std::size_t descDeb_ = 0, descCred_ = 0, codigoLb_ = 0;
    std::optional<AccountDescriptions> descriptions_;
    std::int64_t counter_ = 0;
    std::string debito_, credito_;
};

}  // namespace zelvo::sync
