// Index key bytes for every key kind, checked against bytes found in FoxPro-written files, and
// the property the ordered forms exist for: byte order equals value order.
#include <gtest/gtest.h>

#include <random>

#include "cdx_test_support.h"
#include "xbase/key.h"

namespace zelvo::xbase {
namespace {

using testing::date;
using testing::logical;
using testing::null;
using testing::number;
using testing::text;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

struct KeyCase {
    const char* what;
    Value value;
    KeyFormat format;
    std::string expected;
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, Encode) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(describeKey(encodeKey(c.value, c.format)), describeKey(c.expected)) << c.what;
}

const KeyFormat kDouble{KeyKind::Double, 8, false};
const KeyFormat kInteger{KeyKind::Integer, 4, false};

INSTANTIATE_TEST_SUITE_P(
    Kinds, Keys,
    ::testing::Values(
        KeyCase{"zero", number(0), kDouble, bytes({0x80, 0, 0, 0, 0, 0, 0, 0})},
        KeyCase{"negative zero", number(-0.0), kDouble, bytes({0x80, 0, 0, 0, 0, 0, 0, 0})},
        KeyCase{"blank date", date(0, 0, 0), kDouble, bytes({0x80, 0, 0, 0, 0, 0, 0, 0})},
        KeyCase{"one", number(1), kDouble, bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0})},
        KeyCase{"minus one", number(-1), kDouble,
                bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        KeyCase{"12.5", number(12.5), kDouble, bytes({0xC0, 0x29, 0, 0, 0, 0, 0, 0})},
        KeyCase{"-12.5", number(-12.5), kDouble,
                bytes({0x3F, 0xD6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        KeyCase{"date from orders.cdx", date(1996, 7, 4), kDouble,
                bytes({0xC1, 0x42, 0xB1, 0xAE, 0x80, 0, 0, 0})},
        KeyCase{"integer 1", number(1), kInteger, bytes({0x80, 0, 0, 1})},
        KeyCase{"integer -1", number(-1), kInteger, bytes({0x7F, 0xFF, 0xFF, 0xFF})},
        KeyCase{"integer 10248", number(10248), kInteger, bytes({0x80, 0, 0x28, 0x08})},
        KeyCase{"currency 32.38", number(32.38), KeyFormat{KeyKind::Currency, 8, false},
                bytes({0x80, 0, 0, 0, 0, 0x04, 0xF0, 0xD8})},
        KeyCase{"text padded", text("AB"), KeyFormat{KeyKind::Character, 5, false}, "AB   "},
        KeyCase{"text cut", text("ABCDEF"), KeyFormat{KeyKind::Character, 3, false}, "ABC"},
        KeyCase{"nullable text", text("ERNSH"), KeyFormat{KeyKind::Character, 6, true},
                bytes({0x80, 'E', 'R', 'N', 'S', 'H'})},
        KeyCase{"nullable integer", number(1), KeyFormat{KeyKind::Integer, 5, true},
                bytes({0x80, 0x80, 0, 0, 1})},
        KeyCase{"nullable date, NULL", null(), KeyFormat{KeyKind::Double, 9, true},
                std::string(9, '\0')},
        KeyCase{"nullable text, NULL", null(), KeyFormat{KeyKind::Character, 6, true},
                std::string(6, '\0')},
        KeyCase{"logical", logical(true), KeyFormat{KeyKind::Logical, 1, false}, "T"}));

struct BadKey {
    const char* what;
    Value value;
    KeyFormat format;
    const char* messagePart;
};

class BadKeys : public ::testing::TestWithParam<BadKey> {};

TEST_P(BadKeys, AreRefused) {
    const BadKey& c = GetParam();
    try {
        encodeKey(c.value, c.format);
        ADD_FAILURE() << c.what;
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadKeys,
    ::testing::Values(BadKey{"NULL without NULL keys", null(), kDouble, "NULL"},
                      BadKey{"fraction in an integer key", number(1.5), kInteger, "integer"},
                      BadKey{"integer out of range", number(3e9), kInteger, "integer"},
                      BadKey{"text in a numeric key", text("1"), kDouble, "number"},
                      BadKey{"number in a text key", number(1),
                             KeyFormat{KeyKind::Character, 4, false}, "text"}));

// Unsigned byte order of the keys must be the numeric order of the values.
TEST(Ordering, ByteOrderOfNumberKeysIsNumericOrder) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> wide(-1e12, 1e12);
    std::uniform_int_distribution<int> pick(0, 3);
    std::vector<double> values = {0.0, -0.0, 1e-300, -1e-300, 1, -1, 0.5, -0.5, 1e300, -1e300};
    for (int i = 0; i < 2000; ++i) {
        double v = wide(rng);
        if (pick(rng) == 0) v = std::trunc(v / 1e6);
        values.push_back(v);
    }
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        double a = values[i], b = values[i + 1];
        int numeric = a < b ? -1 : (a > b ? 1 : 0);
        int byKey = orderedDouble(a).compare(orderedDouble(b));
        byKey = byKey < 0 ? -1 : (byKey > 0 ? 1 : 0);
        ASSERT_EQ(byKey, numeric) << a << " vs " << b;
    }
    std::uniform_int_distribution<std::int32_t> ints(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 2000; ++i) {
        std::int32_t a = ints(rng), b = ints(rng);
        ASSERT_EQ(orderedInteger(a) < orderedInteger(b), a < b) << a << " vs " << b;
        ASSERT_EQ(orderedCurrency(a) < orderedCurrency(b), a < b) << a << " vs " << b;
    }
}

TEST(Kinds, FollowTheExpressionType) {
    EXPECT_EQ(keyKindOf(ExpressionType::Character), KeyKind::Character);
    EXPECT_EQ(keyKindOf(ExpressionType::Number), KeyKind::Double);
    EXPECT_EQ(keyKindOf(ExpressionType::Date), KeyKind::Double);
    EXPECT_EQ(keyKindOf(ExpressionType::Integer), KeyKind::Integer);
    EXPECT_EQ(keyKindOf(ExpressionType::Currency), KeyKind::Currency);
    EXPECT_EQ(naturalKeyLength(KeyKind::Integer, 0), 4);
    EXPECT_EQ(naturalKeyLength(KeyKind::Character, 34), 34);
}

}  // namespace
}  // namespace zelvo::xbase
