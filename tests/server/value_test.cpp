#include "server/value.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace zelvo::server {
namespace {

struct DecimalCase {
    const char* text;
    int precision;
    int scale;
    std::optional<Decimal> expected;
};

class DecimalParsing : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalParsing, ExactOrRefused) {
    const auto& c = GetParam();
    EXPECT_EQ(parseDecimal(c.text, c.precision, c.scale), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalParsing,
    ::testing::Values(
        DecimalCase{"1234567890123456.78", 18, 2, Decimal{123456789012345678, 2}},
        DecimalCase{"-1234567890123456.78", 18, 2, Decimal{-123456789012345678, 2}},
        DecimalCase{"   12.5", 10, 2, Decimal{1250, 2}},  // DBF numbers are right aligned
        DecimalCase{"12.50  ", 10, 2, Decimal{1250, 2}}, DecimalCase{"+7", 5, 0, Decimal{7, 0}},
        DecimalCase{".5", 10, 2, Decimal{50, 2}}, DecimalCase{"3.", 10, 2, Decimal{300, 2}},
        DecimalCase{"0001.10", 5, 2, Decimal{110, 2}},            // leading zeros are no digits
        DecimalCase{"1.2300", 10, 2, Decimal{123, 2}},            // extra zeros lose nothing
        DecimalCase{"1.234", 10, 2, std::nullopt},                // would lose the 4
        DecimalCase{"12345678901234567.8", 18, 2, std::nullopt},  // 17 digits before the point
        DecimalCase{"99999", 5, 0, Decimal{99999, 0}}, DecimalCase{"100000", 5, 0, std::nullopt},
        DecimalCase{"12,5", 10, 2, std::nullopt},  // only '.' separates decimals
        DecimalCase{"1e3", 10, 2, std::nullopt}, DecimalCase{"", 10, 2, std::nullopt},
        DecimalCase{"   ", 10, 2, std::nullopt}, DecimalCase{"-", 10, 2, std::nullopt},
        DecimalCase{".", 10, 2, std::nullopt}, DecimalCase{"1 2", 10, 2, std::nullopt},
        DecimalCase{"--1", 10, 2, std::nullopt}));

struct TextCase {
    Value value;
    const char* text;
};

class ValueText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueText, ReadsAsText) {
    EXPECT_EQ(toText(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueText,
    ::testing::Values(TextCase{std::monostate{}, ""}, TextCase{std::string("ABC"), "ABC"},
                      TextCase{std::int64_t{-42}, "-42"},
                      TextCase{Decimal{123456789012345678, 2}, "1234567890123456.78"},
                      TextCase{Decimal{500, 2}, "5.00"}, TextCase{Decimal{-5, 2}, "-0.05"},
                      TextCase{Decimal{5, 0}, "5"},
                      TextCase{Decimal{std::numeric_limits<std::int64_t>::min(), 2},
                               "-92233720368547758.08"},
                      TextCase{zelvo::Date{2013, 4, 4}, "04/04/2013"},
                      TextCase{zelvo::Date{1, 1, 1}, "01/01/0001"}));

}  // namespace
}  // namespace zelvo::server
