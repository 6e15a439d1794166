// tests/host/time_limits_test.cpp - minutes used and left, the event cut, the
// time limit and the time credit, on the fake clock with the door state set
// directly.
#include <gtest/gtest.h>

#include <cstring>

#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "host/time_limits.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "support/utilities.h"
#include "sysop/chat.h"
#include "tests/support/bbs_fixture.h"

namespace {

// Minutes since midnight, the unit of the logon minute in the drop file: 23:50 is 1430.
int minute_of(int hour, int minute) {
    return hour * 60 + minute;
}

// Every test starts from the same call: logon at 01:00, 60 minutes allowed and the clock at 01:30,
// so 30 minutes are used and 30 left. A test changes sys and must then call load_sys(), because
// the functions under test read the image in door and not sys.
struct TimeLimits : ::testing::Test {
    ScratchDir dir;
    PcbSysFields sys;

    void SetUp() override {
        sys.minutes_allowed = 60;
        sys.logon_minute = int16_t(minute_of(1, 0));
        sys.logon_time_text = "01:00";
        // The reset has to come before start_at, which stores the settling time in door.
        door = DoorState{};
        start_at(1, 30);
        // '-' is one of the call modes in which the time limit is enforced.
        door.call_mode = '-';
        door.caller_log_file = dir.file("CALLER");
        door.ansi_graphics = true;
        // Chat state is a global outside DoorState, so resetting door does not clear it.
        chat_active = false;
        load_sys();
        screen_reset();
    }
    void TearDown() override { clock_use_system(); }

