// Tests of the fake clock: it stands still, moves when told, and carries
// across midnight, month and year ends as a calendar does.
#include "platform/clock.h"

#include <gtest/gtest.h>

// Sets a fake clock, advances it by milliseconds and compares what clock_now gives, written as
// fixed-width text so that one comparison covers every field. The choice of clock outlasts a test
// body, so the fixture puts the system clock back after each test, and the last test expects to
// find it.
static std::string text_of(const LocalTime& t) {
    char buf[40];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%02d", t.year, t.month, t.day, t.hour,
             t.minute, t.second, t.hundredths);
    return buf;
}

class Clock : public ::testing::Test {
   protected:
    void TearDown() override { clock_use_system(); }
};

TEST_F(Clock, FakeClockCarriesThroughTheCalendar) {
    struct Case {
        LocalTime start;
        int64_t advance_ms;
        const char* want;
    };
    // In the June case 500 ms are 50 hundredths: 90 + 50 makes 140, so 40 stay and one second
    // carries through minute and hour into the next day. February has 29 days in 2024 and in 2000,
    // but 28 in 2023.
    const Case cases[] = {
        {LocalTime{2024, 3, 5, 9, 7, 0, 0}, 0, "2024-03-05 09:07:00.00"},
        {LocalTime{2024, 3, 5, 9, 7, 0, 0}, 9, "2024-03-05 09:07:00.00"},  // under a hundredth
        {LocalTime{2024, 3, 5, 9, 7, 0, 0}, 10, "2024-03-05 09:07:00.01"},
        {LocalTime{2024, 6, 1, 23, 59, 59, 90}, 500, "2024-06-02 00:00:00.40"},
        {LocalTime{2024, 2, 28, 12, 0, 0, 0}, 86400000, "2024-02-29 12:00:00.00"},
        {LocalTime{2023, 2, 28, 12, 0, 0, 0}, 86400000, "2023-03-01 12:00:00.00"},
        {LocalTime{2000, 2, 28, 12, 0, 0, 0}, 86400000, "2000-02-29 12:00:00.00"},
        {LocalTime{1999, 12, 31, 23, 59, 59, 99}, 10, "2000-01-01 00:00:00.00"},
        {LocalTime{2024, 4, 30, 0, 0, 0, 0}, 3 * 3600000 + 61000, "2024-04-30 03:01:01.00"},
    };
    for (const auto& c : cases) {
        // Starting the clock anew keeps one case's advance out of the next.
        clock_use_fake(c.start);
        clock_advance_ms(c.advance_ms);
        EXPECT_EQ(text_of(clock_now()), c.want) << text_of(c.start) << " + " << c.advance_ms;
    }
}

TEST_F(Clock, FakeClockStandsStillAndCanBeSet) {
    clock_use_fake(LocalTime{2024, 1, 1, 8, 0, 0, 0});
    EXPECT_TRUE(clock_is_fake());
    EXPECT_EQ(text_of(clock_now()), text_of(clock_now()));
    clock_advance_ms(-5000);  // the clock never goes back by waiting
    EXPECT_EQ(text_of(clock_now()), "2024-01-01 08:00:00.00");
    clock_set_fake(LocalTime{2025, 7, 4, 17, 30, 15, 5});
    EXPECT_EQ(text_of(clock_now()), "2025-07-04 17:30:15.05");
    clock_use_system();
    EXPECT_FALSE(clock_is_fake());
}

TEST_F(Clock, SystemClockGivesAValidLocalTime) {
    LocalTime t = clock_now();
    // Real time cannot be foreseen, so only the ranges are checked.
    EXPECT_GE(t.year, 2000);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    EXPECT_TRUE(t.day >= 1 && t.day <= 31);
    EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
    EXPECT_TRUE(t.minute >= 0 && t.minute <= 59);
    EXPECT_TRUE(t.second >= 0 && t.second <= 59);
    EXPECT_TRUE(t.hundredths >= 0 && t.hundredths <= 99);
}
