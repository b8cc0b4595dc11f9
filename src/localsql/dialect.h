// The local SQL dialect of the program and its translation for SQLite.
//
// The program's local SQL texts are SQLite's dialect already in almost everything (aliases
// without AS, joins, union, count, max, group by, sub-selects, between, trim, substring). What
// differs is handled here, on tokens, never inside string literals:
//
//  - cast(x as sql_char) becomes as_sql_char(x): the value as text the way the program shows
//    it (a date dd/MM/yyyy, a whole number without ".0"); NULL stays NULL.
//  - Date literals are written day/month/year ('31/01/2024', also '1/2/2024'). A text literal
//    of that form holding a real date becomes the ISO text '2024-01-31', which is how date
//    columns of the data folder reach SQLite; so comparisons and between work across months and
//    years. Consequence: such a literal compared with a character column compares as ISO text.
//  - Every string literal is passed to SQLite as a bound parameter (?1, ?2, ...). Statements
//    that differ only in their literals (the per-record look-ups of an upload) then share one
//    prepared statement.
//  - One statement per text: a ';' may end the text but nothing may follow it.
//  - Parameters of the caller's own (?, :name, @name, $name) are refused: values reach SQL
//    quoted by quoteSqlString, never as parameters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvo::localsql {

struct TranslatedSql {
    std::string text;                   // SQLite text, literals replaced by ?1 .. ?N
    std::vector<std::string> values;    // value of ?k at values[k - 1] (date literals as ISO)
    std::vector<std::string> literals;  // ?k as the caller wrote it, quotes included
};

// Throws zelvo::Error naming the problem (an unclosed literal or quoted name, a second
// statement, a parameter) and the place in the text.
TranslatedSql translateSql(std::string_view sql);

// Puts the caller's literals back in place of ?k in a result column name, so a column named
// after an expression ("upper(?1)") reads as written ("upper('abc')").
std::string restoreLiterals(std::string_view name, const std::vector<std::string>& literals);

}  // namespace zelvo::localsql
