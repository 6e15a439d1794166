// tests/platform/ansi_test.cpp - the DOS console's ANSI interpreter on the
// screen model: positions, moves, erasing, colours in the PC's order, escapes
// split across writes, full-screen wrap and scroll.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"

namespace {

struct AnsiDriver : ::testing::Test {
    void SetUp() override { screen_reset(); }
    static std::string cursor() {
        return std::to_string(screen.cursor_col) + "," + std::to_string(screen.cursor_row);
    }
    static void fill_rows() {
        for (int r = 1; r <= screen_rows; ++r) {
            for (int c = 0; c < screen_columns; ++c)
                screen.cells[r - 1][c].ch = uint8_t('A' + r - 1);
        }
    }
};

// Cursor positions and moves, each from column 10, row 10.
struct MoveCase {
    const char* bytes;
    const char* want;
};

static const MoveCase move_cases[] = {
    {"\x1b[5;76H", "76,5"},   {"\x1b[5;76f", "76,5"}, {"\x1b[H", "1,1"},
    {"\x1b[;7H", "7,1"},      {"\x1b[3H", "1,3"},     {"\x1b[0;0H", "1,1"},
    {"\x1b[99;99H", "80,25"}, {"\x1b[A", "10,9"},     {"\x1b[3A", "10,7"},
    {"\x1b[0A", "10,9"},      {"\x1b[20A", "10,1"},   {"\x1b[4B", "10,14"},
    {"\x1b[40B", "10,25"},    {"\x1b[5C", "15,10"},   {"\x1b[99C", "80,10"},
    {"\x1b[2D", "8,10"},      {"\x1b[99D", "1,10"},   {"\x1b[s\x1b[1;1H\x1b[u", "10,10"},
    {"\r", "1,10"},           {"\n", "10,11"},        {"\b", "9,10"},
    {"\t", "17,10"},          {"\a", "10,10"},        {"\x1b[99999999999C", "80,10"},
};

TEST_F(AnsiDriver, PositionsAndMoves) {
    for (const auto& c : move_cases) {
        screen_reset();
        screen_set_cursor(10, 10);
        screen_ansi_write(c.bytes);
        EXPECT_EQ(cursor(), c.want) << testing::PrintToString(std::string(c.bytes));
    }
}

TEST_F(AnsiDriver, RestoreWithoutSaveGoesHome) {
    screen_set_cursor(10, 10);
    screen_ansi_write("\x1b[u");
    EXPECT_EQ(cursor(), "1,1");
}

TEST_F(AnsiDriver, TabWritesBlanksToTheNextStop) {
    fill_rows();
    screen_set_cursor(3, 1);
    screen_ansi_write("\t!");
    EXPECT_EQ(screen_dump_rows(1, 1), "|AA      !" + std::string(71, 'A') + "|\n");
}

// Colours: the attribute written after the given escapes.
struct ColourCase {
    const char* bytes;
    uint8_t want;
};

static const ColourCase colour_cases[] = {
    {"", 0x07},
    {"\x1b[31m", 0x04},
    {"\x1b[34m", 0x01},
    {"\x1b[32m", 0x02},
    {"\x1b[33m", 0x06},
    {"\x1b[35m", 0x05},
    {"\x1b[36m", 0x03},
    {"\x1b[1;31m", 0x0C},
    {"\x1b[1;37;44m", 0x1F},
    {"\x1b[41m", 0x47},
    {"\x1b[5m", 0x87},
    {"\x1b[7m", 0x70},
    {"\x1b[1;33;41m\x1b[7m", 0x6C},
    {"\x1b[8m", 0x00},
    {"\x1b[1;5;31;46m\x1b[0m", 0x07},
    {"\x1b[1;31m\x1b[m", 0x07},
    {"\x1b[36m\x1b[;32m", 0x02},
    {"\x1b[99m", 0x07},
};

TEST_F(AnsiDriver, SgrSetsThePcAttribute) {
    for (const auto& c : colour_cases) {
        screen_reset();
        screen_ansi_write(c.bytes);
        screen_ansi_write("x");
        EXPECT_EQ(screen.cells[0][0].attr, c.want) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(screen.cells[0][0].ch, 'x');
    }
}

TEST_F(AnsiDriver, EraseDisplayClearsAndHomesInTheCurrentColour) {
    fill_rows();
    screen_set_cursor(30, 12);
    screen_ansi_write("\x1b[44m\x1b[2J");
    EXPECT_EQ(cursor(), "1,1");
    EXPECT_EQ(screen_dump_rows(1, 1) + screen_dump_rows(25, 25), "||\n||\n");
    EXPECT_EQ(screen_dump_attrs(13), "17x80");
}

struct EraseCase {
    const char* bytes;
    const char* rows_4_to_6;
};

// From column 3 of row 5, on rows 4 to 6 that hold "DDDD", "EEEEE", "FFFF".
static const EraseCase erase_cases[] = {
    {"\x1b[K", "|DDDD|\n|EE|\n|FFFF|\n"},     {"\x1b[0K", "|DDDD|\n|EE|\n|FFFF|\n"},
    {"\x1b[1K", "|DDDD|\n|   EE|\n|FFFF|\n"}, {"\x1b[2K", "|DDDD|\n||\n|FFFF|\n"},
    {"\x1b[J", "|DDDD|\n|EE|\n||\n"},         {"\x1b[1J", "||\n|   EE|\n|FFFF|\n"},
};

TEST_F(AnsiDriver, EraseLineAndDisplayVariants) {
    for (const auto& c : erase_cases) {
        screen_reset();
        screen_ansi_write("\x1b[4;1HDDDD\x1b[5;1HEEEEE\x1b[6;1HFFFF\x1b[5;3H\x1b[46m");
        screen_ansi_write(c.bytes);
        EXPECT_EQ(screen_dump_rows(4, 6), c.rows_4_to_6)
            << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(cursor(), "3,5");
    }
    EXPECT_EQ(screen_dump_attrs(4), "37x80");  // cleared in the current colour
}

// Every sequence gives the same screen however it is cut into writes.
TEST_F(AnsiDriver, SequencesSplitAcrossWritesActTheSame) {
    const std::string text = "\x1b[2J\x1b[1;33;44mHi\x1b[10;20HThere\x1b[s\x1b[2A*\x1b[u\x1b[K#";
    screen_ansi_write(text);
    const std::string whole = screen_dump();
    for (size_t cut = 1; cut < text.size(); ++cut) {
        screen_reset();
        screen_ansi_write(text.substr(0, cut));
        screen_ansi_write(text.substr(cut));
        EXPECT_EQ(screen_dump(), whole) << "cut at " << cut;
    }
    screen_reset();
    for (char b : text) screen_ansi_write(std::string(1, b));
    EXPECT_EQ(screen_dump(), whole) << "byte by byte";
}

// Runs of printing bytes across column 80, the bottom row and a colour
// change land as the same bytes written one at a time do.
TEST_F(AnsiDriver, LongRunsActAsTheirBytesOneByOne) {
    std::string high;
    for (int c = 0x80; c <= 0xFF; ++c) high += char(c);
    const std::string cases[] = {
        std::string(200, 'a'),
        "\x1b[25;70H\x1b[1;32m" + std::string(30, 'b') + "\x1b[0m" + std::string(95, 'c'),
        "\x1b[=7l\x1b[3;1H" + std::string(100, 'd') + "\x1b[=7h" + std::string(3, 'e'),
        "\x1b[24;75H" + high + "\r\n\tx\x1b[5Cy" + high,
    };
    for (const std::string& text : cases) {
        screen_reset();
        for (char b : text) screen_ansi_write(std::string(1, b));
        const std::string by_bytes = screen_dump();
        screen_reset();
        screen_ansi_write(text);
        EXPECT_EQ(screen_dump(), by_bytes) << testing::PrintToString(text);
    }
}

// Sequences the driver does not know leave no trace on the screen.
static const char* const swallow_cases[] = {
    "a\x1b[6nb",                // a status report is never answered
    "a\x1b[0;59;\"dir\";13pb",  // nor a key reassigned
    "a\x1b[?25lb",
    "a\x1b[=3hb",
    "a\x1b"
    "cb",
    "a\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20Zb",
    "a\x1b[2\x80"
    "b",
};

TEST_F(AnsiDriver, UnknownSequencesAreSwallowedWhole) {
    for (const char* bytes : swallow_cases) {
        screen_reset();
        screen_ansi_write(bytes);
        EXPECT_EQ(screen_dump_rows(1, 1), "|ab|\n") << testing::PrintToString(std::string(bytes));
        EXPECT_EQ(screen_ansi_attribute(), 0x07);
    }
}

TEST_F(AnsiDriver, WrapsAtColumnEightyAndScrollsTheWholeScreen) {
    fill_rows();
    screen_set_window_bottom(23);  // the window does not limit this driver
    screen_set_cursor(79, 25);
    screen_ansi_write("\x1b[42m12");
    EXPECT_EQ(cursor(), "1,25");
    EXPECT_EQ(screen_dump_rows(1, 1), "|" + std::string(80, 'B') + "|\n");
    EXPECT_EQ(screen_dump_rows(24, 25), "|" + std::string(78, 'Y') + "12|\n||\n");
    EXPECT_EQ(screen_dump_attrs(25), "27x80");
    screen_ansi_write("\x1b[25;5H\n");
    EXPECT_EQ(cursor(), "5,25");
    EXPECT_EQ(screen_dump_rows(23, 23), "|" + std::string(78, 'Y') + "12|\n");
}

TEST_F(AnsiDriver, WrapCanBeSwitchedOff) {
    screen_ansi_write("\x1b[=7l\x1b[1;79Habc\x1b[=7h");
    EXPECT_EQ(screen_dump_rows(1, 2), "|" + std::string(78, ' ') + "ac|\n||\n");
    EXPECT_EQ(cursor(), "80,1");
    screen_ansi_write("d");
    EXPECT_EQ(cursor(), "1,2");
    // A TAB in the last column, with no wrap to reach the next stop, writes
    // its one blank there and ends.
    screen_ansi_write("\x1b[=7l\x1b[1;77Hxyz\tq");
    EXPECT_EQ(screen_dump_rows(1, 1), "|" + std::string(76, ' ') + "xyzq|\n");
    EXPECT_EQ(cursor(), "80,1");
}

TEST_F(AnsiDriver, ResetForgetsAHalfReadSequence) {
    screen_ansi_write("\x1b[1;3");
    screen_ansi_reset();
    screen_ansi_write("1mx");
    EXPECT_EQ(screen_dump_rows(1, 1), "|1mx|\n");
    EXPECT_EQ(screen_dump_attrs(1), "07x80");
}

}  // namespace
