#include "sync/export/field_copies.h"

#include <optional>
#include <string>

namespace zelvo::sync {

std::vector<FieldCopy> fieldCopies(const xbase::Table& local, server::TableBuffer& row) {
    std::vector<FieldCopy> copies;
    const bool hasNatural = row.findField("NATURAL").has_value();
    const bool accountingEntries = row.tableName() == "CTLANCAM";
    for (int i = 0; i < local.fieldCount(); ++i) {
        const std::string& name = local.fieldName(i);
        std::optional<server::BufferField> target = row.findField(name);
        if (!target) continue;
        if (name == "NATURAL") {
            std::optional<server::BufferField> nat = row.findField("NAT");
            if (hasNatural && nat) copies.push_back({i, nat->index(), false});
            continue;
        }
        // The accounting entries' account descriptions come from the chart of accounts, never
        // from the record's own fields of those names (an entry received from another company
        // has them): the upload fills them, and a look-up must not compare them.
        if (accountingEntries && (name == "DESC_DEB" || name == "DESC_CRED")) continue;
        const bool empty = name == "ST_SINC" || name == "CD_INTEGRA" || name == "TIPO_REG";
        copies.push_back({i, target->index(), empty});
    }
    return copies;
}

}  // namespace zelvo::sync
