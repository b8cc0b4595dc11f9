// A catalogue table as the server layer's table buffer takes it: its declared columns with their
// types, the columns the table component flags as key, and the synchroniser's identity column.
// The origin column is no field of the buffer: the export adds it as a hidden column.
#pragma once

#include "data/catalogue.h"
#include "server/table_layout.h"

namespace zelvo::sync {

inline server::TableLayout tableLayout(const data::ServerTable& table) {
    server::TableLayout layout;
    layout.name = table.name;
    layout.identityColumn = table.identityColumn;
    for (const data::Column& c : table.columns) {
        server::ColumnKind kind = server::ColumnKind::Char;
        if (c.type == data::ColumnType::Decimal) kind = server::ColumnKind::Decimal;
        if (c.type == data::ColumnType::Date) kind = server::ColumnKind::Date;
        layout.columns.push_back({c.name, kind, c.size, c.scale, c.required});
        if (c.key) layout.keyColumns.push_back(c.name);
    }
    return layout;
}

}  // namespace zelvo::sync
