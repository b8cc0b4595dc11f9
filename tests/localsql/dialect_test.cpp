/*
 * Checks how translateSql turns a SQL text into one whose quoted literals are numbered parameters,
 * with the values to bind kept beside it in the same order. Tables of cases cover what is
 * rewritten (literals, day/month/year dates, casts to sql_char, a final semicolon) and what passes
 * through untouched. A second group expects an exception in place of a translation. The last test
 * feeds the literals kept by translateSql to restoreLiterals, so the two functions have to agree
 * on the numbering.
 */
#include "localsql/dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"

namespace {

using zelvo::localsql::restoreLiterals;
using zelvo::localsql::translateSql;

struct TranslateCase {
    std::string sql;
    std::string text;
    std::vector<std::string> values;
};

TEST(TranslateSql, ReplacesLiteralsWithParametersAndDatesWithIso) {
    const TranslateCase cases[] = {
        {"select * from t where a = 'x'", "select * from t where a = ?1", {"x"}},
        {"select * from t where a <>''", "select * from t where a <>?1", {""}},
        {"a='O''Brien'", "a=?1", {"O'Brien"}},
        {"a='x'b", "a=?1 b", {"x"}},
        {"a='x''y''z'", "a=?1", {"x'y'z"}},
        // Day/month/year literals become ISO dates; others stay as written.
        {"d between '01/12/2023' and '31/01/2024'",
         "d between ?1 and ?2",
         {"2023-12-01", "2024-01-31"}},
        {"d = '1/2/2024'", "d = ?1", {"2024-02-01"}},
        {"d = '31/02/2024'", "d = ?1", {"31/02/2024"}},  // no such day: a plain text
        {"d = ' 01/02/2024'", "d = ?1", {" 01/02/2024"}},
        {"d = '01/02/24'", "d = ?1", {"01/02/24"}},
        {"d = '2024-02-01'", "d = ?1", {"2024-02-01"}},
        // Quoted names, comments and blob literals pass untouched.
        {"select \"a'b\" from t", "select \"a'b\" from t", {}},
        {"select [a'b] from t", "select [a'b] from t", {}},
        {"select a -- it's\nfrom t", "select a -- it's\nfrom t", {}},
        {"select a /* 'x' */ from t", "select a /* 'x' */ from t", {}},
        {"select x'0A' from t", "select x'0A' from t", {}},
        // A final ';' is dropped.
        {"select 1 ; ", "select 1 ", {}},
        // cast(x as sql_char) becomes as_sql_char(x), nested ones too.
        {"c.codigo_cli = cast (s.codcli_dup as sql_char)",
         "c.codigo_cli = as_sql_char (s.codcli_dup)",
         {}},
        {"CAST(a AS SQL_CHAR)", "as_sql_char(a)", {}},
        {"cast(cast(a as sql_char) || 'x' as sql_char)",
         "as_sql_char(as_sql_char(a) || ?1)",
         {"x"}},
        {"cast(a as integer)", "cast(a as integer)", {}},
        {"cast((select b as c from t) as sql_char)", "as_sql_char((select b as c from t))", {}},
    };
    // Text and values are checked apart: '1/2/2024' must leave ?1 in the text and 2024-02-01 in
    // the values. The literals list holds the same literals in their source form, so its size has
    // to follow that of the values, down to 0 for a blob such as x'0A'.
    for (const TranslateCase& c : cases) {
        const auto translated = translateSql(c.sql);
        EXPECT_EQ(translated.text, c.text) << "sql: " << c.sql;
        EXPECT_EQ(translated.values, c.values) << "sql: " << c.sql;
        EXPECT_EQ(translated.literals.size(), c.values.size()) << "sql: " << c.sql;
    }
}

TEST(TranslateSql, RefusesWhatCouldChangeTheStatement) {
    const std::string cases[] = {
        "select * from t where a = 'x",    // literal never closed
        "select * from t where a = 'x''",  // closed quote doubled: still open
        "select \"a from t",               // quoted name never closed
        "select 1; delete from t",         // a second statement
        "select 1; select 2",
        "select * from t where a = ?",  // caller parameters
        "select * from t where a = :code",
        "select * from t where a = @code",
        "select * from t where a = $code",
    };
    // A placeholder of the caller is refused because no value comes with it, and a bare ? would
    // mix with the numbers given to the literals.
    for (const std::string& sql : cases) {
        EXPECT_THROW(translateSql(sql), zelvo::Error) << "sql: " << sql;
    }
}

TEST(TranslateSql, KeepsLiteralsAsWritten) {
    const auto translated = translateSql("select 'a''b' x, '01/02/2024' y");
    ASSERT_EQ(translated.literals.size(), 2u);
    EXPECT_EQ(translated.literals[0], "'a''b'");
    EXPECT_EQ(translated.literals[1], "'01/02/2024'");
    // Numbers start at 1 and the list at 0, so ?1 takes literals[0]. The source form goes back in,
    // quotes and doubled quote included, not the bound value a'b.
    EXPECT_EQ(restoreLiterals("upper(?1) || ?2", translated.literals),
              "upper('a''b') || '01/02/2024'");
    // Two literals were kept, so ?3 has no entry and stays as it stands.
    EXPECT_EQ(restoreLiterals("?3", translated.literals), "?3");
    EXPECT_EQ(restoreLiterals("codigo", translated.literals), "codigo");
}

}  // namespace
