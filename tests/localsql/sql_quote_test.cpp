/*
 * Pins quoteSqlString with pairs of value and expected text: outer quotes are added, each inner
 * single quote is doubled, other bytes stay unchanged, and a value holding a NUL must throw.
 */
#include "common/sql_quote.h"

#include <gtest/gtest.h>

#include <string>

#include "common/error.h"

namespace {

struct QuoteCase {
    std::string value;
    std::string quoted;
};

TEST(QuoteSqlString, WrapsInSingleQuotesAndDoublesInnerOnes) {
    const QuoteCase cases[] = {
        {"000123", "'000123'"},
        {"", "''"},
        {"O'Brien", "'O''Brien'"},
        {"'", "''''"},
        {"''", "''''''"},
        {"a' or '1'='1", "'a'' or ''1''=''1'"},
        {"x'; drop table clientes; --", "'x''; drop table clientes; --'"},
        {"\"double\"", "'\"double\"'"},
        {"Jo\xe3o Concei\xe7\xe3o", "'Jo\xe3o Concei\xe7\xe3o'"},  // Windows-1252 kept
        {"trailing   ", "'trailing   '"},
        {"line\nbreak", "'line\nbreak'"},
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(zelvo::quoteSqlString(c.value), c.quoted) << "value: " << c.value;
    }
}

TEST(QuoteSqlString, RefusesNulBytes) {
    // The explicit length 5 keeps the bytes from the NUL onward; without it the string would end
    // at "ab".
    const std::string withNul("ab\0c'", 5);
    EXPECT_THROW(zelvo::quoteSqlString(withNul), zelvo::Error);
}

}  // namespace
