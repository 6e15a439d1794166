// tests/scenarios/robustness_test.cpp - the whole door ended from outside:
// the caller hangs up at every prompt the store has, on a socket, on
// standard I/O through a cooked pty, and with a PCBOARD.SYS as Synchronet
// writes it; SIGTERM and SIGHUP in local and remote mode; a standard output
// whose reader went away; start-up faults told to the caller (a read-only
// USERS file among them; the files' other troubles are in
// file_robustness_test.cpp). Every run ends with exit 0 (99 for the faults)
// well within the 5 seconds after which a BBS follows its SIGHUP with
// SIGTERM, with the host files written as a lost carrier writes them and the
// BBS's descriptors as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/door_process.h"
#include "tests/support/file_trouble.h"
#include "tests/support/fixtures.h"
#include "tests/support/store_calls.h"

namespace {

using Clock = std::chrono::steady_clock;

// After the caller has gone (or the signal came): the carrier watch's
// second look two seconds later, then the logoff work and the write-back.
constexpr int exit_deadline_ms = 4500;

const std::string synchronet_tail("\x01\x00\x02\x00SBBS-EXTRA\x00\x03", 16);

enum class Way { socket, stdio, synchronet };
enum class Prompt {
    ansi_question,
    title,
    help,
    department_menu,
    department_screen,
    product_menu,
    more_page,
    half_typed_line,
    xoff_long_display,
};

const char* way_name(Way w) {
    switch (w) {
        case Way::socket:
            return "socket";
        case Way::stdio:
            return "stdio";
        case Way::synchronet:
            return "synchronet";
    }
    return "?";
}

const char* prompt_name(Prompt p) {
    switch (p) {
        case Prompt::ansi_question:
            return "ansi_question";
        case Prompt::title:
            return "title";
        case Prompt::help:
            return "help";
        case Prompt::department_menu:
            return "department_menu";
        case Prompt::department_screen:
            return "department_screen";
        case Prompt::product_menu:
            return "product_menu";
        case Prompt::more_page:
            return "more_page";
        case Prompt::half_typed_line:
            return "half_typed_line";
        case Prompt::xoff_long_display:
            return "xoff_long_display";
    }
    return "?";
}

// A two-department store whose caller logged on just now; department 1 has
// descriptions longer than a page and a long price list.
struct StoreBbs {
    BbsFixture bbs;
    std::string sys_before;
    StoreBbs(bool ansi, bool synchronet, const std::string& first_line) {
        bbs.config.first_line = first_line;
        bbs.config.departments = {{"Books", bbs.dir.path + "/DEPT1"},
                                  {"Music", bbs.dir.path + "/DEPT2"}};
        bbs.users[0].option_bits = 0xFF;
        bbs.sys.graphics_mode = ansi ? 'Y' : 'N';
        if (synchronet) {
            bbs.sys.connect_speed = "Telne";
            bbs.sys.port_speed = "38400";
        }
        log_caller_on_now(bbs.sys, 120);
        bbs.write();
        write_store_screens(bbs, 2);
        std::string descriptions, prices;
        for (int i = 1; i <= 60; ++i)
            descriptions += "DESCRIPTION LINE " + std::to_string(i) + "\r\n";
        for (int i = 1; i <= 4000; ++i)
            prices += "PRICE LINE " + std::to_string(i) + std::string(60, '.') + "\r\n";
        write_file(bbs.department_dir(1) + "/describ.lst", descriptions);
        write_file(bbs.department_dir(1) + "/prices.lst", prices);
        if (synchronet) write_file(bbs.pcboard_sys, read_file(bbs.pcboard_sys) + synchronet_tail);
        sys_before = read_file(bbs.pcboard_sys);
    }

