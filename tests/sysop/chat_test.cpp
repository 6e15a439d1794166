// tests/sysop/chat_test.cpp - the sysop's chat (word wrap, rub-out, who ends
// it, colours by who typed, sysop keys inside it), keys taken from a file
// (Alt-I), with keys scripted one at a time and the screen model, and the
// sysop's shell (F5) from an attached console.
#include "sysop/chat.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "callerio/console.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "host/time_limits.h"
#include "platform/attach.h"
#include "platform/attach_client.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/screen.h"
#include "platform/wait.h"
#include "support/utilities.h"
#include "sysop/attach_console.h"
#include "sysop/node_list.h"
#include "sysop/sysop_keys.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/prompt_door.h"

namespace {

class Chat : public ::testing::Test {
   protected:
    void SetUp() override {
        reset_prompt_door();
        screen_reset();
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        home = here;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override {
        if (port_is_open()) close_port();
        line.reset();
        if (chdir(home.c_str()) != 0) ADD_FAILURE() << "chdir back";
        reset_prompt_door();
    }
    // The caller on a socket; script.caller_fd is the caller's end.
    void put_caller_on_the_line(KeyScript& script) {
        line.emplace();
        ASSERT_GE(line->door_fd, 0);
        script.caller_fd = line->caller_fd;
        line->caller_fd = -1;  // the script closes it
        door.local_connect = false;
        door.com_port = 0;
        open_port();
        ASSERT_TRUE(port_is_open());
    }
    // What the caller was shown between the chat's two log lines.
    static std::string chat_text(const std::string& shown) {
        const std::string start = "Sysop CHAT active at 10:00\r\n";
        size_t from = shown.find(start);
        size_t to = shown.rfind("\r\n", shown.find("Sysop CHAT ended at "));
        if (from == std::string::npos || to == std::string::npos) return "no chat in: " + shown;
        from += start.size();
        return to >= from ? shown.substr(from, to - from) : "";
    }
    ScratchDir dir;
    std::string home;
    std::optional<CallerLine> line;
};

// The sysop types alone; an ESC of the sysop ends every case.
TEST_F(Chat, WordWrapRubOutAndLineEnds) {
    struct Case {
        const char* name;
        std::string vexchat;  // the chat screen, when there is one
        std::string keys;
        std::string shown;
    };
    const std::string x66(66, 'x'), x67(67, 'x'), x78(78, 'x'), bar(70, '=');
    const Case cases[] = {
        {"a word begun at column 68 stays", "", x66 + " y", x66 + " y"},
        {"a word begun past column 68 wraps", "", x67 + " y", x67 + " \r\ny"},
        {"any key past column 78 wraps", "", x78 + "xx", x78 + "\r\nxx"},
        {"a blank past column 78 is a new line", "", x78 + " a", x78 + "\r\na"},
        {"BS at column 1 shows nothing, DEL rubs out", "", "\bab\x7f", "ab\b \b"},
        {"CR is a new line; LF and ^Z show nothing", "",
         "a\rb\n\x1a"
         "c",
         "a\r\nbc"},
        {"the first key is compared with ?", bar, "a", bar + "a"},
        {"the first key after a blank does wrap", bar, " a", bar + " \r\na"},
    };
    for (const auto& c : cases) {
        reset_prompt_door();
        screen_reset();
        unlink("VEXCHAT");
        if (!c.vexchat.empty()) write_file(dir.file("VEXCHAT"), c.vexchat);
        KeyScript script;
        script.keys(c.keys).key(27);
        ShownText shown;
        sysop_chat();
        EXPECT_EQ(chat_text(shown.text()), c.shown) << c.name;
        EXPECT_FALSE(script.ran_out()) << c.name;
        EXPECT_FALSE(chat_active) << c.name;
    }
}

// Caller white, sysop green, on the line and on the local screen; the
// caller's ESC is ignored, the sysop's ends the chat.
TEST_F(Chat, ColoursSayWhoTypedAndOnlyTheSysopsEscEnds) {
    KeyScript script;
    put_caller_on_the_line(script);
    door.ansi_graphics = true;
    script.caller("hi").caller("\x1b").keys("ok").caller("!").key(27);
    ShownText shown;
    sysop_chat();
    std::string out = shown.text();
    EXPECT_FALSE(script.ran_out());
    EXPECT_FALSE(door.logged_off);
    const std::string white = "\x1b[1;37m", green = "\x1b[1;32m";
    EXPECT_EQ(out, "\r\n\r\n" + white + "Sysop CHAT active at 10:00\r\n" + "hi" + green + "ok" +
                       white + "!" + green + "\r\n" + white +
                       "Sysop CHAT ended at 10:00\r\n\x1b[0m");
    EXPECT_EQ(screen_dump_rows(3, 5),
              "|Press (ESC) to exit chat mode.  Sysop CHAT active at 10:00|\n"
              "|hiok!|\n"
              "|Sysop CHAT ended at 10:00|\n");
    EXPECT_EQ(screen_dump_attrs(4), "0Fx2 0Ax2 0Fx1 07x75");
    // The sysop's reminder is on the local screen only.
    EXPECT_EQ(out.find("Press (ESC)"), std::string::npos);
}

// F10 with the display off switches it on, and the status line shows
// activity 7; a second F10 starts no second chat and its Enter is a new line;
// Up still adds five minutes; afterwards an Enter waits for the prompt.
TEST_F(Chat, SysopKeysInsideAChat) {
    door.caller_log_file = dir.file("CALLER");
    init_status_line();
    KeyScript script;
    int16_t left = minutes_left();
    script.keys("a").key(0, 0x44).key(0, 0x48).keys("b").key(27);
    ShownText shown;
    sysop_key_action(0x44);
    std::string out = shown.text();
    EXPECT_FALSE(script.ran_out());
    EXPECT_EQ(chat_text(out), "a\r\nb");
    EXPECT_EQ(count_of(out, "Sysop CHAT active"), 1);
    EXPECT_EQ(minutes_left(), left + 5);
    EXPECT_TRUE(flag_on(door.pcb_sys, pcbsys::display_flag));
    EXPECT_EQ(type_ahead, "\r");
    EXPECT_EQ(line_counter, 2000);
    // What the caller was shown is on the sysop's screen too.
    EXPECT_NE(screen_dump_rows(1, 23).find("|a|\n|b|"), std::string::npos) << screen_dump();
    EXPECT_EQ(screen_row_text(25).substr(65, 1), "7");
    std::string log = read_file(dir.file("CALLER"));
    EXPECT_NE(log.find("      Sysop CHAT active at 10:00"), std::string::npos) << log;
    EXPECT_NE(log.find("      Sysop CHAT ended at 10:00"), std::string::npos) << log;
}

// The caller hanging up gives 227: the chat ends and the call with it.
TEST_F(Chat, TheCallerGoneEndsIt) {
    KeyScript script;
    put_caller_on_the_line(script);
    script.caller("bye").hang_up();
    ShownText shown;
    sysop_chat();
    EXPECT_EQ(chat_text(shown.text()), "bye\r\nCarrier Lost ...\r\n");
    EXPECT_TRUE(door.logged_off);
    EXPECT_FALSE(chat_active);
}

// The caller hanging up at each wait the sysop's keys bring: every one
// returns, the call is over, and nothing is left open.
TEST_F(Chat, TheCallerHangingUpAtEverySysopPrompt) {
    std::string nodes;
    for (int i = 1; i <= 30; ++i)
        nodes += "A " + pad_right(std::to_string(i), 2).str() + std::string(49, ' ');
    write_file(dir.file("NODES"), nodes);
    const struct {
        const char* name;
        void (*run)();
    } cases[] = {
        {"in a chat", sysop_chat},
        {"at the input file's prompt", input_from_file},
        {"at the node list's More: prompt", show_node_status},
    };
    for (const auto& c : cases) {
        reset_prompt_door();
        door.dat.node_file = dir.file("NODES");
        KeyScript script;
        put_caller_on_the_line(script);
        script.caller("x").hang_up();
        door.caller_log_file = dir.file("CALLER");
        unlink(dir.file("CALLER").c_str());
        c.run();
        EXPECT_NE(read_file(dir.file("CALLER")).find("Carrier Lost ..."), std::string::npos)
            << c.name;
        EXPECT_TRUE(door.logged_off) << c.name;
        EXPECT_FALSE(chat_active) << c.name;
        EXPECT_FALSE(input_file_active) << c.name;
        close_port();
        line.reset();
    }
}

class InputFile : public Chat {};

// Alt-I asks for a file; its keys then come one by one, CR and LF included,
// none of them from the caller, and the file is closed at its end.
TEST_F(InputFile, KeysComeFromTheFileUntilItsEnd) {
    write_file(dir.file("keys.txt"), "A\r\n");
    KeyScript script;
    script.key(0, 0x17).keys("keys.txt\r");
    ShownText shown;
    EXPECT_EQ(wait_key(), key_sysop_done);
    EXPECT_TRUE(input_file_active);
    EXPECT_TRUE(cmdline.empty());
    std::string got;
    for (int i = 0; i < 3; ++i) {
        got += char(wait_key());
        EXPECT_FALSE(key_from_caller);
    }
    EXPECT_EQ(got, "A\r\n");
    script.keys("z");
    EXPECT_EQ(wait_key(), 'z');
    EXPECT_FALSE(input_file_active);
    EXPECT_EQ(shown.text(), "\r\n");  // the prompt itself vanishes and is never logged
}

TEST_F(InputFile, EmptyAnswerMissingFileAndASecondAltI) {
    struct Case {
        const char* name;
        bool file_open_before;
        std::string answer;
        bool open_after;
    };
    write_file(dir.file("keys.txt"), "QQ");
    const Case cases[] = {
        {"Enter alone changes nothing", false, "\r", false},
        {"a missing file is not opened", false, "nothere.txt\r", false},
        {"a file in use is closed at once, without a prompt", true, "", false},
        {"a file that is there is opened", false, "KEYS.TXT\r", true},
    };
    for (const auto& c : cases) {
        reset_prompt_door();
        if (c.file_open_before) feed_input_file(dir, "unread");
        KeyScript script;
        script.keys(c.answer);
        ShownText shown;
        input_from_file();
        EXPECT_EQ(input_file_active, c.open_after) << c.name;
        EXPECT_TRUE(cmdline.empty()) << c.name;
        EXPECT_FALSE(script.ran_out()) << c.name;
        EXPECT_EQ(shown.text(), c.file_open_before ? "" : "\r\n") << c.name;
    }
}

// ---- the sysop's shell ---------------------------------------------------------------

// The door headless, its console offered on a socket, and an attached sysop
// whose F5 comes through it.
class Shell : public Chat {
   protected:
    void SetUp() override {
        Chat::SetUp();
        setenv("VEXRUNDIR", (dir.path + "/run").c_str(), 1);
        offer_console_attach();
        ASSERT_FALSE(attach_path().empty());
        door.caller_log_file = dir.file("CALLER");
        door.program_name = "Corvstr";
        door.home_dir = dir.path;
        set_sys_text(door.pcb_sys, pcbsys::display_flag, 2, "-1");
    }
    void TearDown() override {
        attach_withdraw();
        if (sysop >= 0) close(sysop);
        unsetenv("VEXRUNDIR");
        clock_use_fake({2026, 3, 5, 10, 0, 0, 0});
        Chat::TearDown();
    }
    // A console attaches and watches; with_terminal: it tells its terminal.
    void attach(bool with_terminal) {
        sysop = attach_connect(attach_path());
        ASSERT_GE(sysop, 0);
        wait_for_events(0);
        std::string hello = attach_show_bytes();
        if (with_terminal) hello += attach_size_bytes(25, 80, "vt100");
        ASSERT_TRUE(attach_send(sysop, hello));
        for (int turn = 0; turn < 100 && attach_watchers() == 0; ++turn) wait_for_events(10);
        ASSERT_EQ(attach_watchers(), 1);
    }
    // F5 from the attached console, or from the keyboard; the door takes it
    // as wait_key does.
    void press_f5(bool from_console) {
        if (from_console) {
            ASSERT_TRUE(attach_send(sysop, attach_key_bytes(0, 0x3F)));
            for (int turn = 0; turn < 100 && !key_waiting(); ++turn) wait_for_events(10);
        } else {
            console_push_key(0, 0x3F);
        }
        ASSERT_EQ(read_key(), 0);
        handle_sysop_key();
    }
    // What the console has been sent, read into its view.
    AttachView console_view() {
        AttachView view;
        AttachReader reader;
        static ScreenModel seen;
        uint8_t buf[65536];
        ssize_t n;
        while ((n = recv(sysop, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            EXPECT_TRUE(attach_client_reads(reader, buf, size_t(n), view, seen));
        return view;
    }
    std::string script(const std::string& body) { return write_script(dir.file("shell.sh"), body); }
    int sysop = -1;
};

std::string digits_as_nines(std::string s) {
    for (char& c : s)
        if (c >= '0' && c <= '9') c = '9';
    return s;
}

// The caller sees the two lines and the Enter stuffed after them, whether
// the interpreter ran or could not be started at all; the door is back in
// its own directory, and the console had the shell's bytes between its
// start and its end.
TEST_F(Shell, LogLinesAndTheStuffedEnter) {
    const struct {
        const char* name;
        bool exists;
    } cases[] = {
        {"an interpreter that exits at once", true},
        {"one that cannot be started", false},
    };
    for (const auto& c : cases) {
        clock_use_system();
        door.comspec = c.exists ? script("echo shell ran\nexit 3\n") : dir.file("no-such-shell");
        unlink(door.caller_log_file.c_str());
        type_ahead.clear();
        line_counter = 1;
        attach(true);
        ASSERT_EQ(chdir("/"), 0);
        ShownText shown;
        press_f5(true);
        EXPECT_EQ(
            digits_as_nines(shown.text()),
            "\r\n\r\nSysop exited to DOS at 99:99\r\n\r\n\r\nSysop back from DOS at 99:99\r\n")
            << c.name;
        EXPECT_EQ(digits_as_nines(read_file(door.caller_log_file.str())),
                  "      Sysop exited to DOS at 99:99" + std::string(28, ' ') +
                      "\r\n      Sysop back from DOS at 99:99" + std::string(28, ' ') + "\r\n")
            << c.name;
        EXPECT_EQ(type_ahead, "\r") << c.name;
        EXPECT_EQ(line_counter, 2000) << c.name;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        EXPECT_EQ(std::string(here), dir.path) << c.name;
        EXPECT_EQ(digits_as_nines(screen_dump_rows(1, 3)),
                  "||\n||\n|Sysop back from DOS at 99:99|\n")
            << c.name;
        AttachView view = console_view();
        EXPECT_EQ(view.shell_output, c.exists ? "shell ran\r\n" : "") << c.name;
        EXPECT_EQ(view.shell_ended, c.exists) << c.name;
        close(sysop);
        sysop = -1;
        wait_for_events(0);
    }
}

// No terminal to give the shell: the sysop's screen says so, its cursor in
// the column where the caller's output left it, and for the caller nothing
// happens: nothing shown, nothing logged, no Enter.
TEST_F(Shell, NoTerminalChangesNothingForTheCaller) {
    const struct {
        const char* name;
        bool attached, with_terminal, from_console;
    } cases[] = {
        {"nobody attached", false, false, false},
        {"the console that pressed it told no terminal", true, false, true},
        {"the console with a terminal did not press it", true, true, false},
    };
    door.comspec = script("echo shell ran\n");
    for (const auto& c : cases) {
        screen_reset();
        if (c.attached) attach(c.with_terminal);
        console_out("\r\n\r\nEnter your Choice > ");
        int column = cursor_column();
        ShownText shown;
        press_f5(c.from_console);
        EXPECT_EQ(shown.text(), "") << c.name;
        EXPECT_FALSE(file_exists(door.caller_log_file.str())) << c.name;
        EXPECT_EQ(type_ahead, "") << c.name;
        EXPECT_EQ(line_counter, 1) << c.name;
        EXPECT_EQ(screen_dump_rows(3, 4),
                  "|Enter your Choice >|\n"
                  "|No terminal for the shell here: press F5 in corvstr --attach.|\n")
            << c.name;
        EXPECT_EQ(cursor_column(), column) << c.name;
        EXPECT_EQ(cursor_row(), 5) << c.name;
        if (c.attached) {
            EXPECT_EQ(console_view().shell_output, "") << c.name;
            close(sysop);
            sysop = -1;
            wait_for_events(0);
        }
    }
}

// The home directory gone by the time the shell ends: a run-time error,
// which ends the door as a fatal error.
TEST_F(Shell, NoHomeToGoBackToIsFatal) {
    ChildResult r = run_child([&] {
        set_runtime_error_reporter(report_runtime_fault);
        door.comspec = script("exit 0\n");
        door.home_dir = dir.file("gone");
        attach(true);
        press_f5(true);
        _exit(0);
    });
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_NE(r.stdout_text.find("Runtime error: 3 PC=0000:0000"), std::string::npos)
        << r.stdout_text;
    std::string log = read_file(door.caller_log_file.str());
    EXPECT_NE(log.find("Sysop exited to DOS at "), std::string::npos) << log;
    EXPECT_NE(log.find("Runtime error: 3 PC=0000:0000"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sysop back from DOS"), std::string::npos) << log;
}

}  // namespace
