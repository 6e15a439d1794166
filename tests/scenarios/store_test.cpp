// tests/scenarios/store_test.cpp - the whole store in local mode on a fixture
// BBS: the ANSI and help questions, the title screen, the department and
// product menus with stacked choices, and the ways out; a remote browse
// byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/store_calls.h"

namespace {

const std::vector<std::string> debug_on = {"VEXDEBUG=ON"};

// A BBS whose store has the given number of departments; every screen of the
// store says which one it is.
struct StoreBbs {
    BbsFixture bbs;

    explicit StoreBbs(int departments, const std::string& cards = "MV", bool graphics = true) {
        bbs.config.card_types = cards;
        bbs.config.bbs_name = "Harbour Light BBS";
        bbs.config.title_lines[0] = "Welcome to the store";
        bbs.config.departments.clear();
        for (int i = 1; i <= departments; ++i) {
            bbs.config.departments.push_back(
                {"Department " + std::to_string(i), bbs.dir.path + "/DEPT" + std::to_string(i)});
        }
        bbs.dat.local_graphics = graphics;
        bbs.users[0].option_bits = 0xFF;
        // A remote caller logged on just now, with time to spare.
        log_caller_on_now(bbs.sys, 120);
        bbs.write();
        write_store_screens(bbs, departments);
    }
    std::string debug_log() const { return read_file(bbs.work_dir + "/DEBUG.OUT"); }
};

int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1))
        ++n;
    return n;
}

// From the start to the first department screen or menu: title, no help.
void past_title_and_help(Caller& c) {
    c.expect("Press (Enter) to continue:");
    c.type("\r");
    c.expect("Do you need help?");
    c.type("\r");
}

bool closing_screen_shown(const StoreBbs& s) {
    std::string log = s.debug_log();
    return log.find("Closing the Door! ") != std::string::npos &&
           log.find("Returning you back to  ") != std::string::npos &&
           log.find("Harbour Light BBS") != std::string::npos;
}

}  // namespace

TEST(StoreScenario, OneDepartmentFromTitleToClosingScreen) {
    StoreBbs s(1);
    Caller c = start_door(s.bbs, {"LOCAL"}, debug_on);
    ASSERT_TRUE(c.expect("Press (Enter) to continue:"));
    std::string title = c.screen();
    EXPECT_EQ(screen_row(title, 1), "TITLE ART");
    EXPECT_EQ(screen_row(title, 2), std::string(25, ' ') + "The Corvane Store Version 3.3");
    EXPECT_EQ(screen_row(title, 3), std::string(29, ' ') + "Welcome to the store");
    EXPECT_EQ(screen_row(title, 4), std::string(35, ' ') + "Red line");
    EXPECT_EQ(screen_row(title, 5), std::string(34, ' ') + "Cyan line");  // width 78
    EXPECT_EQ(title.find("ANSI graphics"), std::string::npos);
    c.type("\r");
    ASSERT_TRUE(c.expect("Do you need help?"));
    EXPECT_NE(screen_row(c.screen(), 10).find(std::string(20, ' ') + "Do you need help?"),
              std::string::npos);
    c.type("\r");
    // One department: entered at once, the menu never drawn.
    ASSERT_TRUE(c.expect("DEPT SCREEN 1"));
    c.type("\r");
    ASSERT_TRUE(c.expect("Enter your Choice >"));
    std::string menu = c.screen();
    EXPECT_NE(menu.find("DEPARTMENT 1"), std::string::npos);
    EXPECT_NE(menu.find("          5)   Order now using a Credit Card"), std::string::npos);
    c.type("Q\r");
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_EQ(s.debug_log().find("Department Menu"), std::string::npos);
    EXPECT_TRUE(closing_screen_shown(s));
    // The single-key bit alone is cleared in the record written back.
    EXPECT_EQ(uint8_t(read_file(s.bbs.users_file).at(392)), 0xFB);
}

// Without local graphics the caller is asked for ANSI first.
struct AnsiCase {
    const char* answer;
    bool continues;
    bool asked_again;
};
static const AnsiCase ansi_cases[] = {
    {"Y\r", true, false},  {"y\r", true, false}, {"N\r", false, false},
    {"n\r", false, false}, {"x\r", false, true}, {"\r", false, true},
};

