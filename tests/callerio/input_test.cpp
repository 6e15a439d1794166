// Command input: the key wait with its sources, bells and time-outs, line
// editing, command lines and words, prompts and yes/no questions.
#include "callerio/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "callerio/console.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "support/utilities.h"
#include "sysop/chat.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/prompt_door.h"

// Drives the routines that turn keys into a command line, words and yes/no answers, with time
// taken from a fake clock. A test puts its keys into type_ahead, an input file or the console's
// key queue, makes one call, then reads the globals the call left behind: cmdline, par, parn and
// line_counter, or the text shown. These globals outlive a test, so the door is reset both before
// and after it, and again for each row of a table that goes through the door. The derived
// OnTheLine fixture sends the keys over a real socket pair instead.
class Input : public ::testing::Test {
   protected:
    void SetUp() override { reset_prompt_door(); }
    void TearDown() override { reset_prompt_door(); }
};

// The non-stop suffix counts only where it ends the line.
TEST_F(Input, NonStopSuffixEndsTheLineOnly) {
    struct Case {
        const char* typed;
        const char* want;
        bool nonstop;
    };
    // The suffix needs a blank or semicolon before it: "a nS" becomes "A" and turns non-stop on,
    // while "NS" alone stays an ordinary word. With only a blank in front, " NS" counts and leaves
    // an empty line. "A NS NS" keeps both words and leaves non-stop off.
    static const Case cases[] = {
        {"a nS\r", "A", true}, {"NS\r", "NS", false},
        {" NS\r", "", true},   {"A NS NS\r", "A NS NS", false},
        {"a;ns\r", "A", true}, {"list;ns x\r", "LIST;NS X", false},
        {"\r", "", false},     {"abc\r", "ABC", false},
    };
    for (const auto& c : cases) {
        // The first case leaves line_counter at -30000 and the second expects it not to be
        // negative, so each case has to start from the same state.
        reset_prompt_door();
        type_ahead = c.typed;
        get_cmdline();
        EXPECT_EQ(cmdline.str(), c.want) << c.typed;
        EXPECT_EQ(line_counter < 0, c.nonstop) << c.typed;
        if (c.nonstop) {
            EXPECT_EQ(line_counter, -30000) << c.typed;
        }
    }
}

TEST_F(Input, GetNextparTakesWordsAtBlanksSemicolonsAndCommas) {
    struct Case {
        const char* line;
        std::vector<std::pair<std::string, int>> words;
    };
    // Leading blanks are skipped, but each comma ends a word, so "A,,B" gives an empty word in the
    // middle. Asking past the end gives an empty par and 0. parn takes digits from inside a word,
    // 12 for "X12Y", and is 0 where there are none.
    const Case cases[] = {
        {"  12,34", {{"12", 12}, {"34", 34}, {"", 0}}},
        {"3;Y,NO", {{"3", 3}, {"Y", 0}, {"NO", 0}, {"", 0}}},
        {"A,,B", {{"A", 0}, {"", 0}, {"B", 0}}},
        {"", {{"", 0}}},
        {"X12Y 7", {{"X12Y", 12}, {"7", 7}}},
    };
    for (const auto& c : cases) {
        // Set once per case: each get_nextpar takes its word off the front and leaves the rest in
        // cmdline for the next call.
        cmdline = c.line;
        for (const auto& [word, number] : c.words) {
            get_nextpar();
            EXPECT_EQ(par.str(), word) << c.line;
            EXPECT_EQ(parn, number) << c.line;
        }
    }
}

TEST_F(Input, GetNextparCutsALongWordTo128) {
    // Of the 200 letters 128 are kept and the other 72 are thrown away with the word, so the
    // second call gives NEXT and not the remainder.
    const std::string line = std::string(200, 'W') + " NEXT";
    cmdline = line;
    get_nextpar();
    EXPECT_EQ(par.str(), std::string(128, 'W'));
    get_nextpar();
    EXPECT_EQ(par.str(), "NEXT");
}

