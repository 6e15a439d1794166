// Tests of the number readers and texts, clock values and waits, text
// operations, the environment lookup, saved texts and flag bits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/clock.h"
#include "platform/wait.h"
#include "support/utilities.h"

// The clock tests leave the fake clock behind them.
class Utilities : public ::testing::Test {
   protected:
    void TearDown() override { clock_use_system(); }
};

// The readers collect the digits and skip everything else, a minus sign and a decimal point
// included, so "-5" reads as 5 and " 1,234.5 " as 12345.
TEST(NumberReaders, ReadOnlyTheDigits) {
    struct Case {
        std::string text;
        int32_t long_value;
        int16_t value;
        uint16_t word;
    };
    // The 16-bit readers keep the low word of the long value: 70000 - 65536 = 4464, and 40000 is
    // -25536 when signed. A number above 2147483647 gives 0 instead of wrapping, while leading
    // zeros do no harm. Only the first 128 characters are read: after 127 x's the "98" loses its
    // 8, and after 128 nothing is left to read.
    const Case cases[] = {
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"12a3", 123, 123, 123},
        {"-5", 5, 5, 5},
        {"007", 7, 7, 7},
        {" 1,234.5 ", 12345, 12345, 12345},
        {"70000", 70000, 4464, 4464},
        {"40000", 40000, -25536, 40000},
        {"2147483647", 2147483647, -1, 65535},
        {"2147483648", 0, 0, 0},
        {"99999999999", 0, 0, 0},
        {"0000000000000000000042", 42, 42, 42},
        {std::string(127, 'x') + "9", 9, 9, 9},
        {std::string(127, 'x') + "98", 9, 9, 9},
        {std::string(128, 'x') + "5", 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(long_value_of(c.text), c.long_value) << c.text;
        EXPECT_EQ(value_of(c.text), c.value) << c.text;
        EXPECT_EQ(word_value_of(c.text), c.word) << c.text;
    }
}

TEST(NumberTexts, DecimalHexAndTwoDigits) {
    EXPECT_EQ(int_text(0), "0");
    EXPECT_EQ(int_text(-32768), "-32768");
    EXPECT_EQ(int_text(32767), "32767");
    // long_text keeps the first 8 characters, the sign among them, so 123456789 loses its last
    // digit and -12345678 does too.
    EXPECT_EQ(long_text(123456789), "12345678");
    EXPECT_EQ(long_text(-1234567), "-1234567");
    EXPECT_EQ(long_text(-12345678), "-1234567");
    EXPECT_EQ(long_text(INT32_MIN), "-2147483");

    struct HexCase {
        uint32_t n;
        const char* want;
    };
    // Four digits at the least and at the most: zeros fill in front, and of a larger number only
    // the low 16 bits are shown, 0x12345 giving 2345.
    for (const auto& c : {HexCase{0, "0000"}, HexCase{0xABCD, "ABCD"}, HexCase{0x1F, "001F"},
                          HexCase{0x12345, "2345"}}) {
        EXPECT_EQ(hex_word(c.n), c.want) << c.n;
    }
    struct TwoCase {
        uint16_t n;
        const char* want;
    };
    // The last two decimal digits, which is n modulo 100: 124 gives 24 and 65535 gives 35.
    for (const auto& c : {TwoCase{0, "00"}, TwoCase{7, "07"}, TwoCase{24, "24"}, TwoCase{124, "24"},
                          TwoCase{65535, "35"}}) {
        EXPECT_EQ(two_digits(c.n), c.want) << c.n;
    }
}

