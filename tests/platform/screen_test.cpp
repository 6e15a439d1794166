// tests/platform/screen_test.cpp - the window driver on the screen model:
// wrapping, scrolling of the window only, the control characters, the dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen.h"

namespace {

struct WindowDriver : ::testing::Test {
    // The screen is one global object, so each test starts from a reset: attribute 07, cursor at
    // 1,1 and the window reaching down to row 25.
    void SetUp() override { screen_reset(); }
    // Every row filled with its own letter, so that scrolling shows.
    static void fill_rows() {
        for (int r = 1; r <= screen_rows; ++r) {
            screen_set_cursor(1, r);
            // Letters go straight into the cells, so filling can neither wrap nor scroll: row 1
            // holds AAAAA and row 25 YYYYY. The attributes stay as they were, and the cursor is
            // left at 1,25.
            for (int c = 0; c < 5; ++c) screen.cells[r - 1][c].ch = uint8_t('A' + r - 1);
        }
    }
    static std::string cursor() {
        return std::to_string(screen.cursor_col) + "," + std::to_string(screen.cursor_row);
    }
};

TEST_F(WindowDriver, WritesInTheConsoleAttributeAndMovesRight) {
    screen.console_attribute = 0x1F;
    screen_set_cursor(3, 2);
    // ESC is no control character here: it takes a cell like a and b, which is why the cursor
    // moves three columns, from 3 to 6.
    screen_window_write("ab\x1b");
    EXPECT_EQ(screen_dump_rows(2, 2), "|  ab\\x1B|\n");
    // Runs of equal attributes, as a hex value and a count, that add up to the 80 columns: 2 + 3 +
    // 75.
    EXPECT_EQ(screen_dump_attrs(2), "07x2 1Fx3 07x75");
    EXPECT_EQ(cursor(), "6,2");
}

// The control characters of the window driver, each from a given cursor.
struct ControlCase {
    const char* name;
    int col, row;
    const char* bytes;
    const char* want_cursor;
};

// Tab stops are the multiples of 8, and a tab goes to the next one beyond the cursor, so 8 leads
// to 16. From 79 it is held at column 80.
static const ControlCase control_cases[] = {
    {"BS moves left", 5, 3, "\b", "4,3"},
    {"BS in column 1 does nothing", 1, 3, "\b", "1,3"},
    {"TAB from 1", 1, 3, "\t", "8,3"},
    {"TAB from 8", 8, 3, "\t", "16,3"},
    {"TAB from 9", 9, 3, "\t", "16,3"},
    {"TAB from 79", 79, 3, "\t", "80,3"},
    {"TAB from 80 stays in 80", 80, 3, "\t", "80,3"},
    {"CR", 40, 3, "\r", "1,3"},
    {"LF keeps the column", 40, 3, "\n", "40,4"},
    {"BEL does not move", 40, 3, "\a", "40,3"},
    {"LF below the window moves down", 7, 24, "\n", "7,25"},
    {"LF on row 25 below the window stays", 7, 25, "\n", "7,25"},
};

TEST_F(WindowDriver, ControlCharactersMoveTheCursorOnly) {
    for (const auto& c : control_cases) {
        screen_reset();
        fill_rows();
        // Rows 24 and 25 now lie below the window, which the last two cases need: a line feed
        // there moves down or stays, but must not scroll.
        screen_set_window_bottom(23);
        std::string before = screen_dump_rows(1, 25);
        screen_set_cursor(c.col, c.row);
        screen_window_write(c.bytes);
        EXPECT_EQ(cursor(), c.want_cursor) << c.name;
        EXPECT_EQ(screen_dump_rows(1, 25), before) << c.name;
    }
}

TEST_F(WindowDriver, BellIsRecordedForTheTerminal) {
    screen_window_write("\a");
    EXPECT_TRUE(screen.bell_pending);
}

TEST_F(WindowDriver, ColumnEightyWrapsToTheNextRow) {
    screen_set_cursor(79, 5);
    screen_window_write("xyz");
    // x and y fill columns 79 and 80; z goes to column 1 of row 6, leaving the cursor in column 2.
    EXPECT_EQ(screen_dump_rows(5, 6), "|" + std::string(78, ' ') + "xy|\n|z|\n");
    EXPECT_EQ(cursor(), "2,6");
}

TEST_F(WindowDriver, LfOnTheWindowBottomScrollsTheWindowOnly) {
    fill_rows();
    screen_set_window_bottom(23);
    screen.console_attribute = 0x0F;
    screen_set_cursor(9, 23);
    screen_window_write("\n");
    EXPECT_EQ(cursor(), "9,23");
    EXPECT_EQ(screen_dump_rows(1, 1), "|BBBBB|\n");
    // Row 23's W moved up to row 22 and a blank row took its place, while X and Y below the window
    // did not move. The blank row takes the console attribute, 0F, not the 07 of the rows around
    // it.
    EXPECT_EQ(screen_dump_rows(22, 25), "|WWWWW|\n||\n|XXXXX|\n|YYYYY|\n");
    EXPECT_EQ(screen_dump_attrs(23), "0Fx80");
    EXPECT_EQ(screen_dump_attrs(24), "07x80");
}

TEST_F(WindowDriver, CharacterInColumnEightyOfTheBottomRowScrolls) {
    fill_rows();
    screen_set_cursor(80, 25);
    screen_window_write("!");
    EXPECT_EQ(cursor(), "1,25");
    EXPECT_EQ(screen_dump_rows(1, 1), "|BBBBB|\n");
    // The character is stored before the scroll, so it moves up with its row: five letters, 74
    // blanks and the mark in column 80 are now on row 24.
    EXPECT_EQ(screen_dump_rows(24, 25), "|YYYYY" + std::string(74, ' ') + "!|\n||\n");
}

TEST_F(WindowDriver, ColumnEightyBelowTheWindowScrollsTheWindowAndStays) {
    fill_rows();
    screen_set_window_bottom(23);
    screen_set_cursor(80, 24);
    screen_window_write("!");
    // Unlike a line feed on row 24, which goes down to 25, the wrap keeps the row and only returns
    // to column 1. The window above still scrolls, though the cursor is outside it.
    EXPECT_EQ(cursor(), "1,24");
    EXPECT_EQ(screen_dump_rows(22, 25),
              "|WWWWW|\n||\n|XXXXX" + std::string(74, ' ') + "!|\n|YYYYY|\n");
}

// Scrolls of windows of every size, many times over and mixed with scrolls of
// the whole screen, move exactly the rows a row-by-row move would.
TEST_F(WindowDriver, ScrollsOfAnyWindowMoveOnlyTheWindowRows) {
    fill_rows();
    std::vector<std::string> model;
    for (int r = 1; r <= screen_rows; ++r) model.push_back(std::string(5, char('A' + r - 1)));
    // The sizes include the extremes, 1 and the full 25 rows, and a 23 twice running, so that
    // scrolls of the same window also follow each other.
    const int bottoms[] = {25, 23, 23, 1, 24, 13, 12, 2, 25, 23, 22, 14};
    int step = 0;
    for (int round = 0; round < 4; ++round) {
        for (int bottom : bottoms) {
            ++step;
            screen_set_window_bottom(bottom);
            screen_set_cursor(1, bottom);
            screen_window_write("\n");
            model.erase(model.begin());
            // A scroll drops row 1 and puts an empty row at the window's bottom; rows beyond it
            // keep their index. With a bottom of 1 the row is simply replaced.
            model.insert(model.begin() + (bottom - 1), "");
            std::string label = std::to_string(step);  // the new row gets a mark
            // The line feed left the cursor in column 1 of the new row. Labels run from 1 to 48,
            // two characters at most, so writing one cannot wrap and scroll again.
            screen_window_write(label);
            model[size_t(bottom - 1)] = label;
            std::string want;
            for (const std::string& row : model) want += "|" + row + "|\n";
            ASSERT_EQ(screen_dump_rows(1, screen_rows), want) << "step " << step;
        }
    }
}

TEST_F(WindowDriver, ClearAndClearToLineEndUseTheGivenAttribute) {
    fill_rows();
    screen_set_cursor(3, 4);
    screen_clear_to_line_end(0x70);
    EXPECT_EQ(screen_dump_rows(4, 4), "|DD|\n");
    // The cell under the cursor is cleared too: columns 3 to 80 are 78 cells, and the two before
    // them keep their attribute.
    EXPECT_EQ(screen_dump_attrs(4), "07x2 70x78");
    EXPECT_EQ(cursor(), "3,4");
    screen_clear_all(0x0F);
    std::string blank;
    for (int i = 0; i < 25; ++i) blank += "||\n";
    EXPECT_EQ(screen_dump_rows(1, 25), blank);
    EXPECT_EQ(screen_dump_attrs(25), "0Fx80");
}

TEST_F(WindowDriver, CursorAndWindowAreKeptOnTheScreen) {
    struct Case {
        int col, row;
        const char* want;
    };
    // Column and row are limited separately, to 1..80 and 1..25: a column of -5 becomes 1 while
    // row 12 stands.
    static const Case cases[] = {{0, 0, "1,1"}, {81, 26, "80,25"}, {-5, 12, "1,12"}};
    for (const auto& c : cases) {
        screen_set_cursor(c.col, c.row);
        EXPECT_EQ(cursor(), c.want) << c.col << "," << c.row;
    }
    screen_set_window_bottom(0);
    EXPECT_EQ(screen.window_bottom, 1);
    screen_set_window_bottom(40);
    EXPECT_EQ(screen.window_bottom, 25);
}

TEST_F(WindowDriver, DumpShowsRowsCursorAndAttributes) {
    screen.console_attribute = 0x70;
    screen_window_write("\xb0\xb1\xb2 ok");
    std::string dump = screen_dump();
    // Bytes above ASCII appear as hex escapes, yet each fills one cell: six characters put the
    // cursor in column 7.
    EXPECT_EQ(dump.substr(0, dump.find('\n') + 1), "|\\xB0\\xB1\\xB2 ok|\n");
    EXPECT_NE(dump.find("\ncursor 7,1 window 25\nattr 1: 70x6 07x74\nattr 2: 07x80\n"),
              std::string::npos);
}

}  // namespace