TEST_F(Input, AskYesNoDefaultsAndRepeats) {
    struct Case {
        const char* typed;
        bool default_yes;
        const char* par;
        const char* rest;
        int prompts;
    };
    // Enter alone takes the default. Q is accepted beside yes and no, whereas "maybe", "7" and
    // "xyz" bring the question back, which makes three prompts in the last case. Words after the
    // answer stay in cmdline, so "yes please" leaves PLEASE for the next get_nextpar.
    static const Case cases[] = {
        {"\r", true, "Y", "", 1},         {"\r", false, "N", "", 1},
        {"maybe\rq\r", true, "Q", "", 2}, {"yes please\r", false, "YES", "PLEASE", 1},
        {"n,2\r", true, "N", "2", 1},     {"7\rxyz\rno 2 3\r", true, "NO", "2 3", 3},
    };
    for (const auto& c : cases) {
        reset_prompt_door();
        type_ahead = c.typed;
        ShownText shown;
        ask_yes_no("Ready?", c.default_yes);
        // The default decides the wording of the hint, so counting this whole string checks both
        // the hint and how often the question was asked.
        std::string hint = c.default_yes ? "Ready? (Enter)=yes? " : "Ready? (Enter)=no? ";
        EXPECT_EQ(par.str(), c.par) << c.typed;
        EXPECT_EQ(cmdline.str(), c.rest) << c.typed;
        EXPECT_EQ(count_of(shown.text(), hint), c.prompts) << c.typed;
    }
}

// What a line input leaves in its text and what it echoes to the caller.
TEST_F(Input, LineEditingKeys) {
    // Step back, overwrite with a blank, step back again: what the caller is sent for one
    // character removed.
    const std::string rub = "\b \b";
    struct Case {
        const char* name;
        std::string start;
        int maximum;
        bool echo;
        bool allow_all;
        std::string keys;
        std::string want;
        std::string echoed;
    };
    // TAB fills with blanks to the next multiple of 8, so 5 goes to 8 and 8 to 16, but stops at
    // the maximum: 9 goes to 10 when that is the limit. A key refused because the line is full
    // sends a bell and a mark that is rubbed out at once, and the text stays. Without allow_all,
    // codes 80, E0 and FE hex vanish without a sound, while A9 and F7 are kept.
    const Case cases[] = {
        {"text given is shown and kept", "ab", 20, true, false, "c\r", "abc", "abc"},
        {"TAB at 5 fills to 8", "", 255, true, false, "abcde\t\r", "abcde   ", "abcde   "},
        {"TAB at 8 adds eight", "", 255, true, false, "abcdefgh\t\r", "abcdefgh        ",
         "abcdefgh        "},
        {"TAB stops at the maximum", "", 10, true, false, "abcdefghi\t\r", "abcdefghi ",
         "abcdefghi "},
        {"TAB when full only beeps", "", 5, true, false, "abcde\t\r", "abcde", "abcde\a\x18\b \b"},
        {"full line beeps and keeps", "", 2, true, false, "abc\r", "ab", "ab\a\x18\b \b"},
        {"ESC erases everything", "", 255, true, false, "0123456789\x1b\r", "",
         "0123456789" + rub + rub + rub + rub + rub + rub + rub + rub + rub + rub},
        {"BS and DEL remove one", "", 255, true, false, "abc\b\x7f\r", "a", "abc" + rub + rub},
        {"BS on an empty text", "", 255, true, false, "\b\r", "", ""},
        {"echo off shows dots", "", 255, false, false, "pw\bx\r", "px", ".." + rub + "."},
        {"LF is nothing", "", 255, true, false, "a\nb\r", "ab", "ab"},
        {"control keys flash", "", 255, true, false, "\x01q\r", "q",
         "\x18\x18\x18\b\b\b   \b\b\bq"},
        {"high codes refused silently", "", 255, true, false, "\x80\xe0\xfe\xa9\xf7\r", "\xa9\xf7",
         "\xa9\xf7"},
        {"all characters allowed", "", 255, true, true, "\x80\xe0\r", "\x80\xe0", "\x80\xe0"},
    };
    for (const auto& c : cases) {
        reset_prompt_door();
        door.dat.allow_all_chars = c.allow_all;
        type_ahead = c.keys;
        // The text goes both ways: line_input shows what it already holds, then edits it in place.
        Text<255> text = c.start;
        ShownText shown;
        line_input(text, c.maximum, c.echo);
        EXPECT_EQ(text.str(), c.want) << c.name;
        EXPECT_EQ(shown.text(), c.echoed) << c.name;
    }
}

TEST_F(Input, LineInputAfterAbortedOutputDropsTypeAhead) {
    // 2000 is the count that abort_output leaves behind. Finding it, line_input must throw "junk"
    // away and take its answer from the input file, and the count must be back at 1 so that the
    // abort does not carry over.
    line_counter = 2000;
    type_ahead = "junk\r";
    ScratchDir dir;
    feed_input_file(dir, "ok\r");
    Text<255> text;
    line_input(text, 80, true);
    EXPECT_EQ(text.str(), "ok");
    EXPECT_EQ(line_counter, 1);
}

