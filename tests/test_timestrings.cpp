/*
 * Checks the texts made from the current time and the detectors that report a change of day, hour
 * or minute. The functions are given no time: they follow the fixture's clock, which a test sets
 * or advances before calling again. The detectors compare with what earlier calls left in the
 * state passed to them, so the order of calls matters.
 */
#include "support/test_support.h"
#include "util/u_timestrings.h"

#include <gtest/gtest.h>

namespace {

// googletest builds a new fixture for each test, so the clock is back at the reference instant and
// the state has seen no call.
struct TimeStringsTest : ::testing::Test {
    FixedClock clock;
    TimeStringsState TimeStrings;
};

TEST_F(TimeStringsTest, TextsOfTheReferenceInstant) {
    EXPECT_EQ(MyTime_HM(), "07:04");
    EXPECT_EQ(MyTime2_HM(), "0704");
    EXPECT_EQ(MyTime_HMS(), "07:04:09");
    EXPECT_EQ(MyTime_HMSMS(), "07:04:09~ 46");
    EXPECT_EQ(MyTime2_HMSMS(), "07-04-09~ 46");
    EXPECT_EQ(MyDate(), "25-02-03");
    EXPECT_EQ(DateTimeStamp(), "25-02-03_07:04:09~ 46");
    EXPECT_EQ(DateTimeStamp2(), "25-02-03_0704");
    EXPECT_EQ(DateTimeStamp3(), "25-02-03_07-04-09~ 46");
}

TEST_F(TimeStringsTest, MillisecondsArePaddedWithBlanksAndSecondsNeverRound) {
    clock.Now().Millisecond = 0;
    EXPECT_EQ(MyTime_HMSMS(), "07:04:09~  0");
    clock.Now().Millisecond = 7;
    EXPECT_EQ(DateTimeStamp(), "25-02-03_07:04:09~  7");
    clock.Now().Millisecond = 999;
    EXPECT_EQ(MyTime_HMSMS(), "07:04:09~999");
    EXPECT_EQ(MyTime_HMS(), "07:04:09");
    // The width is fixed: 8 for the date, 1, 8 for the time, 1 and 3 for the milliseconds make 21.
    EXPECT_EQ(DateTimeStamp3().size(), 21u);
}

TEST_F(TimeStringsTest, MidnightAndCenturyYears) {
    clock.Set({2000, 1, 1, 0, 0, 0, 0});
    EXPECT_EQ(DateTimeStamp2(), "00-01-01_0000");
    // Only the last two digits of the year are shown, so 2105 reads like 2005.
    clock.Set({2105, 12, 31, 23, 59, 59, 5});
    EXPECT_EQ(DateTimeStamp(), "05-12-31_23:59:59~  5");
}

TEST_F(TimeStringsTest, ByteToTimeCountsTenMinuteSteps) {
    // Hours do not wrap at 24: 255 steps are 2550 minutes, 42:30. The values are int so that a
    // failure prints a number, not a character.
    const std::pair<int, const char*> cases[] = {{0, "00:00"},   {1, "00:10"},   {6, "01:00"},  {45, "07:30"},
                                                 {143, "23:50"}, {144, "24:00"}, {255, "42:30"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ByteToTime(static_cast<uint8_t>(value)), text) << value;
}

TEST_F(TimeStringsTest, DayPassedReportsEachChangeOnce) {
    EXPECT_FALSE(DayPassed(TimeStrings)); // first call only records
    EXPECT_FALSE(DayPassed(TimeStrings));
    clock.Set({2025, 2, 4, 0, 0, 0, 100});
    EXPECT_TRUE(DayPassed(TimeStrings));
    EXPECT_FALSE(DayPassed(TimeStrings));
    // The same day of the next month, with no call in between, is no change.
    clock.Set({2025, 3, 4, 12, 0, 0, 0});
    EXPECT_FALSE(DayPassed(TimeStrings));
    // A clock set back counts too.
    clock.Set({2025, 3, 3, 12, 0, 0, 0});
    EXPECT_TRUE(DayPassed(TimeStrings));
}

TEST_F(TimeStringsTest, HourAndMinuteDetectors) {
    EXPECT_FALSE(HourPassed(TimeStrings));
    EXPECT_FALSE(MinutePassed(TimeStrings));
    clock.Advance(60 * 1000);
    // Each detector keeps its own last value: asking for the hour first does not use up the
    // minute's change.
    EXPECT_FALSE(HourPassed(TimeStrings));
    EXPECT_TRUE(MinutePassed(TimeStrings));
    clock.Advance(60 * 60 * 1000);
    EXPECT_TRUE(HourPassed(TimeStrings));
    EXPECT_TRUE(MinutePassed(TimeStrings) == false); // 08:05 after 07:05: minute field unchanged
}

} // namespace