// Microsoft Binary Format: bytes 0-6 mantissa (sign in bit 7 of byte 6),
// byte 7 the exponent biased by 128.
TEST(MbfToLong, TruncatesTowardZero) {
    struct Case {
        uint8_t bytes[8];
        int32_t want;
    };
    // The mantissa has a hidden leading 1 where the sign bit sits and counts as a fraction from
    // 0.5 up to 1. Byte 6 of 0x20 is thus 0xA0/256 = 0.625, and exponent 0x84 - 0x80 = 4 makes it
    // 0.625 * 16 = 10; 0xA0 in byte 6 is the same number with the sign set. Values outside the
    // 32-bit range are held at its nearest end, and exponent 0 gives zero whatever the mantissa
    // says.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, 0},  // exponent 0 is zero
        {{0, 0, 0, 0, 0, 0, 0x00, 0x81}, 1},
        {{0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0x81}, 1},  // the low 16 bits are dropped
        {{0, 0, 0, 0, 0, 0, 0x80, 0x81}, -1},
        {{0, 0, 0, 0, 0, 0, 0x20, 0x84}, 10},
        {{0, 0, 0, 0, 0, 0, 0xA0, 0x84}, -10},
        {{0, 0, 0, 0, 0, 0, 0x00, 0x80}, 0},   // 0.5
        {{0, 0, 0, 0, 0, 0, 0x20, 0x82}, 2},   // 2.5
        {{0, 0, 0, 0, 0, 0, 0xA0, 0x82}, -2},  // -2.5
        {{0, 0, 0, 0, 0, 0, 0x00, 0x91}, 65536},
        {{0, 0, 0, 0, 0x00, 0x24, 0x74, 0x94}, 1000000},
        {{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x9F}, 2147483647},  // 2^31 - 1
        {{0, 0, 0, 0, 0, 0, 0x80, 0xA0}, INT32_MIN},               // -2^31
        {{0, 0, 0, 0, 0, 0, 0x00, 0xA0}, INT32_MAX},               // 2^31 held at the top
        {{0, 0, 0, 0, 0, 0, 0x00, 0xFF}, INT32_MAX},
        {{0, 0, 0, 0, 0, 0, 0x80, 0xFF}, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mbf_to_long(c.bytes), c.want)
            << "exponent " << int(c.bytes[7]) << " byte 6 " << int(c.bytes[6]);
    }
}

TEST_F(Utilities, DateAndTimeTextsComeFromTheClock) {
    struct Case {
        LocalTime t;
        const char *date, *time, *yymmdd, *year;
    };
    // The last field of LocalTime is hundredths, and cases that leave it out get 0. The years are
    // chosen around the century: 2000 must show as "00" with both digits.
    const Case cases[] = {
        {LocalTime{2024, 3, 5, 9, 7, 0}, "03-05-24", "09:07", "240305", "24"},
        {LocalTime{2000, 12, 31, 23, 59, 59, 99}, "12-31-00", "23:59", "001231", "00"},
        {LocalTime{1989, 1, 1, 0, 0, 0}, "01-01-89", "00:00", "890101", "89"},
    };
    for (const auto& c : cases) {
        clock_use_fake(c.t);
        EXPECT_EQ(date_text(), c.date);
        EXPECT_EQ(time_text(), c.time);
        EXPECT_EQ(yymmdd_text(), c.yymmdd);
        EXPECT_EQ(year_text(), c.year);
        // The expected month and day are cut out of the date text, mm-dd-yy, at columns 0 and 3.
        EXPECT_EQ(month_text(), std::string(c.date).substr(0, 2));
        EXPECT_EQ(day_text(), std::string(c.date).substr(3, 2));
    }
}

TEST_F(Utilities, ClockValuesCountFromMidnight) {
    // The last hundredth of a day: 23*3600 + 59*60 + 59 = 86399 seconds, and 86399*1000 + 990
    // milliseconds. Ten more milliseconds must bring all three counts back to 0 and move the date
    // on by one day.
    clock_use_fake(LocalTime{2024, 6, 1, 23, 59, 59, 99});
    EXPECT_EQ(seconds_now(), 86399);
    EXPECT_EQ(minutes_now(), 1439);
    EXPECT_EQ(msecs_now(), 86399990);
    clock_advance_ms(10);
    EXPECT_EQ(seconds_now(), 0);
    EXPECT_EQ(minutes_now(), 0);
    EXPECT_EQ(msecs_now(), 0);
    EXPECT_EQ(date_text(), "06-02-24");
}

TEST_F(Utilities, DelayWaitsPastItsEnd) {
    clock_use_fake(LocalTime{2024, 6, 1, 12, 0, 0});
    int32_t start = msecs_now();
    delay_ms(250);
    // Strictly greater: the delay ends only once the clock has gone past the end time, not when it
    // reaches it. The next check allows up to one second beyond, since a wait may run on to a
    // later tick.
    EXPECT_GT(msecs_now(), start + 250);
    EXPECT_LE(msecs_now(), start + 250 + 1000);

    start = msecs_now();
    delay_ms(3500);  // more than one turn of the wait loop
    EXPECT_GT(msecs_now(), start + 3500);
}

