// tests/platform/terminal_test.cpp - the terminal's keys in PC form, the
// character tables, and the model drawn on a real terminal (tmux), read back
// with capture-pane.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// This has to come before curses.h, which reads it to decide whether the wide-character functions
// are declared.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "tests/support/tmux_screen.h"

namespace {

struct KeyCase {
    const char* name;
    int code;
    // function_key says that code is an ncurses KEY_ constant and not a character. The flag is
    // needed because the two number ranges overlap: KEY_DOWN is 258, which is also the code point
    // of a letter.
    bool function_key, alt;
    bool known;
    // In PC form an extended key has ascii 0 and its number in scan; an ordinary key has its
    // character in ascii, and scan is 0 here.
    uint8_t ascii, scan;
};

// The function keys run in sequence: F1 is 0x3B and F10 is 0x3B + 9 = 0x44. The shifted ones
// arrive as KEY_F(13) to KEY_F(22) and run from 0x54 to 0x5D. Alt with a digit follows the
// keyboard row, so 1 is 0x78 and 0, the tenth key, is 0x81. Characters above 127 come in as
// Unicode and leave as CP437, as 0xE9 becomes 0x82.
static const KeyCase key_cases[] = {
    {"F1", KEY_F(1), true, false, true, 0, 0x3B},
    {"F10", KEY_F(10), true, false, true, 0, 0x44},
    {"F11 is not a PC key", KEY_F(11), true, false, false, 0, 0},
    {"Shift-F1", KEY_F(13), true, false, true, 0, 0x54},
    {"Shift-F10", KEY_F(22), true, false, true, 0, 0x5D},
    {"Up", KEY_UP, true, false, true, 0, 0x48},
    {"Down", KEY_DOWN, true, false, true, 0, 0x50},
    {"Left", KEY_LEFT, true, false, true, 0, 0x4B},
    {"Right", KEY_RIGHT, true, false, true, 0, 0x4D},
    {"Home", KEY_HOME, true, false, true, 0, 0x47},
    {"End", KEY_END, true, false, true, 0, 0x4F},
    {"PgUp", KEY_PPAGE, true, false, true, 0, 0x49},
    {"PgDn", KEY_NPAGE, true, false, true, 0, 0x51},
    {"Ins", KEY_IC, true, false, true, 0, 0x52},
    {"Del", KEY_DC, true, false, true, 0, 0x53},
    {"Backspace key", KEY_BACKSPACE, true, false, true, 8, 0},
    {"keypad Enter", KEY_ENTER, true, false, true, 13, 0},
    {"resize is no key", KEY_RESIZE, true, false, false, 0, 0},
    {"Alt-A", 'a', false, true, true, 0, 0x1E},
    {"Alt-Q", 'Q', false, true, true, 0, 0x10},
    {"Alt-M", 'm', false, true, true, 0, 0x32},
    {"Alt-Z", 'z', false, true, true, 0, 0x2C},
    {"Alt-B", 'b', false, true, true, 0, 0x30},
    {"Alt-1", '1', false, true, true, 0, 0x78},
    {"Alt-0", '0', false, true, true, 0, 0x81},
    {"Alt-punctuation", '[', false, true, false, 0, 0},
    {"letter", 'x', false, false, true, 'x', 0},
    {"Ctrl-C is key 3", 3, false, false, true, 3, 0},
    {"Enter", 13, false, false, true, 13, 0},
    {"ESC", 27, false, false, true, 27, 0},
    {"DEL from a Backspace key", 127, false, false, true, 8, 0},
    {"NUL would read as an extended key", 0, false, false, false, 0, 0},
    {"e acute", 0xE9, false, false, true, 0x82, 0},
    {"pound sign", 0xA3, false, false, true, 0x9C, 0},
    {"no CP437 form", 0x4E2D, false, false, false, 0, 0},
};

TEST(TerminalKeys, NcursesKeysInPcForm) {
    for (const auto& c : key_cases) {
        // No case expects 99, so an output that the function forgets to set for a known key shows
        // up as a mismatch.
        uint8_t ascii = 99, scan = 99;
        bool known = terminal_map_key(c.code, c.function_key, c.alt, ascii, scan);
        EXPECT_EQ(known, c.known) << c.name;
        // For an unknown key the two outputs carry no meaning and are not compared.
        if (!known) continue;
        EXPECT_EQ(ascii, c.ascii) << c.name;
        EXPECT_EQ(scan, c.scan) << c.name;
    }
}

// Sequences that a terminfo entry may lack; unknown ones are no key at all.
struct SequenceCase {
    // The sequence as it follows the ESC byte, which is not part of the text.
    const char* bytes;
    bool known;
    uint8_t scan;
};

// One key has several spellings, depending on the terminal: OP, [11~ and [[A are all F1, 0x3B. A
// modifier of 2 is Shift, so [21;2~ is Shift-F10, 0x5D, while Ctrl-Up with its 5 is unknown. An
// unfinished [ and an empty text must be refused too.
static const SequenceCase sequence_cases[] = {
    {"[1~", true, 0x47},  {"[4~", true, 0x4F},   {"[5~", true, 0x49},    {"[6~", true, 0x51},
    {"[2~", true, 0x52},  {"[3~", true, 0x53},   {"OP", true, 0x3B},     {"[11~", true, 0x3B},
    {"[21~", true, 0x44}, {"[[A", true, 0x3B},   {"[[E", true, 0x3F},    {"[A", true, 0x48},
    {"OD", true, 0x4B},   {"[1;2P", true, 0x54}, {"[21;2~", true, 0x5D}, {"[1;5A", false, 0},
    {"[200~", false, 0},  {"[", false, 0},       {"", false, 0},
};

TEST(TerminalKeys, EscapeSequencesInPcForm) {
    for (const auto& c : sequence_cases) {
        uint8_t ascii = 99, scan = 99;
        EXPECT_EQ(terminal_map_sequence(c.bytes, ascii, scan), c.known) << c.bytes;
        if (!c.known) continue;
        // Every sequence known here is an extended key, so ascii has to be 0.
        EXPECT_EQ(ascii, 0) << c.bytes;
        EXPECT_EQ(scan, c.scan) << c.bytes;
    }
}

TEST(TerminalCharacters, ShadesFramesAndTheirAsciiStandIns) {
    struct Case {
        uint8_t ch;
        uint32_t unicode;
        char ascii;
    };
    static const Case cases[] = {
        {0xB0, 0x2591, '#'}, {0xB1, 0x2592, '#'}, {0xB2, 0x2593, '#'}, {0xDB, 0x2588, '#'},
        {0xC9, 0x2554, '+'}, {0xCD, 0x2550, '-'}, {0xBA, 0x2551, '|'}, {0xDA, 0x250C, '+'},
        {0xC4, 0x2500, '-'}, {0xB3, 0x2502, '|'}, {0xC5, 0x253C, '+'}, {0x84, 0x00E4, 'a'},
        {0xE1, 0x00DF, 'B'}, {0x41, 0x0041, 'A'}, {0x00, 0x0020, ' '}, {0x01, 0x263A, '@'},
        {0x7F, 0x2302, '^'}, {0xFF, 0x00A0, ' '},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminal_unicode_of(c.ch), c.unicode) << int(c.ch);
        EXPECT_EQ(terminal_ascii_of(c.ch), c.ascii) << int(c.ch);
    }
    // every character above 127 is typed back as itself
    for (int ch = 128; ch < 256; ++ch) {
        // The way back works only while the 128 upper characters have different Unicode forms: if
        // two shared one, the reverse lookup could return just one of them.
        EXPECT_EQ(terminal_cp437_of(terminal_unicode_of(uint8_t(ch))), ch) << ch;
    }
}

