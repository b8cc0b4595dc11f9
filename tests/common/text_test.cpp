#include "common/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "common/error.h"

namespace zelvo {
namespace {

struct ZeroCase {
    int width;
    int decimals;
    double value;
    const char* expected;
};

void PrintTo(const ZeroCase& c, std::ostream* os) {
    *os << "ZeroEsquerda(" << c.width << ", " << c.decimals << ", " << c.value << ") == \""
        << c.expected << '"';
}

class ZeroEsquerdaCases : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(ZeroEsquerdaCases, FormatsAndPads) {
    const ZeroCase& c = GetParam();
    EXPECT_EQ(ZeroEsquerda(c.width, c.decimals, c.value), c.expected)
        << "width " << c.width << ", decimals " << c.decimals << ", value " << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroEsquerdaCases,
    ::testing::Values(ZeroCase{6, 0, 0, "000000"}, ZeroCase{6, 0, 42, "000042"},
                      ZeroCase{6, 0, 123456, "123456"},
                      ZeroCase{6, 0, 1234567, "1234567"},  // never shortened
                      ZeroCase{6, 0, -5, "0000-5"},        // zeros before the sign
                      ZeroCase{6, 0, -0.0, "000000"},      // no sign on zero
                      ZeroCase{6, 0, -0.4, "000000"},      // rounds to zero, no sign
                      ZeroCase{6, 2, 3.14159, "003.14"}, ZeroCase{8, 2, 42, "00042.00"},
                      ZeroCase{4, 3, 1.5, "1.500"},   // longer than the width
                      ZeroCase{6, 0, 2.5, "000003"},  // halves away from zero
                      ZeroCase{6, 0, -2.5, "0000-3"}, ZeroCase{6, 0, 0.49999999999999994, "000000"},
                      ZeroCase{6, 2, 0.125, "000.13"},  // exact binary half
                      ZeroCase{6, 2, 1.005, "001.00"},  // 1.005 is 1.00499... in binary
                      ZeroCase{6, 1, 9.96, "0010.0"},   // carry into a new digit
                      ZeroCase{6, 0, 999999.5, "1000000"}, ZeroCase{0, 0, 7, "7"},
                      ZeroCase{-3, 0, 7, "7"},          // a width below 1 pads nothing
                      ZeroCase{6, -1, 42.7, "000043"},  // negative decimals count as 0
                      ZeroCase{3, 0, 12345678901234567890.0, "12345678901234567168"}));

TEST(ZeroEsquerda, RefusesValuesThatAreNotNumbers) {
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(ZeroEsquerda(6, 0, bad), Error) << bad;
    }
}

struct CopyCase {
    const char* text;
    int start;
    int count;
    const char* expected;
};

TEST(CopiaTexto, Cases) {
    const CopyCase cases[] = {
        {"ABCDEF", 1, 3, "ABC"}, {"ABCDEF", 4, 10, "DEF"}, {"ABCDEF", 6, 1, "F"},
        {"ABCDEF", 7, 1, ""},  // start beyond the end
        {"ABCDEF", 2, 0, ""},    {"ABCDEF", 2, -4, ""},    {"ABCDEF", 0, 2, "AB"},  // start below 1
        {"", 1, 1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CopiaTexto(c.text, c.start, c.count), c.expected)
            << c.text << " from " << c.start << " count " << c.count;
    }
}

TEST(CodigoAnsi, FirstByteAsUnsignedCode) {
    EXPECT_EQ(CodigoAnsi(""), 0);
    EXPECT_EQ(CodigoAnsi("A"), 65);
    EXPECT_EQ(CodigoAnsi("zA"), 122);
    EXPECT_EQ(CodigoAnsi("\x80"), 128);   // euro sign in Windows-1252
    EXPECT_EQ(CodigoAnsi("\xE9x"), 233);  // e acute
    EXPECT_EQ(CodigoAnsi(std::string(1, '\0')), 0);
    EXPECT_EQ(CodigoAnsi("\xFF"), 255);
}

}  // namespace
}  // namespace zelvo
