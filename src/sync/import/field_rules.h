// How the fields of a waiting server row reach the new local record: by the field's name and
// its position in the server table (the first field is the table's code), as text.
//
//   first field CODIGO_LB                      nothing: the local CODIGO_LB stays empty
//   first field CODIGO_LC, CODIGO_PG, CODIGO_RB the next local code, 6 digits ("000042")
//   first field, any other name                copied; the local table must have the field
//   later field the local table lacks          nothing
//   later NAT                                  the server's NAT into the local NATURAL (the
//                                              local NAT stays empty); only when the local
//                                              table has NAT, and then it must have NATURAL
//   later USUARIO                              "SINC" + day, month, two-digit year of today
//   later FILIAL                               "001"
//   any other later field                      copied
//   accounting entries (controle 3)            DOCUM_LC also receives the server's CODIGO_LC
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"
#include "xbase/dbf_layout.h"
#include "xbase/record.h"

namespace zelvo::sync {

// The `controle` that selects the accounting entries' handling.
inline constexpr int kControleLancamentos = 3;

struct FieldRule {
    enum class Kind {
        Copy,      // the server field's text
        Renumber,  // the next local code
        Usuario,   // "SINC" + ddMMyy
        Filial,    // "001"
        Docum,     // the server's CODIGO_LC (accounting entries)
    };
    Kind kind = Kind::Copy;
    std::size_t serverField = 0;  // position in the server row
    int localField = -1;          // position in the local table
};

// The rules for one server table (its field names in declared order) and one local table.
// Throws zelvo::Error naming the field and the local table when the local table lacks a
// field it must have (the first field, NATURAL, DOCUM_LC).
std::vector<FieldRule> fieldRules(const std::vector<std::string>& serverFields,
                                  const xbase::TableLayout& local, std::string_view localTable,
                                  int controle);

// "SINC" followed by the day, month and two-digit year of `day` ("SINC050314").
std::string usuarioSinc(const Date& day);

// Fills a new local record: `set(localField, text)` for every rule, in rule order, from the
// server row's fields as text. `nextCode` is the code a Renumber rule writes.
void applyFieldRules(const std::vector<FieldRule>& rules, std::span<const std::string_view> row,
                     std::int64_t nextCode, const Date& today,
                     const std::function<void(int, std::string_view)>& set);

// The local fields whose written value tells a downloaded row's record apart: every field the
// rules write except the renumbered code and USUARIO (which depend on the run, not on the row)
// and memo fields.
std::vector<int> fingerprintFields(const std::vector<FieldRule>& rules,
                                   const xbase::TableLayout& local);

// A hash of those fields' texts in a record.
std::uint64_t recordFingerprint(const xbase::Record& record, const std::vector<int>& fields);

}  // namespace zelvo::sync