    // The settling time moves along with the clock, so the jump itself never counts as time
    // waiting to be settled.
    void start_at(int hour, int minute, int day = 5) {
        clock_use_fake(LocalTime{2026, 3, day, hour, minute, 0, 0});
        door.credit_settled_at = seconds_now();
    }
    // Writes the PcbSysFields into the door's image.
    void load_sys() {
        // The whole 128-byte image is replaced, which also drops any credit or cut that earlier
        // calls made in it.
        std::string image = pcboard_sys_image(sys);
        std::memcpy(door.pcb_sys.bytes, image.data(), 128);
    }
    void event_at(const char* time, int margin) {
        door.dat.event_active = true;
        door.dat.event_time = time;
        door.dat.event_margin_minutes = int16_t(margin);
    }
    static int count_of(const std::string& hay, const std::string& needle) {
        int n = 0;
        // The search goes on one character after each match, so overlapping matches would count as
        // well.
        for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
        return n;
    }
};

// From 23:50 to 00:10 the plain difference is 10 - 1430 = -1420, and a day of 1440 added makes 20.
// Equal times mean 0 minutes, not a full day.
TEST_F(TimeLimits, MinutesUsedBridgesOneMidnight) {
    struct Case {
        int logon, hour, minute, want;
    } cases[] = {
        {minute_of(23, 50), 0, 10, 20},
        {minute_of(10, 0), 10, 45, 45},
        {minute_of(10, 0), 10, 0, 0},
        {minute_of(0, 0), 23, 59, 1439},
    };
    for (const auto& c : cases) {
        sys.logon_minute = int16_t(c.logon);
        load_sys();
        start_at(c.hour, c.minute);
        EXPECT_EQ(minutes_used(), c.want) << c.logon << " " << c.hour << ":" << c.minute;
    }
}

// The sum is worked out wide: a 32767-minute allowance must not wrap into a
// negative figure.
TEST_F(TimeLimits, MinutesLeftIsTheSumHeldInSixteenBitsAndStored) {
    // The second row is 60 + 10 - 5 + 3 - 20 = 48. The fifth comes to 33057 and is held at 32767;
    // the last comes to -32783 and is held at -32768. Time overdrawn stays negative, as in the -15
    // row.
    struct Case {
        int16_t allowed, conference_add, credit, extra;
        int used;
        int16_t want;
    } cases[] = {
        {60, 0, 5, 0, 20, 45},
        {60, 10, -5, 3, 20, 48},
        {30, 0, 0, 0, 45, -15},
        {32767, 0, 5, 0, 0, 32767},
        {32767, 100, 100, 100, 10, 32767},
        {-32768, 0, -5, 0, 10, -32768},
    };
    for (const auto& c : cases) {
        sys.minutes_allowed = c.allowed;
        sys.conference_add_minutes = c.conference_add;
        sys.credit_minutes = c.credit;
        sys.extra_minutes = c.extra;
        // A value no case expects, so the last check passes only if minutes_left has stored its
        // result in the image.
        sys.minutes_remaining = 12345;
        load_sys();
        // Logon is at 01:00, so the minute on the clock is the number of minutes used; it must
        // stay below 60.
        start_at(1, c.used);
        EXPECT_EQ(minutes_left(), c.want) << c.allowed << " used " << c.used;
        EXPECT_EQ(minutes_remaining(door.pcb_sys), c.want);
    }
}

TEST_F(TimeLimits, NoEventActive) {
    door.dat.event_active = false;
    // Five minutes away, so the event would cut the limit if the inactive flag were ignored. 9999
    // stands for no event.
    door.dat.event_time = "01:35";
    EXPECT_EQ(minutes_until_event(), 9999);
    EXPECT_FALSE(check_event(1));
    EXPECT_FALSE(check_event(0));
    EXPECT_EQ(minutes_allowed(door.pcb_sys), 60);
    EXPECT_EQ(screen_dump().find("Time limit"), std::string::npos);
}

TEST_F(TimeLimits, EventTimeIsReadAsHoursAndMinutes) {
    // Unreadable parts count as 0: "12:zz" is 720 and "0x:30" is 30. "1:30" gives 0 and not 90, so
    // the hour needs its leading zero, while "02:5" is read as 02:05.
    struct Case {
        const char* time;
        int16_t want;
    } cases[] = {
        {"02:00", 120}, {"23:59", 1439}, {"0x:30", 30}, {"12:zz", 720},
        {"", 0},        {"1:30", 0},     {"02:5", 125},
    };
    sys.logon_minute = 0;
    load_sys();
    // At midnight and with no margin, the minutes until the event equal its minute of the day.
    start_at(0, 0);
    for (const auto& c : cases) {
        event_at(c.time, 0);
        EXPECT_EQ(minutes_until_event(), c.want) << c.time;
    }
}

TEST_F(TimeLimits, EventAfterMidnightCountsOnTheNextDay) {
    sys.logon_minute = int16_t(minute_of(23, 0));
    load_sys();
    // At 23:00 this is 60 minutes to midnight and 30 after it, 90 in all.
    event_at("00:30", 0);
    start_at(23, 0);
    EXPECT_EQ(minutes_until_event(), 90);
    start_at(23, 30);
    EXPECT_EQ(minutes_until_event(), 60);
    // The clock is now on the event's own day, so no day may be added any more.
    start_at(0, 10, 6);
    EXPECT_EQ(minutes_until_event(), 20);
}

TEST_F(TimeLimits, EventCutsTheLimitOnceWithOneMessage) {
    sys.minutes_allowed = 90;  // 30 used at 01:30: 60 left
    load_sys();
    event_at("02:00", 5);
    EXPECT_EQ(minutes_left(), 60);
    // The margin counts as part of the event: 02:00 less 5 is 01:55, which is 25 minutes from
    // 01:30.
    EXPECT_EQ(minutes_until_event(), 25);
    EXPECT_TRUE(check_event(1));
    // 60 minutes were left and 25 fit, so 35 come off the 90 allowed.
    EXPECT_EQ(minutes_allowed(door.pcb_sys), 55);
    EXPECT_EQ(minutes_left(), 25);
    EXPECT_TRUE(door.event_message_shown);

    // A later check with a changed limit cuts again but says nothing more.
    set_credit_minutes(door.pcb_sys, 10);
    EXPECT_TRUE(check_event(1));
    EXPECT_EQ(minutes_left(), 25);
    std::string shown = screen_dump();
    EXPECT_EQ(count_of(shown, "Time limit reduced because an event is scheduled in 25 minutes."), 1)
        << shown;
}

TEST_F(TimeLimits, NoCutFlagLeavesTheLimit) {
    sys.minutes_allowed = 90;
    load_sys();
    event_at("02:00", 5);
    door.dat.no_event_cut = true;
    // The check still reports that the event falls within the caller's time; the flag only
    // prevents the cut and its message.
    EXPECT_TRUE(check_event(1));
    EXPECT_EQ(minutes_allowed(door.pcb_sys), 90);
    EXPECT_EQ(minutes_left(), 60);
    EXPECT_FALSE(door.event_message_shown);
    EXPECT_EQ(screen_dump().find("Time limit"), std::string::npos);
}

TEST_F(TimeLimits, EventOutsideTheCallersTimeIsLeftAlone) {
    sys.minutes_allowed = 40;  // 10 left at 01:30, event 25 minutes off
    load_sys();
    event_at("02:00", 5);
    EXPECT_FALSE(check_event(1));
    EXPECT_EQ(minutes_allowed(door.pcb_sys), 40);
    EXPECT_FALSE(door.event_message_shown);
}

// Mode 0 asks whether the event's own minute (not the margin) has come.
TEST_F(TimeLimits, EventMinuteHasComeInModeZero) {
    // At 01:59 the margin, which starts at 01:55, has begun but the event has not, so the answer
    // is still no. It stays yes after 02:00.
    struct Case {
        int hour, minute;
        bool want;
    } cases[] = {{1, 54, false}, {1, 59, false}, {2, 0, true}, {2, 3, true}};
    sys.minutes_allowed = 600;
    load_sys();
    event_at("02:00", 5);
    door.dat.no_event_cut = true;
    for (const auto& c : cases) {
        start_at(c.hour, c.minute);
        EXPECT_EQ(check_event(0), c.want) << c.hour << ":" << c.minute;
    }
}

TEST_F(TimeLimits, EventCutOfAHugeAllowanceEndsAtTheMargin) {
    sys.minutes_allowed = 32767;
    // The true sum is 32767 + 100 - 30 = 32837, so 32812 must come off to leave 25. That takes the
    // allowance to -45, and -45 + 100 - 30 is 25. A cut worked out from the sum held at 32767
    // would be 70 too small.
    sys.extra_minutes = 100;
    load_sys();
    event_at("02:00", 5);
    EXPECT_TRUE(check_event(1));
    EXPECT_EQ(minutes_left(), 25);
    EXPECT_EQ(minutes_remaining(door.pcb_sys), 25);
}

TEST_F(TimeLimits, TimeLimitIsEnforcedOnlyInSomeCallModes) {
    // With 30 minutes used, an allowance of 30 leaves 0 and ends the call, while 31 leaves one
    // minute and does not. An open chat holds the logoff back, and modes R, G, K and X do not
    // enforce the limit, even at 20 minutes over.
    struct Case {
        char call_mode;
        bool chat;
        int16_t allowed;  // 30 minutes used
        bool want_logged_off;
    } cases[] = {
        {'-', false, 30, true},  {'N', false, 20, true},  {'-', false, 31, false},
        {'-', true, 30, false},  {'R', false, 30, false}, {'G', false, 30, false},
        {'K', false, 10, false}, {'X', false, 30, false},
    };
    for (const auto& c : cases) {
        door.call_mode = c.call_mode;
        // A logoff from the previous case would otherwise still be set.
        door.logged_off = false;
        chat_active = c.chat;
        sys.minutes_allowed = c.allowed;
        load_sys();
        check_time_limit();
        EXPECT_EQ(door.logged_off, c.want_logged_off) << c.call_mode << " " << c.allowed;
    }
    chat_active = false;
}

TEST_F(TimeLimits, TimeLimitLogsTheLogoff) {
    sys.minutes_allowed = 30;
    load_sys();
    check_time_limit();
    ASSERT_TRUE(door.logged_off);
    std::string entry = "      Time Limit Exceeded!";
    // Log lines are padded to 62 characters, and the line end makes 64. The second check below
    // relies on that: a repeated entry would make 128.
    EXPECT_EQ(read_file(door.caller_log_file.str()),
              entry + std::string(62 - entry.size(), ' ') + "\r\n");
    EXPECT_NE(screen_dump().find("Time Limit Exceeded!"), std::string::npos);
    // Logged off already: no second entry.
    check_time_limit();
    EXPECT_EQ(read_file(door.caller_log_file.str()).size(), 64u);
}

TEST_F(TimeLimits, HugeAllowanceIsNotLoggedOff) {
    sys.minutes_allowed = 32767;
    // 32767 + 5 no longer fits in sixteen bits and would wrap to a negative number, logging off a
    // caller who has 32742 minutes left.
    sys.credit_minutes = 5;
    load_sys();
    check_time_limit();
    EXPECT_FALSE(door.logged_off);
    EXPECT_GT(minutes_left(), 0);
}

TEST_F(TimeLimits, TimeCreditInWholeMinutes) {
    // Seconds are cut towards zero: 59 and -59 change nothing, 119 gives 1 and -61 gives -1.
    // Rounding down would turn -59 into a lost minute.
    struct Case {
        int32_t seconds;
        int16_t credit_change;
    } cases[] = {{300, 5}, {-300, -5}, {-59, 0}, {59, 0}, {-61, -1}, {119, 1}};
    for (const auto& c : cases) {
        sys.credit_minutes = 2;
        load_sys();
        int16_t before = minutes_left();
        add_time_credit(c.seconds);
        EXPECT_EQ(credit_minutes(door.pcb_sys), 2 + c.credit_change) << c.seconds;
        EXPECT_EQ(minutes_left(), before + c.credit_change) << c.seconds;
    }
}

TEST_F(TimeLimits, TimeCreditIsHeldInSixteenBits) {
    sys.credit_minutes = 32000;
    load_sys();
    // 32000 + 3000 is 35000, which is held at 32767. The negative amount below is held at the
    // other end.
    add_time_credit(3000 * 60);
    EXPECT_EQ(credit_minutes(door.pcb_sys), 32767);
    add_time_credit(-2000000000);
    EXPECT_EQ(credit_minutes(door.pcb_sys), -32768);
}

TEST_F(TimeLimits, TimeCreditIsCutBackToTheEvent) {
    sys.minutes_allowed = 45;  // 15 left, event 25 minutes off
    load_sys();
    event_at("02:00", 5);
    add_time_credit(300);
    // 15 + 5 is 20, still before the event, so the credit stands in full. The next 10 would make
    // 30 and are cut back to 25.
    EXPECT_EQ(minutes_left(), 20);
    add_time_credit(600);
    EXPECT_EQ(minutes_left(), 25);
    EXPECT_TRUE(door.event_message_shown);
}

// With a rate below 1.0 the activity earns credit; minutes_left settles it
// at most once a minute.
TEST_F(TimeLimits, MinutesLeftSettlesAtMostOnceAMinute) {
    door.current_activity.rate = 0.5;
    int32_t started = door.credit_settled_at;
    clock_advance_ms(60 * 1000);
    minutes_left();
    // Exactly 60 seconds is not enough; more than a minute must have passed.
    EXPECT_EQ(door.credit_settled_at, started);
    clock_advance_ms(60 * 1000);
    minutes_left();
    EXPECT_EQ(door.credit_settled_at, started + 120);
    // 120 seconds at rate 0.5 use up 60, so the other 60 come back as one minute of credit.
    EXPECT_EQ(credit_minutes(door.pcb_sys), 1);
}

TEST_F(TimeLimits, SettleAcrossMidnight) {
    door.current_activity.rate = 0.0;
    start_at(23, 59);
    // The seconds of the day go from 86340 to 60, so the difference is -86280 and minutes_left
    // does not settle. settle_time_credit bridges midnight and finds 120 seconds, all of them
    // credited at rate 0.
    clock_advance_ms(2 * 60 * 1000);  // 00:01 of the next day
    minutes_left();                   // a negative difference does not count
    EXPECT_EQ(credit_minutes(door.pcb_sys), 0);
    settle_time_credit();
    EXPECT_EQ(credit_minutes(door.pcb_sys), 2);
    EXPECT_EQ(door.credit_settled_at, 60);
}

TEST_F(TimeLimits, SetActivityTakesTheTableEntry) {
    // The table is indexed from the character '0', so 'A' is entry 17.
    door.activity_table['A' - '0'].rate = 0.25;
    int32_t started = door.credit_settled_at;
    clock_advance_ms(30 * 1000);
    set_activity('0');  // the current code: nothing happens
    EXPECT_EQ(door.credit_settled_at, started);
    set_activity('A');
    EXPECT_EQ(door.activity, 'A');
    EXPECT_EQ(door.current_activity.rate, 0.25);
    // The change of activity settles the 30 seconds gone by, so they do not fall under the new
    // rate.
    EXPECT_EQ(door.credit_settled_at, started + 30);
    // '[' comes right after 'Z' in ASCII; its rate is the normal 1.0, which earns no credit.
    set_activity('[');
    EXPECT_EQ(door.current_activity.rate, 1.0);
}

TEST_F(TimeLimits, ShowTimeLeftInColour) {
    sys.minutes_allowed = 78;  // 30 used, 48 left
    load_sys();
    show_time_left(true);
    show_time_left(false);
    EXPECT_EQ(screen_row_text(1).substr(0, 33), "(30 used, 48 left) (48 left)     ");
    // Each item is a colour attribute and the length of its run: "(" in 0E, "30 used, " in 0A, "48
    // left" in 0C, then ") (" in 0E and the second "48 left" in 0C.
    EXPECT_EQ(screen_dump_attrs(1).substr(0, 24), "0Ex1 0Ax9 0Cx7 0Ex3 0Cx7");
}

}  // namespace
