/*
 * Builds the SQL text for reading, counting, inserting and updating a table's rows, and for
 * savepoints. Nothing here runs SQL: row statements and blocks pair their text with a parameter
 * list whose n-th entry says which value belongs to the n-th "?". A parameter names its row within
 * the block and either a column position or, for a key, a position in the key list. Block gathers
 * many rows into one statement: add() is called once per row, in row order, until it returns
 * false, and statement() then assembles the whole.
 */
#include "server/table_sql.h"

#include <algorithm>
#include <utility>

#include "common/sql_quote.h"

namespace zelvo::server::sql {

namespace {

// A column's type as a block parameter declares it, and the bytes its value takes in the
// statement's message (with its null flag and alignment, roughly).
std::pair<std::string, std::size_t> declaration(const TableColumn& column) {
    switch (column.kind) {
        case ColumnKind::Char: {
            // A width of 0 is declared as VARCHAR(1), since a zero length is not valid SQL. The
            // size allows four bytes per character plus four: CHAR(10) counts as 44.
            const int width = std::max(column.width, 1);
            return {"VARCHAR(" + std::to_string(width) + ")",
                    static_cast<std::size_t>(width) * 4 + 4};
        }
        case ColumnKind::Decimal:
            // The column's own precision is not used, only its scale: DECIMAL(9,2) is declared
            // DECIMAL(18,2).
            return {"DECIMAL(18," + std::to_string(column.scale) + ")", 12};
        case ColumnKind::Date:
            return {"DATE", 8};
        case ColumnKind::Integer:
            return {"BIGINT", 12};
    }
    return {"VARCHAR(1)", 8};
}

// "A", "B" for the columns at `positions`.
std::string nameList(const std::vector<TableColumn>& columns,
                     const std::vector<std::size_t>& positions) {
    std::string list;
    for (std::size_t i : positions) {
        if (!list.empty()) list += ", ";
        list += quoteSqlName(columns[i].name);
    }
    return list;
}

// "A" = <marker>, "B" = <marker> (joined by `separator`), each marker from `marker` as it takes
// the parameter of that column.
template <typename Marker>
std::string assignments(const std::vector<TableColumn>& columns,
                        const std::vector<std::size_t>& positions, std::string_view separator,
                        Marker&& marker) {
    std::string list;
    for (std::size_t n = 0; n < positions.size(); ++n) {
        if (n > 0) list += separator;
        // The marker receives n, the place within `positions`, not the column's position. It is
        // called in text order, so a marker that records parameters records them in the order they
        // appear.
        list += quoteSqlName(columns[positions[n]].name) + " = " + marker(n);
    }
    return list;
}

// The conditions joined by AND after `lead`, each compared with a marker or with its literal.
std::string conditions(const std::vector<Condition>& terms, std::string_view lead, bool literals) {
    // No terms give an empty text without the lead, so callers can append the result
    // unconditionally.
    std::string text;
    for (std::size_t n = 0; n < terms.size(); ++n) {
        text += n == 0 ? lead : " AND ";
        text += quoteSqlName(terms[n].column) + (terms[n].equal ? " = " : " <> ") +
                (literals ? quoteSqlString(terms[n].literal) : "?");
    }
    return text;
}

}  // namespace

std::string whereMarkers(const std::vector<Condition>& conditions) {
    return sql::conditions(conditions, " WHERE ", false);
}

std::string claimCondition(const std::vector<Condition>& conditions) {
    // Starts with AND because it is appended to an UPDATE's key conditions. The literals stand in
    // the text, so the claim adds no parameters and leaves the parameter order alone.
    return sql::conditions(conditions, " AND ", true);
}

std::string selectRows(std::string_view table, const std::vector<TableColumn>& columns,
                       std::string_view where) {
    // The select list follows `columns`, so value i of a fetched row belongs to columns[i].
    // `where` is appended as it stands and must bring its own leading space, as whereMarkers()
    // does.
    std::string list;
    for (const TableColumn& c : columns) {
        if (!list.empty()) list += ", ";
        list += quoteSqlName(c.name);
    }
    return "SELECT " + list + " FROM " + quoteSqlName(table) + std::string(where);
}

std::string countRows(std::string_view table, std::string_view where) {
    return "SELECT COUNT(*) FROM " + quoteSqlName(table) + std::string(where);
}

std::string probeColumn(std::string_view table, std::string_view column) {
    // The condition is never true, so no row comes back; the server still has to resolve the
    // column's name, and refuses the statement if the table lacks it.
    return "SELECT " + quoteSqlName(column) + " FROM " + quoteSqlName(table) + " WHERE 1 = 0";
}

Statement insertRow(std::string_view table, const std::vector<TableColumn>& columns,
                    const std::vector<std::size_t>& set) {
    Statement statement;
    // With no column set there is no list to write, so the server is asked to fill in the
    // defaults.
    if (set.empty()) {
        statement.text = "INSERT INTO " + quoteSqlName(table) + " DEFAULT VALUES";
        return statement;
    }
    std::string markers;
    for (std::size_t i : set) {
        markers += markers.empty() ? "?" : ", ?";
        statement.params.push_back({0, false, static_cast<std::uint32_t>(i)});
    }
    statement.text = "INSERT INTO " + quoteSqlName(table) + " (" + nameList(columns, set) +
                     ") VALUES (" + markers + ")";
    return statement;
}

Statement updateRow(std::string_view table, const std::vector<TableColumn>& columns,
                    const std::vector<std::size_t>& set, const std::vector<std::size_t>& keys,
                    std::string_view claim) {
    Statement statement;
    // Set values come first and keys after, matching the markers in the text. With set {2, 4} and
    // keys {0} the parameters are columns 2 and 4, then key 0. Both lists must hold something, as
    // SET and WHERE are written regardless.
    for (std::size_t i : set) statement.params.push_back({0, false, static_cast<std::uint32_t>(i)});
    for (std::size_t k = 0; k < keys.size(); ++k)
        statement.params.push_back({0, true, static_cast<std::uint32_t>(k)});
    auto marker = [](std::size_t) { return std::string("?"); };
    statement.text = "UPDATE " + quoteSqlName(table) + " SET " +
                     assignments(columns, set, ", ", marker) + " WHERE " +
                     assignments(columns, keys, " AND ", marker) + std::string(claim);
    return statement;
}

std::string savepoint(std::string_view name) {
    return "SAVEPOINT " + std::string(name);
}

std::string rollBackToSavepoint(std::string_view name) {
    return "ROLLBACK TO SAVEPOINT " + std::string(name);
}

std::string releaseSavepoint(std::string_view name) {
    // ONLY keeps savepoints set after this one; without it they would be released too.
    return "RELEASE SAVEPOINT " + std::string(name) + " ONLY";
}

// ---------------------------------------------------------------------------------------------
// Blocks

Block::Block(BlockKind kind, std::string_view table, const std::vector<TableColumn>& columns,
             std::vector<std::size_t> set, std::vector<std::size_t> keys, std::string claim)
    : kind_(kind),
      table_(quoteSqlName(table)),
      columns_(columns),
      set_(std::move(set)),
      keys_(std::move(keys)),
      claim_(std::move(claim)) {}

// The row is built in locals and reaches the members only once it is accepted, so a false return
// leaves the block as it was and the same row can open the next block.
bool Block::add() {
    const auto row = static_cast<std::uint32_t>(rows_);
    // The row's parameters with their declared types, kept apart until the row is known to fit.
    std::vector<std::pair<std::string, Param>> params;
    std::size_t rowBytes = 0;
    auto take = [&](std::size_t column, bool key, std::size_t index) {
        auto [type, bytes] = declaration(columns_[column]);
        rowBytes += bytes;
        params.push_back({std::move(type), {row, key, static_cast<std::uint32_t>(index)}});
        // Numbered from 1 across the whole block: with three parameters declared by earlier rows,
        // this row's first is :P4.
        return ":P" + std::to_string(declarations_.size() + params.size());
    };

    std::string piece;
    std::string sharedSet = sharedSet_;
    if (kind_ == BlockKind::Inserts) {
        piece = row == 0 ? "SELECT " : " UNION ALL SELECT ";
        for (std::size_t n = 0; n < set_.size(); ++n) {
            take(set_[n], false, set_[n]);
            // The cast gives the marker a type, which the server could not infer from a bare "?"
            // in a select list. RDB$DATABASE holds one row, so each SELECT yields exactly one new
            // row.
            piece += (n == 0 ? "CAST(? AS " : ", CAST(? AS ") + params.back().first + ")";
        }
        if (set_.empty()) piece += "1";
        piece += " FROM RDB$DATABASE";
    } else {
        std::string sets;
        // In a SameUpdate block only the first row declares the set values; later rows reuse its
        // names and add just their keys. With two set columns and one key, row 0 takes P1 to P3
        // and row 1 only P4. Every row added must therefore share the first row's set values.
        if (kind_ == BlockKind::Updates || row == 0) {
            sets = assignments(columns_, set_, ", ",
                               [&](std::size_t n) { return take(set_[n], false, set_[n]); });
            if (kind_ == BlockKind::SameUpdate) sharedSet = sets;
        } else {
            sets = sharedSet_;
        }
        const std::string where = assignments(
            columns_, keys_, " AND ", [&](std::size_t k) { return take(keys_[k], true, k); });
        // ROW_COUNT is tested right after its own UPDATE, before another can replace it. Finding
        // no row and finding several both count as a miss; the block raises no error for it, so
        // the caller has to read MISSED.
        piece = "  UPDATE " + table_ + " SET " + sets + " WHERE " + where + claim_ +
                ";\n  IF (ROW_COUNT <> 1) THEN MISSED = MISSED + 1;\n";
    }

    std::size_t pieceText = piece.size();
    for (const auto& p : params) pieceText += p.first.size() + 16;
    const bool fits =
        rows_ < kMaxBlockRows && declarations_.size() + params.size() <= kMaxBlockParams &&
        messageBytes_ + rowBytes <= kMaxBlockMessage && text_.size() + pieceText <= kMaxBlockText;
    // The first row is accepted even beyond the limits, because a fresh block would have no more
    // room for it and a caller retrying there would never get on.
    if (!fits && rows_ > 0) return false;
    for (auto& [type, param] : params) {
        // Both lists grow together: declarations_[i] is the type of P(i+1), and params_[i] tells
        // which value it carries.
        declarations_.push_back(std::move(type));
        params_.push_back(param);
    }
    messageBytes_ += rowBytes;
    text_ += piece;
    sharedSet_ = std::move(sharedSet);
    ++rows_;
    return true;
}

Statement Block::statement() const {
    Statement statement{{}, params_};
    if (kind_ == BlockKind::Inserts) {
        statement.text = "INSERT INTO " + table_ +
                         (set_.empty() ? " " : " (" + nameList(columns_, set_) + ") ") + text_;
        return statement;
    }
    // The "?" marks stand only in this header, in declaration order, while the body refers to the
    // names. That is what lets one bound value serve several UPDATEs.
    std::string declared;
    for (std::size_t i = 0; i < declarations_.size(); ++i)
        declared += (i ? ", P" : "P") + std::to_string(i + 1) + " " + declarations_[i] + " = ?";
    if (!declared.empty()) declared = " (" + declared + ")";
    // RETURNS makes the block a one-row select: SUSPEND hands that row out.
    statement.text = "EXECUTE BLOCK" + declared +
                     "\nRETURNS (MISSED INTEGER)\nAS\nBEGIN\n  MISSED = 0;\n" + text_ +
                     "  SUSPEND;\nEND";
    return statement;
}

}  // namespace zelvo::server::sql