// ---- the real terminal ----------------------------------------------------------

// The drawing helper in a tmux screen; after: a shell command run when it has ended.
struct ConsoleScreen : TmuxScreen {
    // The quotes close before after is added, so the helper's path is one word while after is
    // still read as shell syntax, such as "; stty -a".
    ConsoleScreen(int width, int height, const std::string& env, const std::string& after = "")
        : TmuxScreen(width, height, env,
                     "'" + std::string(CORV_TEST_HELPER_DIR) + "/console_draw'" + after) {}
};

TEST(TerminalDrawing, ShadesColoursAndStatusRowsOnAUnicodeTerminal) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ConsoleScreen t(80, 25, "TERM=xterm-256color LC_ALL=C.UTF-8");
    ASSERT_TRUE(t.started);
    // The helper's "ready" marks a finished drawing; a capture taken earlier could show half a
    // screen.
    ASSERT_TRUE(t.wait_for("ready")) << t.last;
    std::string plain = t.capture(false);
    EXPECT_EQ(TmuxScreen::row(plain, 1), "Blue ░▒▓ ╔═╗║");
    EXPECT_EQ(TmuxScreen::row(plain, 2), "redgreenblink");
    EXPECT_EQ(TmuxScreen::row(plain, 3), "ready");
    // Rows count from 1, so the status lines are the last two of 25. Just the 15 characters of the
    // text are compared, not what fills the rest of the row.
    EXPECT_EQ(TmuxScreen::row(plain, 24).substr(0, 15), "Status line one");
    EXPECT_EQ(TmuxScreen::row(plain, 25).substr(0, 15), "Status line two");

    std::string coloured = t.capture(true);
    // bright yellow on blue, red, green, blinking green, black on light grey
    EXPECT_NE(TmuxScreen::row(coloured, 1).find("\x1b[1m\x1b[33m\x1b[44mBlue"), std::string::npos)
        << coloured;
    // A code is written where an attribute changes: green stays in force, so blink adds just its
    // own code.
    EXPECT_NE(TmuxScreen::row(coloured, 2).find("\x1b[31mred\x1b[32mgreen\x1b[5mblink"),
              std::string::npos)
        << coloured;
    EXPECT_NE(TmuxScreen::row(coloured, 24).find("\x1b[30m\x1b[47mStatus line one"),
              std::string::npos)
        << coloured;
}