// Ctrl-K drops the output and ends the input; get_def asks again.
TEST_F(Input, CtrlKDuringGetDefShowsThePromptAgain) {
    ScratchDir dir;
    // The x is typed before Ctrl-K and is lost with that first input; y and Enter answer the
    // second prompt, which gives "Y" and not "XY".
    feed_input_file(dir, "x\x0by\r");
    ShownText shown;
    get_def("Pick:", "(Q)uit? ");
    EXPECT_EQ(cmdline.str(), "Y");
    EXPECT_EQ(count_of(shown.text(), "Pick: (Q)uit? "), 2);
}

TEST_F(Input, GetDefNoneAddsItsHint) {
    type_ahead = "\r";
    ShownText shown;
    get_def_none("Filename(s) to flag:", "(U)nflag, ");
    EXPECT_EQ(shown.text(), "Filename(s) to flag: (U)nflag, (Enter)=none? \r\n");
}

TEST_F(Input, WaitKeyTakesTypeAheadThenTheInputFileThenTheKeyboard) {
    ScratchDir dir;
    // The file's CR and LF come through as keys of their own, so five calls are needed: one for
    // type_ahead, three for the file, one for the keyboard.
    feed_input_file(dir, "A\r\n");
    type_ahead = "t";
    console_push_key('k');
    std::string got;
    std::vector<bool> from_caller;
    for (int i = 0; i < 5; ++i) {
        got += char(wait_key());
        from_caller.push_back(key_from_caller);
    }
    EXPECT_EQ(got, "tA\r\nk");
    EXPECT_EQ(from_caller, std::vector<bool>(5, false));
    EXPECT_FALSE(input_file_active);
    EXPECT_EQ(fake_seconds_elapsed(), 0);
}

TEST_F(Input, AFailedReadOfTheInputFileIsARuntimeError) {
    // The runtime error ends the process with code 99, so it has to happen in a child.
    ChildResult r = run_child(
        [&] {
            reset_prompt_door();
            // Limits the wait: if the read error went unnoticed, the call would end at the time
            // limit and the exit code would differ.
            set_minutes_left(1);
            // Opens, but reading at its start fails.
            assign_handle_text(input_file, "/proc/self/mem");
            input_file_active = text_open_read(input_file) == 0;
            wait_key();
        },
        "", 10000);
    EXPECT_EQ(r.exit_code, 99) << r.stdout_text;
}

TEST_F(Input, WaitKeyGivesSysopKeysAs255) {
    console_push_key(0, 0x5e);  // Ctrl-F1: only redraws the status line
    // 227 is also the code wait_key gives for a caller who is gone, so the same code typed at the
    // console must come back as something else.
    console_push_key(227);
    EXPECT_EQ(wait_key(), key_sysop_done);
    EXPECT_EQ(wait_key(), key_sysop_done);
}

TEST_F(Input, WaitKeyDoesNotWaitWhenAKeyIsThere) {
    // The counter runs on through the whole process, so only its change across the calls means
    // anything.
    uint64_t blocks = wait_block_count;
    type_ahead = "a";
    EXPECT_EQ(wait_key(), 'a');
    console_push_key('b');
    EXPECT_EQ(wait_key(), 'b');
    EXPECT_EQ(wait_block_count, blocks);
    EXPECT_EQ(fake_seconds_elapsed(), 0);
}

TEST_F(Input, LoggedOffGives227AndLineInputLeavesIt) {
    door.logged_off = true;
    EXPECT_EQ(wait_key(), key_gone);
    get_cmdline();
    // E3 hex is 227: line_input stores the code as the only character, and it passes through
    // cmdline and par, so code that reads words can still tell that the caller has gone.
    EXPECT_EQ(cmdline.str(), "\xe3");
    get_nextpar();
    EXPECT_EQ(par.str(), "\xe3");
    EXPECT_EQ(parn, 0);
}

// A silent caller: bells at 55 and 58 seconds, then at 2, 30, 55 and 58
// past every further minute, cut off when the keyboard time-out runs out.
TEST_F(Input, KeyboardTimeOutAfterThreeSilentMinutes) {
    door.dat.keyboard_timeout_minutes = 3;
    door.activity = '5';
    uint64_t blocks = wait_block_count;
    ShownText shown;
    EXPECT_EQ(wait_key(), key_gone);
    std::string out = shown.text();
    EXPECT_TRUE(door.logged_off);
    EXPECT_EQ(fake_seconds_elapsed(), 180);
    // Bells at 55, 58, 62, 90, 115, 118, 122, 150, 175 and 178 seconds; the wait ends at 180.
    EXPECT_EQ(count_of(out, "\a"), 10);
    EXPECT_NE(out.find("Keyboard Time Expired!"), std::string::npos);
    EXPECT_EQ(door.activity, '5');
    // One blocking wait per second of silence, never a busy loop.
    EXPECT_LE(wait_block_count - blocks, 181u);
}

