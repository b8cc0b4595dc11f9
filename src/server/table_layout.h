// What the server layer knows of a table it buffers: its name, its columns with their types, the
// columns by which a changed row is found again, and the identity column that tells every row
// apart. The layer above describes its tables this way; nothing here knows where the
// description comes from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelvo::server {

// How a column's values are typed on the server.
enum class ColumnKind {
    Char,     // CHAR(width) or VARCHAR(width)
    Decimal,  // DECIMAL(width, scale)
    Date,
    Integer,  // SMALLINT, INTEGER or BIGINT with no scale (identity columns)
};

struct TableColumn {
    std::string name;  // as on the server: upper case for a name created unquoted
    ColumnKind kind = ColumnKind::Char;
    int width = 0;          // CHAR length, or DECIMAL precision
    int scale = 0;          // DECIMAL digits after the point
    bool required = false;  // NOT NULL: a new row must hold a value
};

struct TableLayout {
    std::string name;
    std::vector<TableColumn> columns;  // the table's fields, in order
    // The columns by which an update finds its row when the table has no identity column;
    // empty: the primary key the server declares.
    std::vector<std::string> keyColumns;
    // A column not among the fields that tells every row apart (a generated number); used as
    // the key when the server table has it.
    std::optional<std::string> identityColumn;
};

}  // namespace zelvo::server
