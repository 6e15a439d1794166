// tests/store/menus_test.cpp - the department and product menus as they land
// on the local screen: rows, columns and colours.
#include <gtest/gtest.h>

#include <string>

#include "callerio/console.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "store/menus.h"
#include "store/store.h"

namespace {

// Draws the two store menus into the in-memory screen and compares whole rows with
// screen_dump_rows() and single colours with attr(). The menus work on globals, so SetUp() puts
// these back to a known state and each test then fills store_config. Keys have to be queued with
// type() before department_menu() is called, because the menu reads them during that call. Rows
// and columns count from 1, and an expected row stands between two bars without its trailing
// blanks.
std::string rep(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
// The dump writes a shade character as four characters of text, a backslash, x and two hex digits.
// Each of these is therefore four characters long here but one column on the screen, and border is
// three columns wide.
const std::string light = "\\xB0", medium = "\\xB1", dark = "\\xB2";
const std::string border = rep(light, 3);

// PC attributes of the colour selectors on black.
constexpr uint8_t red = 0x0C, green = 0x0A, yellow = 0x0E, magenta = 0x0D, cyan = 0x0B,
                  white = 0x0F;

class MenuTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // A fixed time keeps the tests independent of the real clock; TearDown() gives the system
        // clock back.
        clock_use_fake(LocalTime{2026, 12, 22, 10, 0, 0, 0});
        screen_reset();
        console_clear_keys();
        door.ansi_graphics = true;
        door.local_connect = true;
        door.mirror_locally = true;
        set_flag(door.pcb_sys, pcbsys::display_flag, true);  // the local copy on
        door.logged_off = false;
        door.call_mode = 'K';
        last_colour = "none";
        line_counter = 1;
        store_config = StoreConfig{};
    }
    void TearDown() override { clock_use_system(); }

    // Slots are filled from 1, so the index equals the number the caller types and slot 0 is not
    // touched. An empty name still takes a slot and counts in department_count.
    void departments(std::initializer_list<const char*> names) {
        int i = 0;
        for (const char* n : names) {
            ++i;
            store_config.departments[i].name = n;
            store_config.departments[i].directory = "D\\";
        }
        store_config.department_count = int16_t(i);
    }
    void type(const std::string& keys) {
        for (char k : keys) console_push_key(uint8_t(k));
    }
    static uint8_t attr(int row, int column) { return screen.cells[row - 1][column - 1].attr; }
};

}  // namespace

TEST_F(MenuTest, ProductMenuOffersChoiceFiveOnlyWithoutALeadingN) {
    struct Case {
        const char* cards;
        bool five;
    };
    for (Case c : {Case{"MV", true}, Case{"", true}, Case{"nv", true}, Case{"N", false},
                   Case{"NM", false}}) {
        // Run again for every case, since the framework calls it only once per test and the next
        // menu needs a blank screen.
        SetUp();
        departments({"Tide Tables & Charts"});
        // Only a capital N at the front hides choice five. An empty string and the lower-case "nv"
        // both leave it on the menu.
        store_config.card_types = c.cards;
        current_department = 1;
        product_menu();
        // Headings are centred in 78 columns, rounding down: the department name, shown in
        // capitals, has 20 characters, so (78 - 20) / 2 gives 29 blanks before it.
        std::string want = "|" + std::string(30, ' ') + "Corvane Store 3.3|\n" + "||\n" + "|" +
                           std::string(29, ' ') + "TIDE TABLES & CHARTS|\n" + "||\n||\n||\n" + "|" +
                           std::string(25, ' ') + "Select one of the following|\n" + "||\n||\n" +
                           "|          1)   Product Description|\n" +
                           "|          2)   Product Price List|\n" +
                           "|          3)   Download Product List and Prices|\n" +
                           "|          4)   How to order|\n";
        if (c.five) want += "|          5)   Order now using a Credit Card|\n";
        want +=
            "|          C)   Leave the Sysop a comment|\n"
            "|          H)   Display Help file|\n"
            "||\n"
            "|          Q)   Return to the main menu|\n"
            "||\n";
        // Without choice five everything below moves up one row, so the menu ends a row earlier.
        EXPECT_EQ(screen_dump_rows(1, c.five ? 19 : 18), want) << c.cards;
    }
}

