// tests/callerio/output_test.cpp - disp and the operations on it: the split
// near the bottom of the screen, the status-line scroll, LF and BEL on the
// local copy, the keyboard look, line counting, colours and Ctrl-K.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "callerio/console.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "sysop/sysop_keys.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"

namespace {

// Checks what output does to the caller, to the local screen and to the keyboard. A test sets the
// global door and screen state, calls disp or one of its relatives, then compares the screen dump,
// the bytes in the debug log and the keys moved into type_ahead. Tables run many rows inside one
// test, so their loops call SetUp and TearDown themselves. Two tests need real descriptors: one
// runs a child on a pseudo-terminal, the other opens the port on a socket pair.
void set_pair(int offset, const char* pair) {
    std::memcpy(door.pcb_sys.bytes + offset, pair, 2);
}

// One screen row as the dump shows it: trailing blanks dropped.
std::string row(const std::string& text) {
    return "|" + text + "|\n";
}
std::string blank_rows(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += row("");
    return s;
}

// Prepares the screen through console_out and not through disp, which is the code under test.
void write_at(int column, int r, const std::string& text) {
    set_cursor(column, r);
    console_out(text);
}

class Output : public ::testing::Test {
   protected:
    // The console is installed once for the whole suite; SetUp then only brings its state back.
    static void SetUpTestSuite() { install_console(); }

    void SetUp() override {
        screen_reset();
        console_clear_keys();
        // Wipes every flag, so the display and alarm pairs below have to be set after it.
        door = DoorState{};
        door.local_connect = true;
        door.mirror_locally = true;
        door.ansi_graphics = true;
        set_pair(pcbsys::display_flag, "-1");
        set_pair(pcbsys::alarm_flag, "-1");
        status_line_shown = false;
        printer_echo = false;
        log_secret_mode = false;
        line_counter = 0;
        type_ahead.clear();
        // Matches no escape sequence, so the first colour a test selects is sent and not taken for
        // a repeat.
        last_colour = "none";
        // Some tests end the window at row 23 for the status line; the next one needs all 25 rows
        // again.
        full_window();
        set_cursor(1, 1);
    }

    void TearDown() override {
        if (door.debug_log_open) close_debug_log();
        console_clear_keys();
    }

    // The debug log gets exactly what the caller is sent, so it shows what
    // went out in a local run.
    void start_log() {
        // The rows of a table share one scratch directory and so this path; the previous row's log
        // must be gone before a new one is opened.
        std::remove(dir.file("debug.out").c_str());
        door.debug_log_file = dir.file("debug.out");
        open_debug_log();
        ASSERT_TRUE(door.debug_log_open);
    }
    std::string sent() {
        // Closed before reading so that the file is complete. Output after this call is no longer
        // logged, so a test calls it once, at its end.
        close_debug_log();
        return read_file(dir.file("debug.out"));
    }

    void push_keys(const std::string& keys) {
        for (char k : keys) console_push_key(uint8_t(k));
    }