TEST(TerminalDrawing, KeysArriveInPcForm) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ConsoleScreen t(80, 25, "TERM=xterm-256color LC_ALL=C.UTF-8", "; stty -a");
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.wait_for("ready")) << t.last;
    // Extended keys show as 00 and a scan code, ordinary ones as a single byte. C-c must arrive as
    // 03, which shows that the terminal does not turn it into a signal while the door's screen is
    // up.
    t.keys("F1 S-F1 Up NPage DC Home End F10 M-a M-z C-c x BSpace Enter");
    EXPECT_TRUE(
        t.wait_for("keys 00 3B,00 54,00 48,00 51,00 53,00 47,00 4F,00 44,00 1E,00 2C,03,"
                   "78,08,0D,"))
        << t.last;
    // The q ends the helper, and only then does stty -a print the modes that are checked below.
    t.keys("q");
    ASSERT_TRUE(t.wait_exit());
    // the terminal is given back as it was: line editing, echo, signals
    std::string after = t.capture(false, true);
    // stty writes a mode that is off with a leading minus, and "icanon" is also found inside
    // "-icanon", so both searches are needed. The space after echo keeps echoe and echok from
    // matching.
    for (const std::string mode : {"icanon", "echo ", "isig", "icrnl"}) {
        EXPECT_NE(after.find(mode), std::string::npos) << mode << "\n" << after;
        EXPECT_EQ(after.find("-" + mode), std::string::npos) << mode << "\n" << after;
    }
    // and its last screen stays there as text, as DOS left it
    EXPECT_EQ(after.find("Blue ░▒▓ ╔═╗║\nredgreenblink\nready\nkeys 00 3B,"), 0u) << after;
    // "speed" begins the output of stty, so the shell's output must start right under the last
    // status line and not overwrite it.
    EXPECT_NE(after.find("Status line one\nStatus line two\nspeed"), std::string::npos) << after;
}

TEST(TerminalDrawing, AsciiStandInsWithoutUnicode) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ConsoleScreen t(80, 25, "TERM=screen LC_ALL=C");
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.wait_for("ready")) << t.last;
    // The three shades become ###, and the corner, bar, corner and upright become +-+|.
    EXPECT_EQ(TmuxScreen::row(t.capture(false), 1), "Blue ### +-+|");
}

TEST(TerminalDrawing, SmallTerminalClipsAndRedrawsWhenResized) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ConsoleScreen t(40, 10, "TERM=xterm-256color LC_ALL=C.UTF-8");
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.wait_for("ready")) << t.last;
    // With 10 rows, rows 24 and 25 do not fit and must be left out, not moved up.
    EXPECT_EQ(t.capture(false).find("Status"), std::string::npos);
    std::system((t.tmux() + " resize-window -t t -x 100 -y 30").c_str());
    // This text can appear only once the helper has noticed the new size and drawn again, so it is
    // what the test waits for.
    ASSERT_TRUE(t.wait_for("Status line two")) << t.last;
    std::string plain = t.capture(false);
    EXPECT_EQ(TmuxScreen::row(plain, 1), "Blue ░▒▓ ╔═╗║");
    EXPECT_EQ(TmuxScreen::row(plain, 25).substr(0, 15), "Status line two");
    // The model has 25 rows, so a terminal of 30 keeps the rest empty.
    EXPECT_EQ(TmuxScreen::row(plain, 26), "");
}

}  // namespace