TEST(StoreScenario, AnsiQuestionTakesYOrNAndRepeatsOtherwise) {
    for (const auto& a : ansi_cases) {
        SCOPED_TRACE(a.answer);
        StoreBbs s(1, "MV", false);
        Caller c = start_door(s.bbs, {"LOCAL"}, debug_on);
        ASSERT_TRUE(c.expect("Do you want ANSI graphics?  (y/n)"));
        EXPECT_NE(c.screen().find("This door uses extensive ANSI graphics and you are not "
                                  "currenly in graphics mode"),
                  std::string::npos);
        c.type(a.answer);
        if (a.asked_again) c.type("N\r");
        if (a.continues) {
            ASSERT_TRUE(c.expect("TITLE ART"));
            past_title_and_help(c);
            c.expect("DEPT SCREEN 1");
            c.type("\r");
            c.expect("Enter your Choice >");
            c.type("Q\r");
        }
        EXPECT_EQ(c.wait_exit(), 0);
        std::string log = s.debug_log();
        EXPECT_EQ(count_of(log, "Do you want ANSI graphics?"), a.asked_again ? 2 : 1);
        EXPECT_EQ(count_of(log, "Answering no will return you to the Board"),
                  a.asked_again ? 2 : 1);
        // A caller who says no goes back without the title or closing screen.
        EXPECT_EQ(log.find("TITLE ART") != std::string::npos, a.continues);
        EXPECT_EQ(closing_screen_shown(s), a.continues);
    }
}

struct HelpCase {
    const char* answer;
    bool shows_help;
};
static const HelpCase help_cases[] = {
    {"Y\r", true}, {"y\r", true}, {"\r", false}, {"YES\r", false}, {"n\r", false},
};

TEST(StoreScenario, HelpQuestionShowsTheHelpOnlyForY) {
    for (const auto& h : help_cases) {
        SCOPED_TRACE(h.answer);
        StoreBbs s(1);
        Caller c = start_door(s.bbs, {"LOCAL"}, debug_on);
        c.expect("Press (Enter) to continue:");
        c.type("\r");
        c.expect("Do you need help?");
        c.type(h.answer);
        if (h.shows_help) {
            ASSERT_TRUE(c.expect("STORE HELP TEXT"));
            c.type("\r");
        }
        ASSERT_TRUE(c.expect("DEPT SCREEN 1"));
        c.type("\r");
        c.expect("Enter your Choice >");
        c.type("Q\r");
        EXPECT_EQ(c.wait_exit(), 0);
        EXPECT_EQ(s.debug_log().find("STORE HELP TEXT") != std::string::npos, h.shows_help);
    }
}

TEST(StoreScenario, SevenDepartmentsFillFourFramedLines) {
    StoreBbs s(7);
    Caller c = start_door(s.bbs);
    past_title_and_help(c);
    ASSERT_TRUE(c.expect("Department Menu"));
    std::string menu = c.screen();
    const std::string border = "\\xB0\\xB0\\xB0";
    auto slot = [](int n, const std::string& gap) {
        std::string name = "Department " + std::to_string(n);
        return "   " + std::to_string(n) + gap + name + std::string(30 - name.size(), ' ');
    };
    // Right-hand names end at column 76, where the border overwrites the
    // last padding space.
    auto line = [&](int left, int right) {
        std::string right_text = slot(right, "   ");
        return border + slot(left, "  ") + right_text.substr(0, right_text.size() - 1) + border;
    };
    EXPECT_EQ(screen_row(menu, 4).substr(0, 12), border);
    EXPECT_NE(screen_row(menu, 4).find("Corvane Store  Version 3.3"), std::string::npos);
    EXPECT_EQ(screen_row(menu, 6), border + std::string(72, ' ') + border);
    EXPECT_EQ(screen_row(menu, 8), line(1, 2));
    EXPECT_EQ(screen_row(menu, 9), line(3, 4));
    EXPECT_EQ(screen_row(menu, 10), line(5, 6));
    EXPECT_EQ(screen_row(menu, 11), border + slot(7, "  ") + std::string(36, ' ') + border);
    EXPECT_EQ(screen_row(menu, 12), border + std::string(72, ' ') + border);
    EXPECT_EQ(screen_row(menu, 13), border + std::string(72, ' ') + border);
    // The prompt is cut at 80 characters, its closing space, 175, space with it.
    size_t prompt = menu.find("Enter the Department # you wish to visit, or [Q]uit");
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_EQ(menu.find("\\xAF"), std::string::npos);
    c.type("Q\r");
    EXPECT_EQ(c.wait_exit(), 0);
}

// What the department prompt does with an answer.
struct DepartmentCase {
    const char* answer;
    int enters;  // the department entered, 0 for none
    bool quits;
};
static const DepartmentCase department_cases[] = {
    {"3x\r", 3, false}, {"0\r", 0, false}, {"26\r", 0, false}, {"8\r", 0, false},
    {"\r", 0, false},   {"q\r", 0, true},  {"Q\r", 0, true},
};