    ScratchDir dir;
};

// From column 70 the first eleven characters, A to K, reach column 80 and the other nineteen
// belong to the next row.
const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";

// Every piece is a disp of its own and looks once at the keyboard, so the keys
// taken show how the text was cut; the caller still gets the text unchanged.
struct SplitCase {
    const char* what;
    bool local_copy;
    int column, row;
    std::string text;
    // The keys found in type_ahead afterwards, one for each piece.
    const char* keys_taken;
};
// Empty pieces count too. Ten characters from column 71 are cut into nine, the one for column 80
// and an empty rest, which takes three keys. At column 80 the piece before the edge is empty, then
// come X and YZ. Without a local copy the cursor stays at column 70, so each rest is cut again in
// the same way.
const SplitCase split_cases[] = {
    {"local copy: 10, 1, then 19 from column 1", true, 70, 21, thirty, "abc"},
    {"no local copy: the cursor stays, 10, 1, 10, 1, 8", false, 70, 21, thirty, "abcde"},
    {"row 20 is never split", true, 70, 20, thirty, "a"},
    {"a text that ends before column 80 is whole", true, 70, 24, "0123456789", "a"},
    {"the character for column 80 goes alone", true, 71, 24, "0123456789", "abc"},
    {"one character is never split", true, 80, 25, "X", "a"},
    {"column 80: the character alone, then the rest", true, 80, 22, "XYZ", "abc"},
};

TEST_F(Output, SplitNearTheBottomCutsAtColumn80) {
    for (const auto& c : split_cases) {
        // The framework runs SetUp only once around the whole test, so each row has to ask for its
        // own fresh state.
        SetUp();
        start_log();
        if (!c.local_copy) door.mirror_locally = false;
        set_cursor(c.column, c.row);
        // Ten keys are more than the five the longest case takes, so the count shows the pieces
        // and not the supply.
        push_keys("abcdefghij");
        disp(c.text);
        EXPECT_EQ(type_ahead, c.keys_taken) << c.what;
        EXPECT_EQ(sent(), c.text) << c.what;
        TearDown();
    }
}

TEST_F(Output, SplitWrapsOnScreenWithoutStatusLine) {
    write_at(1, 21, "row21");
    set_cursor(70, 21);
    disp(thirty);
    EXPECT_EQ(screen_dump_rows(21, 22),
              row("row21" + std::string(64, ' ') + "ABCDEFGHIJK") + row("LMNOPQRSTUVWXYZ1234"));
    EXPECT_EQ(cursor_column(), 20);
    EXPECT_EQ(cursor_row(), 22);
}

TEST_F(Output, SplitKeepsTheStatusLineInPlace) {
    // With the window ending at row 23, wrapping from that row scrolls the window alone: "row23"
    // moves up to row 22, while rows 24 and 25 hold still.
    set_window_bottom(23);
    status_line_shown = true;
    write_at(1, 24, "STATUS-24");
    write_at(1, 25, "STATUS-25");
    write_at(1, 23, "row23");
    set_cursor(70, 23);
    disp(thirty);
    EXPECT_EQ(screen_dump_rows(21, 25),
              blank_rows(1) + row("row23" + std::string(64, ' ') + "ABCDEFGHIJK") +
                  row("LMNOPQRSTUVWXYZ1234") + row("STATUS-24") + row("STATUS-25"));
    EXPECT_EQ(cursor_column(), 20);
    EXPECT_EQ(cursor_row(), 23);
}

TEST_F(Output, LineFeedOnTheStatusLineScrollsTheWindowTwice) {
    set_window_bottom(23);
    status_line_shown = true;
    std::string expected;
    for (int r = 1; r <= 23; ++r) {
        std::string name = "line" + std::to_string(r);
        write_at(1, r, name);
        // The window moves up by two, so line1 and line2 are lost and line3 becomes the top row.
        if (r >= 3) expected += row(name);
    }
    expected += blank_rows(2) + row("STATUS-24") + row("STATUS-25");
    write_at(1, 24, "STATUS-24");
    write_at(1, 25, "STATUS-25");
    // Row 24 lies below the window. After the line feed the cursor is back inside, on row 23,
    // still in column 5.
    set_cursor(5, 24);
    disp_char('\n');
    EXPECT_EQ(screen_dump_rows(1, 25), expected);
    EXPECT_EQ(cursor_column(), 5);
    EXPECT_EQ(cursor_row(), 23);
}

// What the local screen shows of a text, against what the caller gets.
struct LocalCase {
    const char* what;
    const char* display_flag;
    bool mirror_locally;
    std::string text;
    const char* row1;
};
const LocalCase local_cases[] = {
    {"display flag on", "-1", true, "hello", "hello"},
    {"display flag off", " 0", true, "hello", ""},
    {"the serial service shows it itself", "-1", false, "hello", ""},
    {"a text that starts with LF shows only the LF", "-1", true, "\nhidden", ""},
    {"an LF later in the text goes to the screen", "-1", true, "ab\r\ncd", "ab"},
};

TEST_F(Output, LocalCopyFollowsDisplayFlagAndMirror) {
    for (const auto& c : local_cases) {
        SetUp();
        start_log();
        set_pair(pcbsys::display_flag, c.display_flag);
        door.mirror_locally = c.mirror_locally;
        disp(c.text);
        EXPECT_EQ(screen_dump_rows(1, 1), row(c.row1)) << c.what;
        // The same in every row of the table: the flags decide only what the local screen shows,
        // and the caller gets the full text.
        EXPECT_EQ(sent(), c.text) << c.what;
        TearDown();
    }
}

struct BellCase {
    const char* alarm_flag;
    std::string text;
    bool rings_locally;
    const char* row1;
};
// With the alarm off the bell is left out locally, but the text behind it still appears.
const BellCase bell_cases[] = {
    {"-1", "\a", true, ""},
    {" 0", "\a", false, ""},
    {" 0", "\aready", false, "ready"},
    {"-1", "\aready", true, "ready"},
};

TEST_F(Output, BellRingsLocallyOnlyWithTheAlarmOn) {
    for (const auto& c : bell_cases) {
        SetUp();
        start_log();
        set_pair(pcbsys::alarm_flag, c.alarm_flag);
        // Cleared just before the call so that a pending bell can only come from this row's text.
        screen.bell_pending = false;
        disp(c.text);
        EXPECT_EQ(screen.bell_pending, c.rings_locally) << c.alarm_flag;
        EXPECT_EQ(screen_dump_rows(1, 1), row(c.row1)) << c.alarm_flag;
        EXPECT_EQ(sent(), c.text) << "the caller always hears it";
        TearDown();
    }
}

TEST_F(Output, EmptyTextSendsNothingButTakesOneKey) {
    start_log();
    // Two keys, so the test can tell a single look from emptying the queue: a is taken and b keeps
    // waiting. This is also why the empty pieces of a split text each take a key.
    push_keys("ab");
    disp("");
    EXPECT_EQ(type_ahead, "a");
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(sent(), "");
}

TEST_F(Output, KeyIsLostWhenTypeAheadIsFull) {
    // 255 characters fill type_ahead. The key is still read from the console, so it is gone
    // instead of waiting for a later look.
    type_ahead = std::string(255, 'k');
    push_keys("Z");
    disp("x");
    EXPECT_EQ(type_ahead, std::string(255, 'k'));
    EXPECT_FALSE(key_waiting());
}

TEST_F(Output, KeyboardLookSortsTheKeys) {
    // wait_key uses 227 for a caller who is gone, so it must not get in among the typed keys.
    console_push_key(227);
    disp("x");
    EXPECT_EQ(type_ahead, "") << "227 is dropped";

    console_push_key(0, 0x54);
    disp("x");
    EXPECT_FALSE(key_waiting()) << "the sysop key handler reads the second half";
    // The length is given because a plain "\0" would count as an empty string; find answers -1
    // when nothing is found.
    EXPECT_EQ(type_ahead.find(std::string_view("\0", 1)), -1);
    // 54 hex is the letter T, so a T here would mean that the second half had been taken for a
    // key.
    EXPECT_EQ(type_ahead.find("T"), -1);
}

TEST_F(Output, CtrlKTypedLocallyAbortsOutput) {
    type_ahead = "typed";
    line_counter = 7;
    console_push_key(11);
    disp("x");
    EXPECT_EQ(type_ahead, "\r");
    EXPECT_EQ(line_counter, 2000);
}

// A key typed at the sysop's terminal during a long display: the terminal is
// read at most once a millisecond, so the key acts at the first disp after
// the clock has moved on, not at every text.
TEST_F(Output, TerminalKeyActsWithinAMillisecondOfOutput) {
    // The test replaces descriptors 0 and 1 and installs the console on them, so it runs in a
    // child and leaves the test program's own alone. Each exit code names the step that failed.
    ChildResult r = run_child([] {
        int slave = -1;
        int master = open_cooked_pty(slave);
        if (master < 0) _exit(10);
        if (slave < 0) _exit(11);
        // Lets drain stop as soon as nothing is left to read.
        fcntl(master, F_SETFL, O_NONBLOCK);
        dup2(slave, 0);
        dup2(slave, 1);
        setenv("TERM", "xterm", 1);
        // Reads away what the door has drawn, so that a full terminal buffer cannot hold up its
        // writes.
        auto drain = [master] {
            char buf[4096];
            while (read(master, buf, sizeof buf) > 0) {
            }
        };
        // On the fake clock a millisecond passes only when the test says so, so all twenty texts
        // below fall into the same one.
        clock_use_fake(LocalTime{});
        install_console();
        if (!terminal_active()) _exit(12);
        drain();
        door.local_connect = true;
        door.mirror_locally = true;
        set_pair(pcbsys::display_flag, "-1");
        line_counter = 7;
        // Uses up this millisecond's look at the terminal before the key is typed.
        disp("first");
        if (write(master, "\x0b", 1) != 1) _exit(13);  // Ctrl-K at the keyboard
        pollfd p{0, POLLIN, 0};
        // Waits until the key can be read at descriptor 0. If the texts below then miss it, the
        // cause is the clock and not a slow terminal.
        if (poll(&p, 1, 5000) != 1) _exit(14);
        for (int i = 0; i < 20; ++i) disp("same millisecond");
        drain();
        if (line_counter != 7) _exit(15);
        clock_advance_ms(1);
        disp("a millisecond on");
        drain();
        _exit(line_counter == 2000 && type_ahead == "\r" ? 0 : 16);
    });
    EXPECT_EQ(r.exit_code, 0) << "10-14: no terminal, 15: read too soon, 16: not taken";
}

TEST_F(Output, AbortOutputStuffsEnter) {
    type_ahead = "abc";
    // Aborting overrides non-stop output as well: the negative count is replaced by 2000.
    line_counter = -30000;
    abort_output();
    EXPECT_EQ(type_ahead, "\r");
    EXPECT_EQ(line_counter, 2000);
}

// Ctrl-K at the local keyboard while the caller holds output with XOFF: what
// was queued never reaches the caller, what follows does.
TEST_F(Output, CtrlKDropsTheQueuedText) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string device = "fd:" + std::to_string(fds[0]);
    setenv("VEXCOM1", device.c_str(), 1);
    door.local_connect = false;
    door.use_bios_serial = false;
    door.com_port = 0;
    open_port();
    ASSERT_TRUE(port_is_open());