TEST_F(MenuTest, ProductMenuColoursKeysAndDescriptions) {
    departments({"Maps"});
    store_config.card_types = "MV";
    current_department = 1;
    product_menu();
    struct Cell {
        int row, column;
        uint8_t attr;
    };
    // A choice has its key in column 11, the bracket in 12 and its text from 16. Numbers are
    // white, C and H red and Q yellow, while the text is green. "Maps" begins in column 38 because
    // (78 - 4) / 2 leaves 37 blanks.
    static const Cell cells[] = {
        {1, 31, yellow}, {3, 38, cyan},    {7, 26, yellow}, {10, 11, white}, {10, 12, white},
        {10, 13, green}, {10, 16, green},  {14, 11, white}, {15, 11, red},   {16, 12, red},
        {16, 16, green}, {18, 11, yellow}, {18, 16, green},
    };
    for (const auto& c : cells)
        EXPECT_EQ(attr(c.row, c.column), c.attr) << "row " << c.row << " column " << c.column;
}

TEST_F(MenuTest, OneDepartmentDrawsOnlyTheArtAndEntersIt) {
    departments({"Maps"});
    // Set beforehand so that the check below proves the menu clears it. No key is queued, as a
    // single department is entered without asking.
    bad_department = true;
    department_menu();
    EXPECT_EQ(current_department, 1);
    EXPECT_FALSE(bad_department);
    // Each row of the art adds up to 78 columns, here 3 + 30 + 3 + 6 + 3 + 30 + 3. The next two
    // rows open a gap in the middle, two columns wide and then four.
    std::string row1 = border + rep(rep(dark, 3) + rep(medium, 3), 5) + rep(dark, 3) +
                       rep(medium, 6) + rep(dark, 3) + rep(rep(medium, 3) + rep(dark, 3), 5) +
                       border;
    std::string row2 = border + rep(rep(dark, 3) + rep(medium, 3), 5) + rep(dark, 3) +
                       rep(medium, 2) + "  " + rep(medium, 2) + rep(dark, 3) +
                       rep(rep(medium, 3) + rep(dark, 3), 5) + border;
    std::string row3 = border + rep("   " + rep(medium, 3), 5) + "   " + medium + "    " + medium +
                       "   " + rep(rep(medium, 3) + "   ", 5) + border;
    // Rows 4 and 5 are empty, so neither a list nor a prompt was drawn.
    EXPECT_EQ(screen_dump_rows(1, 5), "|" + row1 + "|\n|" + row2 + "|\n|" + row3 + "|\n||\n||\n");
    for (int column = 1; column <= 78; ++column) EXPECT_EQ(attr(2, column), magenta) << column;
}

// A 30-character name takes 31 columns and pushes its right neighbour one
// column on; a department without a name leaves its slot blank.
TEST_F(MenuTest, DepartmentLinesKeepTheirColumns) {
    std::string thirty = "Charts of the Northern Seaways";
    ASSERT_EQ(thirty.size(), 30u);
    departments({"", "Maps", thirty.c_str(), "Tides", "Compasses"});
    type("4\r");
    department_menu();
    EXPECT_EQ(current_department, 4);
    EXPECT_FALSE(bad_department);
    EXPECT_FALSE(quit_requested);
    // Odd numbers stand on the left and even ones on the right. The right half normally begins in
    // column 40; after the long name it begins in 41, which puts the 4 in column 44, and the
    // filler behind "Tides" is shorter so that the border stays in columns 76 to 78.
    EXPECT_EQ(screen_dump_rows(8, 10),
              "|" + border + std::string(36, ' ') + "   2   Maps" + std::string(25, ' ') + border +
                  "|\n" + "|" + border + "   3  " + thirty + " " + "   4   Tides" +
                  std::string(23, ' ') + border + "|\n" + "|" + border + "   5  Compasses" +
                  std::string(57, ' ') + border + "|\n");
    // Numbers yellow, names green, the right border back in magenta.
    EXPECT_EQ(attr(9, 7), yellow);
    EXPECT_EQ(attr(9, 10), green);
    EXPECT_EQ(attr(9, 44), yellow);
    EXPECT_EQ(attr(9, 48), green);
    for (int column = 76; column <= 78; ++column) {
        EXPECT_EQ(attr(8, column), magenta) << column;
        EXPECT_EQ(attr(10, column), magenta) << column;
    }
}

TEST_F(MenuTest, DepartmentPromptIsCutBeforeItsClosingArrow) {
    departments({"Maps", "Tides"});
    // The lower-case letter has to work as well, although the prompt shows [Q].
    type("q\r");
    department_menu();
    EXPECT_TRUE(quit_requested);
    EXPECT_TRUE(bad_department);
    std::string rows = screen_dump_rows(1, 25);
    EXPECT_NE(rows.find("Enter the Department # you wish to visit, or [Q]uit "), std::string::npos)
        << rows;
    // Searches all 25 rows for the arrow in the dump's spelling, so it may not appear anywhere,
    // not just after the prompt.
    EXPECT_EQ(rows.find("\\xAF"), std::string::npos);
}