// msecs_now starts again at 0 at midnight, so an end time past 86400000 would never be reached by
// comparing alone. The first case starts at 86399900 and would end at 86400400; the delay has to
// stop at the day change instead, however much of it remains.
TEST_F(Utilities, DelayAcrossMidnightEndsAtMidnight) {
    struct Case {
        LocalTime start;
        int32_t ms;
    };
    const Case cases[] = {
        {LocalTime{2024, 6, 1, 23, 59, 59, 90}, 500},
        {LocalTime{2024, 6, 1, 23, 59, 58, 0}, 60000},
        {LocalTime{2024, 12, 31, 23, 59, 59, 50}, 86400000},
    };
    for (const auto& c : cases) {
        clock_use_fake(c.start);
        delay_ms(c.ms);
        // Under 1000 means within the first second of the new day, even for the case that asks for
        // a whole day of waiting.
        EXPECT_LT(msecs_now(), 1000) << c.ms;
        EXPECT_EQ(clock_now().hour, 0) << c.ms;
    }
}

TEST_F(Utilities, GiveUpTimeSettlesOnNoMultitaskerAndBlocksToTheNextSecond) {
    clock_use_fake(LocalTime{2024, 6, 1, 10, 0, 0, 30});
    // The counter is shared by the whole program and may already have been moved by other tests,
    // so only its growth is checked.
    uint64_t blocks = wait_block_count;
    give_up_time();
    EXPECT_EQ(multitasker_kind, 2);
    EXPECT_EQ(wait_block_count, blocks + 1);
    // Started at 0.30 seconds, the single block must end exactly on 1.00, not a full second later
    // at 1.30.
    LocalTime t = clock_now();
    EXPECT_EQ(t.second, 1);
    EXPECT_EQ(t.hundredths, 0);
    give_up_time();  // on a whole second: a full second
    EXPECT_EQ(clock_now().second, 2);
    EXPECT_EQ(multitasker_kind, 2);
}

TEST(TextOperations, CaseAndBlanks) {
    // Only a to z change; the bytes 0x82 and 0xE1, letters in the DOS character set, must come
    // through as they are.
    Text<255> t = "abc XYZ {}\x82\xe1z";
    upper_case(t);
    EXPECT_EQ(t, "ABC XYZ {}\x82\xe1Z");

    struct StripCase {
        std::string in, trailing, leading;
    };
    // Every byte from 0 up to the space counts as blank here, control characters too, but 0xFF
    // does not. A comparison on signed chars would see 0xFF as -1 and strip it. The second text is
    // given its length because it ends in a zero byte.
    const StripCase cases[] = {
        {"  ab c \t\r\n", "  ab c", "ab c \t\r\n"},
        {std::string(" \x01\x1f \x00", 5), "", ""},
        {"", "", ""},
        {"x", "x", "x"},
        {"\xff ", "\xff", "\xff "},
    };
    for (const auto& c : cases) {
        Text<255> a(c.in), b(c.in);
        strip_trailing(a);
        strip_leading(b);
        EXPECT_EQ(a.str(), c.trailing);
        EXPECT_EQ(b.str(), c.leading);
    }
}