TEST(StoreScenario, DepartmentAnswersEnterRedrawOrQuit) {
    for (const auto& d : department_cases) {
        SCOPED_TRACE(d.answer);
        StoreBbs s(7);
        Caller c = start_door(s.bbs, {"LOCAL"}, debug_on);
        past_title_and_help(c);
        c.expect("Department Menu");
        c.type(d.answer);
        if (d.enters) {
            ASSERT_TRUE(c.expect("DEPT SCREEN " + std::to_string(d.enters)));
            c.type("\r");
            ASSERT_TRUE(c.expect("Enter your Choice >"));
            EXPECT_NE(c.screen().find("DEPARTMENT " + std::to_string(d.enters)), std::string::npos);
            c.type("Q\r");  // back to the department menu
        }
        if (!d.quits) c.type("Q\r");
        EXPECT_EQ(c.wait_exit(), 0);
        std::string log = s.debug_log();
        // Every answer but Q shows the department menu once more.
        EXPECT_EQ(count_of(log, "Department Menu"), d.quits ? 1 : 2);
        EXPECT_EQ(count_of(log, "DEPT SCREEN"), d.enters ? 1 : 0);
        EXPECT_TRUE(closing_screen_shown(s));
    }
}

TEST(StoreScenario, CardTypesBeginningWithNHideAndRefuseChoiceFive) {
    StoreBbs s(1, "NM");
    Caller c = start_door(s.bbs, {"LOCAL"}, debug_on);
    past_title_and_help(c);
    c.expect("DEPT SCREEN 1");
    c.type("\r");
    ASSERT_TRUE(c.expect("Enter your Choice >"));
    std::string menu = c.screen();
    EXPECT_EQ(menu.find("5)"), std::string::npos);
    EXPECT_NE(menu.find("          4)   How to order"), std::string::npos);
    EXPECT_NE(menu.find("          C)   Leave the Sysop a comment"), std::string::npos);
    c.type("5 1\r");  // 5 does nothing; the 1 after it still runs
    ASSERT_TRUE(c.expect("DESCRIPTIONS 1"));
    c.type("\r");
    c.expect("Enter your Choice >");
    c.type("Q\r");
    EXPECT_EQ(c.wait_exit(), 0);
}

// Several choices on one line run in turn until a screen's press_enter or
// the word 6 drops the rest.
struct StackCase {
    const char* line;
    const char* shown;      // a screen that must have been shown, or ""
    const char* not_shown;  // a screen that must not have been shown
};
static const StackCase stack_cases[] = {
    {"1 2\r", "DESCRIPTIONS 1", "PRICES 1"},
    {"2;1\r", "PRICES 1", "DESCRIPTIONS 1"},
    {"4\r", "HOW TO ORDER 1", "DESCRIPTIONS 1"},
    {"h\r", "STORE HELP TEXT", "DESCRIPTIONS 1"},
    {"6 1\r", "", "DESCRIPTIONS 1"},
    {"\r", "", "DESCRIPTIONS 1"},
    {"X 1\r", "DESCRIPTIONS 1", "PRICES 1"},
};

TEST(StoreScenario, StackedChoicesRunUntilAScreenEndsThem) {
    for (const auto& k : stack_cases) {
        SCOPED_TRACE(k.line);
        StoreBbs s(2);
        Caller c = start_door(s.bbs, {"LOCAL"}, debug_on);
        past_title_and_help(c);
        c.expect("Department Menu");
        c.type("1\r");
        c.expect("DEPT SCREEN 1");
        c.type("\r");
        c.expect("Enter your Choice >");
        c.type(k.line);
        if (*k.shown) {
            ASSERT_TRUE(c.expect(k.shown));
            c.type("\r");
        }
        c.type("Q\r");
        c.expect("Department Menu");
        c.type("Q\r");
        EXPECT_EQ(c.wait_exit(), 0);
        std::string log = s.debug_log();
        if (*k.shown) {
            EXPECT_NE(log.find(k.shown), std::string::npos);
        }
        EXPECT_EQ(log.find(k.not_shown), std::string::npos);
        // The product menu comes back once after the line, where Q leaves it.
        EXPECT_EQ(count_of(log, "Select one of the following"), 2);
    }
}

