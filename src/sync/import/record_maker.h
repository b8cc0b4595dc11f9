// The local record each waiting server row becomes, made as the row is read: the field rules
// applied to a blank record of the local table, the record checked field by field, and its
// fingerprint taken. A long download reads its rows ahead in a thread of its own, and this work
// then goes on there, beside the reading, instead of in the thread that journals, marks and
// appends. Everything but a renumbered code is set here: that code depends on the rows the run
// took before, and the run sets it as it takes the row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/dates.h"
#include "server/row_reader.h"
#include "server/value.h"
#include "sync/import/field_rules.h"
#include "xbase/record.h"

namespace zelvo::sync {

struct MadeRecord final : server::PreparedRow {
    std::optional<xbase::Record> record;  // none when the local table cannot hold the row
    std::uint64_t fingerprint = 0;        // of the record (see recordFingerprint)
    std::string refusal;                  // why the local table cannot hold the row
    std::string code;                     // the row's first field as text: names it when refused
};

class RecordMaker {
  public:
    // `blank` is a blank record of the local table (Table::blankRecord), which it must outlive
    // with every record it makes; `rules` map the server row's first `serverFields` values onto
    // it.
    RecordMaker(std::vector<FieldRule> rules, std::vector<int> fingerprintFields,
                xbase::Record blank, std::size_t serverFields, const Date& today);

    // The record the row (its values in the server table's column order) becomes, or why it
    // cannot become one. Uses nothing but what it was made with: safe in any thread.
    MadeRecord make(const std::vector<server::Value>& row) const;

  private:
    std::vector<FieldRule> rules_;  // without the renumbered code
    std::vector<int> fingerprintFields_;
    xbase::Record blank_;
    std::size_t serverFields_;
    Date today_;
};

}  // namespace zelvo::sync