TEST(TextOperations, PadPathAndJoin) {
    struct PadCase {
        std::string text;
        int width;
        std::string want;
    };
    // pad_right also cuts: the result is exactly as long as the width, with a negative width taken
    // as 0 and one above 80 as 80. "AB" at width 100 therefore gets 78 blanks, not 98.
    const PadCase pads[] = {
        {"ABC", 5, "ABC  "},
        {"ABCDEF", 3, "ABC"},
        {"", 2, "  "},
        {"ABC", 0, ""},
        {"ABC", -4, ""},
        {"AB", 100, "AB" + std::string(78, ' ')},
        {std::string(90, 'q'), 85, std::string(80, 'q')},
    };
    for (const auto& c : pads) EXPECT_EQ(pad_right(c.text, c.width).str(), c.want) << c.text;

    struct PathCase {
        std::string dir, name, want;
    };
    // One backslash is put between the parts unless the directory already ends in one, and this
    // holds for an empty directory and for one with forward slashes. The result is cut at 50
    // characters: 49 d's leave room for the backslash but none of the name.
    const PathCase paths[] = {
        {"C:\\PCB", "PCBOARD.SYS", "C:\\PCB\\PCBOARD.SYS"},
        {"C:\\PCB\\", "PCBOARD.SYS", "C:\\PCB\\PCBOARD.SYS"},
        {"", "PCBOARD.SYS", "\\PCBOARD.SYS"},
        {"/srv/bbs/dept1", "prices.lst", "/srv/bbs/dept1\\prices.lst"},
        {std::string(49, 'd'), "name", std::string(49, 'd') + "\\"},
        {std::string(60, 'd'), "name", std::string(50, 'd')},
    };
    for (const auto& c : paths) EXPECT_EQ(make_path(c.dir, c.name).str(), c.want) << c.dir;

    EXPECT_EQ(join_three("ORDER", "12", ".ZIP"), "ORDER12.ZIP");
    // The same limit of 50: 30 a's leave room for 20 of the b's, and the third part is lost.
    EXPECT_EQ(join_three(std::string(30, 'a'), std::string(30, 'b'), "c").str(),
              std::string(30, 'a') + std::string(20, 'b'));
}

TEST(TextOperations, ReplaceText) {
    struct Case {
        std::string text, old_text, new_text, want;
    };
    // At most 10 replacements are made per call, which is what ends the case where the new text
    // contains the old: each turn adds one a, 1 + 10 = 11. An empty old text matches nothing. In
    // the last case 65 + 200 = 265 characters are cut to the 255 the text can hold, leaving 190
    // dots.
    const Case cases[] = {
        {"Hello @NAME@, bye @NAME@", "@NAME@", "Bob", "Hello Bob, bye Bob"},
        {"nothing here", "@X@", "y", "nothing here"},
        {"a", "a", "aa", std::string(11, 'a')},  // new holds old: stops after 10
        {"xxxxxxxxxxxx", "x", "", "xx"},         // only 10 occurrences
        {"abc", "", "Z", "abc"},
        {std::string("a").append(200, '.'), "a", std::string(65, 'b'),
         std::string(65, 'b') + std::string(190, '.')},
    };
    for (const auto& c : cases) {
        Text<255> t(c.text);
        replace_text(t, c.old_text, c.new_text);
        EXPECT_EQ(t.str(), c.want) << c.text << " / " << c.old_text;
    }
    Text<255> t = "@";
    replace_text(t, "@", std::string(100, 'z'));  // new is cut to 65
    EXPECT_EQ(t.str(), std::string(65, 'z'));
}

TEST(Environment, DoorLookupAndSwitches) {
    struct Case {
        const char* entry_name;
        const char* value;
        const char* asked;
        bool on;
    };
    // A switch is on only when its value is exactly the word ON in any mix of case; a trailing
    // blank, "1" or an empty value leaves it off.
    const Case cases[] = {
        {"CORVTEST_SW", "on", "CORVTEST_SW", true},
        {"CORVTEST_SW", "On", "corvtest_sw", true},
        {"CORVTEST_SW", "ON ", "CORVTEST_SW", false},
        {"CORVTEST_SW", "1", "CORVTEST_SW", false},
        {"CORVTEST_SW", "", "CORVTEST_SW", false},
        {"corvtest_low", "ON", "corvtest_low", true},  // names match without regard to case
        {"corvtest_low", "ON", "CORVTEST_LOW", true},
        {"Corvtest_Sw", "on", "CORVTEST_SW", true},
        {"CORVTEST_SWX", "ON", "CORVTEST_SW", false},                        // the name ends at "="
        {"ABCDEFGHIJKLMNOPQRST", "ON", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},  // name cut to 20
    };
    for (const auto& c : cases) {
        setenv(c.entry_name, c.value, 1);
        EXPECT_EQ(env_is_on(c.asked), c.on) << c.entry_name << "=" << c.value;
        // Names match in any case, so an entry left behind could answer for a later case that asks
        // for the same name.
        unsetenv(c.entry_name);
    }
    EXPECT_FALSE(env_is_on("CORVTEST_MISSING"));

    // The value holds an "=" itself; only the first one in the entry ends the name.
    setenv("CORVTEST_VAL", "Mixed Case=value", 1);
    EXPECT_EQ(env_value("corvtest_val"), "Mixed Case=value");
    // Beside an entry in another case, the one named in capitals counts.
    setenv("corvtest_val", "lower", 1);
    EXPECT_EQ(env_value("Corvtest_Val"), "Mixed Case=value");
    unsetenv("CORVTEST_VAL");
    EXPECT_EQ(env_value("CORVTEST_VAL"), "lower");
    unsetenv("corvtest_val");
    EXPECT_EQ(env_value("CORVTEST_MISSING"), "");
    unsetenv("CORVTEST_VAL");
}