TEST(StoreScenario, CommentThenQuitLeavesTheProductMenu) {
    // Two departments: back to the department menu, then out with Q.
    StoreBbs two(2);
    Caller c = start_door(two.bbs, {"LOCAL"}, debug_on);
    past_title_and_help(c);
    c.expect("Department Menu");
    c.type("2\r");
    c.expect("DEPT SCREEN 2");
    c.type("\r");
    c.expect("Enter your Choice >");
    c.type("C Q\r");
    ASSERT_TRUE(c.expect("Enter your comment, a blank response will return you to the menu"));
    c.type("\r");
    ASSERT_TRUE(c.expect("Department Menu"));
    c.type("Q\r");
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_EQ(count_of(two.debug_log(), "Select one of the following"), 1);
    EXPECT_TRUE(closing_screen_shown(two));

    // One department: out of the store with the closing screen.
    StoreBbs one(1);
    Caller d = start_door(one.bbs, {"LOCAL"}, debug_on);
    past_title_and_help(d);
    d.expect("DEPT SCREEN 1");
    d.type("\r");
    d.expect("Enter your Choice >");
    d.type("C Q\r");
    ASSERT_TRUE(d.expect("Enter your comment, a blank response will return you to the menu"));
    d.type("\r");
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_TRUE(closing_screen_shown(one));
}

TEST(StoreScenario, RemoteCallerShopsOverTheLine) {
    StoreBbs s(1);
    Caller c = start_remote_door(s.bbs, {}, debug_on);
    ASSERT_TRUE(c.expect_sent("The Corvane Store Version 3.3"));
    c.expect_sent("Press (Enter) to continue:");
    c.type("\r");
    c.expect_sent("Do you need help?");
    c.type("\r");
    c.expect_sent("DEPT SCREEN 1");
    c.type("\r");
    c.expect_sent("Enter your Choice > ");
    c.type("2\r");
    c.expect_sent("PRICES 1");
    c.type("\r");
    c.expect_sent("Enter your Choice > ");
    c.type("Q\r");
    c.expect_sent("Closing the Door! ");
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_EQ(c.sent().find("ANSI graphics?"), std::string::npos);
    EXPECT_EQ(uint8_t(read_file(s.bbs.users_file).at(392)), 0xFB);
}

TEST(StoreScenario, CallerHangingUpAtTheProductPromptEndsTheDoor) {
    StoreBbs s(1);
    Caller c = start_remote_door(s.bbs, {}, debug_on);
    c.expect_sent("Press (Enter) to continue:");
    c.type("\r");
    c.expect_sent("Do you need help?");
    c.type("\r");
    c.expect_sent("DEPT SCREEN 1");
    c.type("\r");
    ASSERT_TRUE(c.expect_sent("Enter your Choice > "));
    c.hang_up();
    EXPECT_EQ(c.wait_exit(), 0);
    // Lost after a line of choices: the closing screen still comes first.
    EXPECT_TRUE(closing_screen_shown(s));
    EXPECT_EQ(uint8_t(read_file(s.bbs.users_file).at(392)), 0xFB);
}

// The minutes used and left that the prompts show, as "#": a call may pass
// the turn of a minute.
std::string minutes_as_marks(const std::string& bytes) {
    static const std::regex minutes("[0-9]+ (used|left)");
    return std::regex_replace(bytes, minutes, "# $1");
}

// A whole browse on a socket (title, help, both menus, a list with a More:
// prompt, the price list, quit) sends the caller the same bytes with either
// driver, and the bytes recorded in tests/scenarios/expected/browse.bin.
TEST(StoreScenario, AWholeBrowseSendsTheSameBytesWithEitherDriver) {
    std::string sent[2];
    for (int uart = 0; uart <= 1; ++uart) {
        SCOPED_TRACE(uart ? "interrupt-style" : "BIOS-style");
        StoreBbs s(2);
        s.bbs.config.first_line = uart ? "I" : "NONE";
        write_file(s.bbs.config_file, store_config_text(s.bbs.config));
        std::string list;
        for (int i = 1; i <= 40; ++i) list += "ITEM " + std::to_string(i) + " OF THE LIST\r\n";
        write_file(s.bbs.department_dir(1) + "/describ.lst", list);
        DoorProcess d;
        ASSERT_TRUE(d.start_on_socket(s.bbs));
        const Script steps = {
            {"Press (Enter) to continue:", "\r"}, {"Do you need help?", "\r"},
            {"Enter the Department #", "1\r"},    {"Press (Enter) to continue:", "\r"},
            {"Enter your Choice > ", "1\r"},      {"More:", "\r"},
            {"ITEM 40 OF THE LIST", ""},          {"Press (Enter) to continue:", "\r"},
            {"Enter your Choice > ", "2\r"},      {"PRICES 1", ""},
            {"Press (Enter) to continue:", "\r"}, {"Enter your Choice > ", "Q\r"},
            {"Enter the Department #", "Q\r"},    {"Returning you back to  ", ""},
        };
        ASSERT_TRUE(play(d, steps));
        EXPECT_EQ(d.wait_exit(), 0);
        sent[uart] = minutes_as_marks(d.got);
    }
    EXPECT_TRUE(sent[0] == sent[1]);
    EXPECT_TRUE(sent[0] == minutes_as_marks(expected_file("browse.bin")));
}
