// Text forms of field values: numbers written into N fields without binary rounding, dates
// and date-times as the sync code and the CSV tool write them.
#include <gtest/gtest.h>

#include "xbase/field_codec.h"

namespace zelvo::xbase {
namespace {

struct NumericCase {
    const char* text;
    int width;
    int decimals;
    const char* expected;  // nullptr: refused (does not fit or is not a number)
};

TEST(NumericFieldText, RoundsAndAlignsAsFoxProWrites) {
    const NumericCase cases[] = {
        {"12.5", 8, 2, "   12.50"},
        {"-0.25", 6, 2, " -0.25"},
        {"0.125", 6, 2, "  0.13"},   // half away from zero
        {"-0.125", 6, 2, " -0.13"},  // on both sides
        {"0.004", 6, 2, "  0.00"},
        {"-0.004", 6, 2, "  0.00"},  // no negative zero
        {"999.995", 7, 2, "1000.00"},
        {"999.995", 6, 2, nullptr},  // the carry no longer fits
        {"1e3", 6, 0, "  1000"},
        {"1.5E-2", 6, 3, " 0.015"},
        {"+7", 3, 0, "  7"},
        {"007", 3, 0, "  7"},
        {"  42  ", 4, 0, "  42"},
        {"0.1", 20, 18, "0.100000000000000000"},
        {"12345678901234567890", 20, 0, "12345678901234567890"},  // beyond double precision
        {"123456", 5, 0, nullptr},
        {"12,5", 6, 2, nullptr},  // decimals come after a point
        {"abc", 6, 2, nullptr},
        {"1.2.3", 6, 2, nullptr},
        {"-", 6, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DecimalText d;
        std::string why, out;
        bool ok =
            parseDecimalText(c.text, d, why) && formatNumericField(d, c.width, c.decimals, out);
        if (c.expected == nullptr) {
            EXPECT_FALSE(ok) << out;
        } else {
            ASSERT_TRUE(ok) << why;
            EXPECT_EQ(out, c.expected);
        }
    }
}

TEST(NumericFieldText, ScaledIntegersForCurrencyAndIntegers) {
    struct Case {
        const char* text;
        int decimals;
        bool ok;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"32.38", 4, true, 323800},
        {"-32.38", 4, true, -323800},
        {"0.00005", 4, true, 1},
        {"922337203685477.5807", 4, true, INT64_MAX},
        {"922337203685477.5808", 4, false, 0},
        {"-922337203685477.5808", 4, true, INT64_MIN},
        {"0", 4, true, 0},
        {"2147483647", 0, true, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DecimalText d;
        std::string why;
        ASSERT_TRUE(parseDecimalText(c.text, d, why)) << why;
        std::int64_t v = 0;
        EXPECT_EQ(scaledInteger(d, c.decimals, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.expected);
        }
    }
}

TEST(DateText, AcceptsDayMonthYearAndIsoForms) {
    struct Case {
        const char* text;
        bool ok;
        Date expected;  // year 0: blank
    };
    const Case cases[] = {
        {"07/03/2013", true, {2013, 3, 7}},
        {"7/3/2013", true, {2013, 3, 7}},
        {"2013-03-07", true, {2013, 3, 7}},
        {" 29/02/2024 ", true, {2024, 2, 29}},
        {"07/03/2013 00:00:00", true, {2013, 3, 7}},
        {"", true, {}},
        {"   ", true, {}},
        {"29/02/2023", false, {}},
        {"31/04/2013", false, {}},
        {"2013/03/07", false, {}},
        {"07-03-2013", false, {}},
        {"07/03/13", false, {}},
        {"07/03/2013 10:30:00", false, {}},  // a date field cannot keep the time
        {"tomorrow", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Date> d;
        std::string why;
        ASSERT_EQ(parseDateText(c.text, d, why), c.ok) << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        if (c.expected.year == 0) {
            EXPECT_FALSE(d.has_value());
        } else {
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(*d, c.expected);
        }
    }
}

TEST(DateTimeText, ParsesAndFormatsToTheSecond) {
    struct Case {
        const char* text;
        bool ok;
        const char* formatted;  // nullptr: blank
    };
    const Case cases[] = {
        {"07/03/2013 10:30:15", true, "07/03/2013 10:30:15"},
        {"07/03/2013 10:30", true, "07/03/2013 10:30:00"},
        {"2013-03-07T23:59:59", true, "07/03/2013 23:59:59"},
        {"07/03/2013", true, "07/03/2013 00:00:00"},
        {"07/03/2013 10:30:15.250", true, "07/03/2013 10:30:15"},
        {"", true, nullptr},
        {"07/03/2013 24:00:00", false, nullptr},
        {"07/03/2013 10:61", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Date> d;
        std::int32_t millis = -1;
        std::string why;
        ASSERT_EQ(parseDateTimeText(c.text, d, millis, why), c.ok) << why;
        if (!c.ok) continue;
        if (c.formatted == nullptr) {
            EXPECT_FALSE(d.has_value());
        } else {
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(formatDateTime(*d, millis), c.formatted);
        }
    }
}

TEST(DateTimeText, RoundsStoredMillisecondsToTheNearestSecond) {
    // Times converted from other databases are often a millisecond off a whole second.
    EXPECT_EQ(formatDateTime({2013, 3, 7}, 36014999), "07/03/2013 10:00:15");
    EXPECT_EQ(formatDateTime({2013, 3, 7}, 36015001), "07/03/2013 10:00:15");
    EXPECT_EQ(formatDateTime({2013, 3, 7}, 86399999), "08/03/2013 00:00:00");
}

TEST(NumberText, ShortestFormReadsBackExactly) {
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"},
        {2.5, "2.5"},
        {-3.0, "-3"},
        {-0.0, "0"},
        {1e15, "1000000000000000"},
        {123456.789, "123456.789"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(shortestNumberText(value), text);
}

}  // namespace
}  // namespace zelvo::xbase