// A saved text is a length byte, the text, then a guard byte that repeats the length. For "hello"
// that puts 5 at p[0] and again at p[6].
TEST(SavedTexts, BlocksOfExactSizeWithAGuard) {
    SavedText p = nullptr;
    savestr(p, "hello");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[6], 5);
    EXPECT_EQ(saved_text(p), "hello");

    // Saving over a pointer in use replaces its text. 300 characters are cut to 255, the most a
    // length byte can tell, which puts the guard at p[256].
    savestr(p, std::string(300, 'x'));
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[256], 255);
    EXPECT_EQ(saved_text(p).str(), std::string(255, 'x'));

    savestr(p, "");
    EXPECT_EQ(saved_text(p), "");
    append_saved(p, "ab");
    // One call appends at most 128 characters: 2 + 128 = 130. The next append is limited by the
    // 255 in all, so only 125 of its d's fit.
    append_saved(p, std::string(200, 'c'));
    EXPECT_EQ(saved_text(p).str(), "ab" + std::string(128, 'c'));
    append_saved(p, std::string(200, 'd'));
    EXPECT_EQ(saved_text(p).str(), "ab" + std::string(128, 'c') + std::string(125, 'd'));

    free_saved(p);
    EXPECT_EQ(p, nullptr);
    free_saved(p);  // a null pointer is left alone
    EXPECT_EQ(saved_text(p), "");
    append_saved(p, "new");  // a null pointer reads as no text
    EXPECT_EQ(saved_text(p), "new");
    free_saved(p);
}

// The guard is checked when the block is freed, and a mismatch ends the process with code 99. The
// statement runs in a child process, so neither the damage nor the exit touches the other tests.
TEST(SavedTextsDeathTest, DamagedGuardIsRuntimeError200) {
    EXPECT_EXIT(
        {
            SavedText p = nullptr;
            savestr(p, "abc");
            p[4] = 'X';  // overwrites the guard
            free_saved(p);
        },
        ::testing::ExitedWithCode(99), "Runtime error: 200");
}

TEST(FlagBits, SetClearAndTest) {
    struct Case {
        uint8_t flags, mask;
        bool on;
        uint8_t want;
    };
    // Setting ORs the mask in, clearing removes just its bits: 0xFF without 0x05 is 0xFA. Bits
    // outside the mask stay as they were, so a mask of 0 changes nothing either way.
    const Case cases[] = {
        {0x00, 0x05, true, 0x05},  {0xF0, 0x0F, true, 0xFF},  {0xFF, 0x05, false, 0xFA},
        {0x5A, 0x00, false, 0x5A}, {0x5A, 0xFF, false, 0x00}, {0x5A, 0x00, true, 0x5A},
    };
    for (const auto& c : cases) {
        uint8_t f = c.flags;
        set_flag_bits(f, c.mask, c.on);
        EXPECT_EQ(f, c.want) << int(c.flags) << " " << int(c.mask) << " " << c.on;
    }
    // 0x12 has bits 0x10 and 0x02 set. A mask of 0 tests false even when every flag is on, as no
    // bit was asked for.
    EXPECT_TRUE(test_flag_bits(0x12, 0x02));
    EXPECT_FALSE(test_flag_bits(0x12, 0x01));
    EXPECT_FALSE(test_flag_bits(0xFF, 0x00));
}