    int carrier_lost_lines() const {
        std::string log = read_file(bbs.caller_log);
        int n = 0;
        for (size_t at = 0; (at = log.find("Carrier Lost ...", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    // The user record as the logoff writes it: the logon time as last on.
    void expect_user_record_written() const {
        EXPECT_EQ(user_field(bbs, 93, 5), sys_before.substr(56, 5));
    }
};

// Walks the store to the prompt, the caller's keys going out as typed.
void go_to(DoorProcess& d, Prompt p) {
    if (p == Prompt::ansi_question) {
        ASSERT_TRUE(d.expect("Do you want ANSI graphics?"));
        return;
    }
    ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
    if (p == Prompt::title) return;
    d.type("\r");
    ASSERT_TRUE(d.expect("Do you need help?"));
    if (p == Prompt::help) return;
    d.type("\r");
    ASSERT_TRUE(d.expect("Enter the Department #"));
    if (p == Prompt::department_menu) return;
    d.type("1\r");
    ASSERT_TRUE(d.expect("DEPT SCREEN 1"));
    ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
    if (p == Prompt::department_screen) return;
    d.type("\r");
    ASSERT_TRUE(d.expect("Enter your Choice > "));
    if (p == Prompt::product_menu) return;
    switch (p) {
        case Prompt::more_page:
            d.type("1\r");
            ASSERT_TRUE(d.expect("More:"));
            break;
        case Prompt::half_typed_line:
            d.type("2");
            ASSERT_TRUE(d.expect("2"));
            break;
        case Prompt::xoff_long_display:
            d.type("2\r");
            ASSERT_TRUE(d.expect("PRICE LINE 1."));
            d.type("\x13");  // XOFF, and no XON ever; nothing more is read
            break;
        default:
            break;
    }
}

// With `locked`, another process holds the caller log and the USERS file
// when the caller hangs up: the logoff's lines and record are left out, and
// the end comes as soon.
struct HangUp : ::testing::TestWithParam<std::tuple<Way, Prompt, bool>> {};

TEST_P(HangUp, EndsAsALostCarrier) {
    auto [way, prompt, locked] = GetParam();
    bool xoff = prompt == Prompt::xoff_long_display;
    StoreBbs s(prompt != Prompt::ansi_question, way == Way::synchronet,
               way == Way::socket || xoff ? "I" : "NONE");
    DoorProcess d;
    int slave = -1, flags_before = -1;
    if (way == Way::socket) {
        ASSERT_TRUE(d.start_on_socket(s.bbs));
    } else {
        d.caller = open_cooked_pty(slave);
        flags_before = fcntl(slave, F_GETFL);
        d.start(s.bbs, slave, -1, "stdio");
    }
    go_to(d, prompt);
    if (HasFatalFailure()) return;
    if (xoff) {
        // The door holds its output, and the caller's end fills up unread.
        for (int i = 0; i < 50; ++i) d.pump(10);
    }
    std::string users_before = read_file(s.bbs.users_file);
    std::unique_ptr<LockHeld> log_held, users_held;
    if (locked) {
        log_held = std::make_unique<LockHeld>(s.bbs.caller_log);
        users_held = std::make_unique<LockHeld>(s.bbs.users_file);
        ASSERT_TRUE(log_held->held && users_held->held);
    }
    auto hung_up = Clock::now();
    d.hang_up();
    int code = d.wait_exit(exit_deadline_ms);
    long ms =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hung_up).count());
    RecordProperty("exit_ms", int(ms));
    std::printf("hang-up at %s on %s%s: exit %d after %ld ms, peak %ld KiB\n", prompt_name(prompt),
                way_name(way), locked ? ", locks held" : "", code, ms, d.peak_rss_kib);
    EXPECT_EQ(code, 0);
    expect_logged_off_drop_file(s.bbs, s.sys_before);
    if (locked) {
        EXPECT_EQ(read_file(s.bbs.users_file), users_before);
        EXPECT_EQ(read_file(s.bbs.caller_log), "");
    } else {
        s.expect_user_record_written();
        EXPECT_EQ(s.carrier_lost_lines(), 1) << read_file(s.bbs.caller_log);
    }
    if (slave >= 0) {
        // The BBS reads its descriptor next: blocking, as it gave it.
        EXPECT_EQ(fcntl(slave, F_GETFL), flags_before);
        close(slave);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryPrompt, HangUp,
    ::testing::Combine(::testing::Values(Way::socket, Way::stdio, Way::synchronet),
                       ::testing::Values(Prompt::ansi_question, Prompt::title, Prompt::help,
                                         Prompt::department_menu, Prompt::department_screen,
                                         Prompt::product_menu, Prompt::more_page,
                                         Prompt::half_typed_line, Prompt::xoff_long_display),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(way_name(std::get<0>(info.param))) + "_" +
               prompt_name(std::get<1>(info.param)) + (std::get<2>(info.param) ? "_locked" : "");
    });

// SIGTERM from a BBS that shuts down, SIGHUP from a terminal or connection
// gone: in a remote call a lost carrier; in local mode the end of the
// sysop's session, with the user record written.
struct Signalled : ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(Signalled, EndsTheCallCleanly) {
    auto [local, sig] = GetParam();
    StoreBbs s(true, false, "NONE");
    if (local) {
        Caller c = start_door(s.bbs);
        ASSERT_TRUE(c.expect("Press (Enter) to continue:"));
        c.type("\r");
        ASSERT_TRUE(c.expect("Do you need help?"));
        c.send_signal(sig);
        EXPECT_EQ(c.wait_exit(exit_deadline_ms), 0);
        // Only the user record is written in local mode (with the single-key
        // option cleared by the store).
        EXPECT_EQ(uint8_t(user_field(s.bbs, 392, 1)[0]), 0xFB);
        EXPECT_EQ(read_file(s.bbs.pcboard_sys), s.sys_before);
        EXPECT_EQ(s.carrier_lost_lines(), 0);
        return;
    }
    DoorProcess d;
    ASSERT_TRUE(d.start_on_socket(s.bbs));
    go_to(d, Prompt::help);
    if (HasFatalFailure()) return;
    kill(d.pid, sig);
    EXPECT_EQ(d.wait_exit(exit_deadline_ms), 0);
    expect_logged_off_drop_file(s.bbs, s.sys_before);
    s.expect_user_record_written();
    EXPECT_EQ(s.carrier_lost_lines(), 1);
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, Signalled,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(SIGTERM, SIGHUP)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "local_" : "remote_") +
                                    (std::get<1>(info.param) == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

// The door's standard output on a pipe whose reader went away (a logger that
// died): the caller on the socket goes on and quits normally.
TEST(Robustness, BrokenStandardOutputIsNotAHangUp) {
    StoreBbs s(true, false, "I");
    DoorProcess d;
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    close(out[0]);
    ASSERT_TRUE(d.start_on_socket(s.bbs, "fd:", out[1]));
    close(out[1]);
    go_to(d, Prompt::product_menu);
    // 2 NS is non-stop: the whole list without page prompts.
    ASSERT_TRUE(play(d, {{"", "2 NS\r"},
                         {"PRICE LINE 4000", "\r"},
                         {"Enter your Choice > ", "Q\r"},
                         {"Enter the Department #", "Q\r"},
                         {"Closing the Door! ", ""}}));
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_FALSE(file_exists(s.bbs.caller_log)) << read_file(s.bbs.caller_log);
    EXPECT_EQ(read_file(s.bbs.pcboard_sys).substr(9, 20), s.sys_before.substr(9, 20));
}

// A remote start that fails before its line is open: the caller is told,
// and the caller log gets the error without a made-up carrier loss. The
// sysop's key ends the 15-second pause.
TEST(Robustness, StartUpFaultsReachTheCaller) {
    struct Case {
        const char* what;
        void (*spoil)(BbsFixture&);
        const char* message;
    };
    const Case cases[] = {
        {"USERS shorter than the record",
         [](BbsFixture& b) { write_file(b.users_file, read_file(b.users_file).substr(0, 300)); },
         "Error: Error reading USER record"},
        {"record 0",
         [](BbsFixture& b) {
             b.sys.user_record_number = 0;
             write_file(b.pcboard_sys, pcboard_sys_image(b.sys));
         },
         "Error: Error reading USER record"},
        {"no configuration file", [](BbsFixture& b) { std::remove(b.config_file.c_str()); },
         "Error: Can't open: "},
        // Named as what it is, not as a file that is missing.
        {"USERS read-only", nullptr, "Error: File is read-only: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBbs s(true, false, "NONE");
        std::unique_ptr<ReadOnlyFile> read_only;
        if (c.spoil) {
            c.spoil(s.bbs);
        } else {
            read_only = std::make_unique<ReadOnlyFile>(s.bbs.users_file);
            ASSERT_TRUE(read_only->done);
        }
        Caller door = start_remote_door(s.bbs);
        ASSERT_TRUE(door.expect_sent(c.message));
        ASSERT_TRUE(door.expect_sent("Fatal Error!  Returning to system..."));
        ASSERT_TRUE(door.expect("(15 second delay)"));
        door.type_local("\r");
        EXPECT_EQ(door.wait_exit(exit_deadline_ms), 99);
        std::string log = read_file(s.bbs.caller_log);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(log.find("Carrier Lost"), std::string::npos) << log;
    }
}

}  // namespace
