#include "common/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo {
namespace {

TEST(Dates, JulianDayOfKnownDates) {
    struct Case {
        Date date;
        std::int32_t julianDay;
        int weekday;  // 1 = Sunday
    };
    const Case cases[] = {
        {{2000, 1, 1}, 2451545, 7},   {{1970, 1, 1}, 2440588, 5},  {{2013, 4, 4}, 2456387, 5},
        {{1900, 3, 1}, 2415080, 5},   {{2000, 2, 29}, 2451604, 3}, {{1582, 10, 15}, 2299161, 6},
        {{9999, 12, 31}, 5373484, 6}, {{1, 1, 1}, 1721426, 2},     {{2024, 2, 27}, 2460368, 3},
    };
    for (const auto& c : cases) {
        const std::string name = formatDate(c.date);
        EXPECT_EQ(toJulianDay(c.date), c.julianDay) << name;
        EXPECT_EQ(fromJulianDay(c.julianDay), c.date) << name;
        EXPECT_EQ(weekday(c.date), c.weekday) << name;
    }
}

TEST(Dates, WeekdayAbbreviationsStartOnSunday) {
    const char* expected[] = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "S\u00e1b"};
    // 03/03/2024 was a Sunday; walk one week.
    for (int i = 0; i < 7; ++i) {
        const Date date = addDays(Date{2024, 3, 3}, i);
        EXPECT_EQ(weekdayAbbreviation(weekday(date)), expected[i]) << formatDate(date);
    }
}

TEST(Dates, AddDaysCrossesMonthsYearsAndLeapDays) {
    EXPECT_EQ(addDays(Date{2013, 1, 1}, -1), (Date{2012, 12, 31}));
    EXPECT_EQ(addDays(Date{2024, 2, 28}, 1), (Date{2024, 2, 29}));
    EXPECT_EQ(addDays(Date{2023, 2, 28}, 1), (Date{2023, 3, 1}));
    EXPECT_EQ(addDays(Date{1900, 2, 28}, 1), (Date{1900, 3, 1}));
    EXPECT_EQ(addDays(Date{2000, 2, 28}, 1), (Date{2000, 2, 29}));
    EXPECT_EQ(addDays(Date{2013, 3, 31}, 366), (Date{2014, 4, 1}));
}

TEST(Dates, ParseDayMonthYear) {
    struct Case {
        const char* text;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"07/03/2013", Date{2013, 3, 7}},
        {"7/3/2013", Date{2013, 3, 7}},
        {" 31/12/1999 ", Date{1999, 12, 31}},
        {"29/02/2024", Date{2024, 2, 29}},
        {"29/02/2023", std::nullopt},  // not a leap year
        {"31/04/2013", std::nullopt},
        {"00/01/2013", std::nullopt},
        {"01/13/2013", std::nullopt},
        {"01/01/13", std::nullopt},  // two-digit year
        {"01/01/20133", std::nullopt},
        {"01-01-2013", std::nullopt},
        {"2013/01/01", std::nullopt},
        {"  /  /    ", std::nullopt},  // the blank masked date
        {"", std::nullopt},
        {"01/01/2013x", std::nullopt},
        {"001/01/2013", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDate(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Dates, FormatAndDtosRoundTrip) {
    const Date dates[] = {{2013, 4, 4}, {1, 1, 1}, {9999, 12, 31}, {2000, 2, 29}};
    for (const auto& d : dates) {
        EXPECT_EQ(parseDate(formatDate(d)), d);
        EXPECT_EQ(parseDtos(formatDtos(d)), d);
    }
    EXPECT_EQ(formatDate(Date{2013, 4, 4}), "04/04/2013");
    EXPECT_EQ(formatDate(Date{1, 1, 1}), "01/01/0001");
    EXPECT_EQ(formatDate(Date{9999, 12, 31}), "31/12/9999");
    EXPECT_EQ(formatDate(Date{987, 11, 9}), "09/11/0987");
    EXPECT_EQ(formatDtos(Date{2013, 4, 4}), "20130404");
    EXPECT_EQ(formatDate(Date{33, 1, 2}), "02/01/0033");
    EXPECT_EQ(parseDtos("        "), std::nullopt);  // blank DBF date
    EXPECT_EQ(parseDtos("20130230"), std::nullopt);
    EXPECT_EQ(parseDtos("2013040"), std::nullopt);
    EXPECT_EQ(parseDtos("2013-4-4"), std::nullopt);
}

TEST(Dates, TodayIsAValidDate) {
    const Date now = today();
    EXPECT_TRUE(isValidDate(now)) << now.year << '-' << now.month << '-' << now.day;
    EXPECT_GE(now.year, 2024);
}

}  // namespace
}  // namespace zelvo