    ASSERT_EQ(write(fds[1], "\x13", 1), 1);  // XOFF
    // Each pass lets the port take in what has arrived; the bound keeps a lost XOFF from looping
    // for ever.
    for (int i = 0; i < 100 && !transmit_held(); ++i) service_port();
    ASSERT_TRUE(transmit_held());
    disp("never sent");
    EXPECT_EQ(transmit_queued(), 10);
    console_push_key(11);
    // Sends no text, but its look at the keyboard finds the Ctrl-K, which empties the queue of ten
    // characters.
    disp("");
    EXPECT_EQ(transmit_queued(), 0);
    EXPECT_EQ(type_ahead, "\r");
    EXPECT_EQ(line_counter, 2000);

    ASSERT_EQ(write(fds[1], "q", 1), 1);  // any byte resumes
    for (int i = 0; i < 100 && transmit_held(); ++i) service_port();
    disp("after");
    // Sent before the port closes and both door ends go away; the read loop below then stops at
    // the end of the stream.
    flush_output();
    close_port();
    close(fds[0]);  // an inherited descriptor stays open after the port
    unsetenv("VEXCOM1");
    std::string got;
    char buf[64];
    pollfd p{fds[1], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0) {
        ssize_t n = read(fds[1], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    EXPECT_EQ(got, "after");
    close(fds[1]);
}

TEST_F(Output, NewlineCountsWithSixteenBitWrap) {
    struct Case {
        int16_t before, after;
    };
    // The counter has sixteen bits, so 32767 goes on to -32768. Non-stop output starts at -30000
    // and stays negative for the next 29999 lines.
    const Case cases[] = {{0, 1}, {32767, -32768}, {-30000, -29999}, {-1, 0}, {1999, 2000}};
    for (const auto& c : cases) {
        line_counter = c.before;
        newline();
        EXPECT_EQ(line_counter, c.after) << c.before;
    }
}

// The bytes that each operation sends, with ANSI on or off.
struct SendCase {
    const char* what;
    bool ansi;
    void (*run)();
    std::string bytes;
};
// With ANSI on, erase_line ignores its width; without it the width counts modulo 256, so 258
// writes two blanks. disp_red sends its escape only once for "a" and "b". A coloured text is
// joined to its 7-byte escape in a 255-byte text, which leaves room for 248 characters, whereas
// plain disp sends all 300.
const SendCase send_cases[] = {
    {"position: row first", true, [] { position(76, 5); }, "\x1b[5;76f"},
    {"clear_screen", true, [] { clear_screen(); }, "\x1b[2J"},
    {"newline", true, [] { newline(); }, "\r\n"},
    {"displn", true, [] { displn("ok"); }, "ok\r\n"},
    {"ring_bell", true, [] { ring_bell(); }, "\a"},
    {"disp_spaces", true, [] { disp_spaces(3); }, "   "},
    {"disp_space", true, [] { disp_space(); }, " "},
    {"disp_spaces (0)", true, [] { disp_spaces(0); }, ""},
    {"erase_line, ANSI", true, [] { erase_line(40); }, "\r\x1b[K\x1b[0m"},
    {"erase_line, no ANSI", false, [] { erase_line(3); }, "\r   \r"},
    {"erase_line, width modulo 256", false, [] { erase_line(258); }, "\r  \r"},
    {"disp_red", true, [] { disp_red("Hi"); }, "\x1b[1;31mHi"},
    {"disp_red twice", true,
     [] {
         disp_red("a");
         disp_red("b");
     },
     "\x1b[1;31mab"},
    {"disp_green, no ANSI", false, [] { disp_green("Hi"); }, "Hi"},
    {"each selector", true,
     [] {
         disp_yellow("y");
         disp_magenta("m");
         disp_cyan("c");
         disp_white("w");
         disp_green("g");
     },
     "\x1b[1;33my\x1b[1;35mm\x1b[1;36mc\x1b[1;37mw\x1b[1;32mg"},
    {"color_default at start", true, [] { color_default(); }, "\x1b[0m"},
    {"color_default, no ANSI", false, [] { color_default(); }, ""},
    {"a coloured text is cut at 255", true, [] { disp_cyan(std::string(255, 'c')); },
     "\x1b[1;36m" + std::string(248, 'c')},
    {"a text over 255 goes out whole", true, [] { disp(std::string(300, 'L')); },
     std::string(300, 'L')},
};

TEST_F(Output, OperationsSendTheirBytes) {
    for (const auto& c : send_cases) {
        SetUp();
        start_log();
        door.ansi_graphics = c.ansi;
        c.run();
        EXPECT_EQ(sent(), c.bytes) << c.what;
        TearDown();
    }
}

TEST_F(Output, PositionMovesTheLocalCursor) {
    // The arguments are column, then row, the reverse of the order in the escape sequence.
    position(76, 5);
    EXPECT_EQ(cursor_column(), 76);
    EXPECT_EQ(cursor_row(), 5);
}

TEST_F(Output, ColourIsNeverSentTwiceInARow) {
    start_log();
    // The selectors return the escape and remember it but send nothing themselves; color_default
    // does send, so its escape is the only one in the log at the end.
    EXPECT_EQ(color_red(), "\x1b[1;31m");
    EXPECT_EQ(color_red(), "");
    color_default();
    EXPECT_EQ(color_gray(), "") << "gray is the same escape as the default";
    EXPECT_EQ(color_green(), "\x1b[1;32m");
    last_colour = "";  // a display file starts over
    EXPECT_EQ(color_green(), "\x1b[1;32m");
    EXPECT_EQ(sent(), "\x1b[0m");
}

TEST_F(Output, WithoutAnsiEverySelectorIsEmpty) {
    door.ansi_graphics = false;
    Text<20> (*const selectors[])() = {color_red,  color_green, color_yellow, color_magenta,
                                       color_cyan, color_white, color_gray};
    for (auto selector : selectors) EXPECT_EQ(selector(), "");
    for (int index = 0; index <= 8; ++index) EXPECT_EQ(colour_code(index), "") << index;
}

TEST_F(Output, ColourReachesTheLocalScreen) {
    disp(color_red() + "R");
    color_default();
    disp("d");
    EXPECT_EQ(screen_dump_rows(1, 1), row("Rd"));
    // Runs of attribute and length across the 80 columns: one bright red cell for R, then 79 in
    // the default, the d among them.
    EXPECT_EQ(screen_dump_attrs(1), "0Cx1 07x79");
}

TEST_F(Output, SecretAnswerIsStarredInTheLogsOnly) {
    start_log();
    log_secret_mode = true;
    // Only the digits are starred in the log; the escape, the blank and the CR stay. The screen
    // shows the real digits, and after the CR " ok" overwrites the first three, leaving " ok1
    // 1111".
    disp("\x1b[1;37m4111 1111\r");
    log_secret_mode = false;
    disp(" ok");
    EXPECT_EQ(sent(), "\x1b[1;37m**** ****\r ok");
    EXPECT_EQ(screen_dump_rows(1, 1), row(" ok1 1111"));
}

}  // namespace