TEST_F(Input, NoKeyboardTimeOutGivesOnlyTheBells) {
    door.dat.keyboard_timeout_minutes = 0;
    // With the keyboard time-out at 0 only the time limit can end the wait, here at 120 seconds,
    // after bells at 55, 58, 62, 90, 115 and 118.
    set_minutes_left(2);
    ShownText shown;
    EXPECT_EQ(wait_key(), key_gone);
    std::string out = shown.text();
    EXPECT_EQ(fake_seconds_elapsed(), 120);
    EXPECT_EQ(count_of(out, "\a"), 6);
    EXPECT_EQ(out.find("Keyboard Time Expired!"), std::string::npos);
    EXPECT_NE(out.find("Time Limit Exceeded!"), std::string::npos);
}

TEST_F(Input, DisconnectWarningWhenMinutesLeftChangeBelowFive) {
    struct Case {
        int minutes_left;
        int16_t last_warned;
        char call_mode;
        const char* shown;
        int16_t warned_after;
    };
    // The warning comes only when the minutes differ from last_warned_minutes, so 4 after 4 is
    // silent. At 7 nothing is shown but the value is still remembered. Call mode K skips the whole
    // step and leaves 99 in place.
    static const Case cases[] = {
        {4, 99, '-', "\r\nWarning: Automatic disconnect in (4) minutes!\r\n\a", 4},
        {1, 4, '-', "\r\nWarning: Automatic disconnect in (1) minute!\r\n\a", 1},
        {4, 4, '-', "", 4},
        {7, 99, '-', "", 7},
        {3, 99, 'K', "", 99},
    };
    for (const auto& c : cases) {
        reset_prompt_door();
        set_minutes_left(c.minutes_left);
        last_warned_minutes = c.last_warned;
        door.call_mode = c.call_mode;
        type_ahead = "\r";
        Text<255> text;
        ShownText shown;
        line_input(text, 10, true);
        EXPECT_EQ(shown.text(), c.shown) << c.minutes_left;
        EXPECT_EQ(last_warned_minutes, c.warned_after) << c.minutes_left;
    }
}

// The caller on a socket: keys arrive over the line, the echo goes back, and
// a hang-up ends the wait with 227 once the carrier watch has confirmed it.
class OnTheLine : public Input {
   protected:
    void attach(bool bios_driver) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        // Names one end of the pair as the line for com_port 0, so this must be set before
        // open_port.
        setenv("VEXCOM1", ("fd:" + std::to_string(ends[0])).c_str(), 1);
        door.local_connect = false;
        door.use_bios_serial = bios_driver;
        door.com_port = 0;
        open_port();
        ASSERT_TRUE(port_is_open());
    }
    void TearDown() override {
        // The port goes first because it still uses ends[0].
        close_port();
        for (int fd : ends)
            if (fd >= 0) close(fd);
        unsetenv("VEXCOM1");
        Input::TearDown();
    }
    void caller_types(const std::string& keys) {
        ASSERT_EQ(write(ends[1], keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // What reached the caller, read until want has come or a deadline passes.
    std::string caller_sees(size_t want) {
        std::string got;
        while (got.size() < want) {
            pollfd p = {ends[1], POLLIN, 0};
            // Gives up after five silent seconds, so missing output fails the comparison instead
            // of hanging the test.
            if (poll(&p, 1, 5000) <= 0) break;
            char buf[256];
            ssize_t n = read(ends[1], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }
    // The door's end, then the caller's; -1 marks an end that is not open, which TearDown skips.
    int ends[2] = {-1, -1};
};

TEST_F(OnTheLine, KeysEchoAndHangUpOnBothDrivers) {
    for (bool bios : {true, false}) {
        reset_prompt_door();
        attach(bios);
        caller_types("a nS\r");
        get_cmdline();
        EXPECT_EQ(cmdline.str(), "A") << bios;
        EXPECT_EQ(line_counter, -30000) << bios;
        EXPECT_TRUE(key_from_caller) << bios;
        // The line after the answer goes out with whatever follows it, when
        // the door next waits.
        give_up_time();
        // The echo is what was typed, four characters with their case and suffix, plus CR LF,
        // although cmdline holds only "A".
        EXPECT_EQ(caller_sees(6), "a nS\r\n") << bios;

        close(ends[1]);
        ends[1] = -1;
        EXPECT_EQ(wait_key(), key_gone) << bios;
        EXPECT_TRUE(door.logged_off) << bios;
        close_port();
        close(ends[0]);
        // Without this TearDown would close the number a second time, when it may already belong
        // to another descriptor.
        ends[0] = -1;
    }
}
