// tests/scenarios/remote_test.cpp - the whole door with the caller on each
// kind of line: standard I/O through the cooked pty a BBS package gives, a
// telnet socket, a pty named in VEXCOM1; browsing and quitting, and the
// caller hanging up at a prompt (exit 0, host files written back); the
// caller's terminal profile: a telnet client in a UTF-8 terminal, and the
// cp437 bytes against the door's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/store_calls.h"
#include "tests/support/tmux_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// A store (one department unless asked) whose caller logged on just now.
struct RemoteBbs {
    BbsFixture bbs;
    explicit RemoteBbs(int departments = 1) {
        bbs.config.bbs_name = "Harbour Light BBS";
        add_departments(bbs, departments, "Shelf ");
        bbs.config.departments[0].name = "Books";
        bbs.users[0].option_bits = 0xFF;
        log_caller_on_now(bbs.sys, 120);
        bbs.write();
        write_store_screens(bbs, departments);
        age_drop_file(bbs);
    }
    bool carrier_lost_logged() const {
        return read_file(bbs.caller_log).find("Carrier Lost ...") != std::string::npos;
    }
};

TEST(RemoteScenario, CallerOnStandardIoThroughACookedPty) {
    RemoteBbs r;
    DoorProcess d;
    int slave = -1;
    d.caller = open_cooked_pty(slave);
    d.start(r.bbs, slave, -1, "stdio");
    close(slave);
    browse_to_prices_and_quit(d, "\r");
    EXPECT_EQ(d.wait_exit(), 0);
    // The door made the pty raw: no CR added before its LFs, no echo of the
    // caller's keys by the tty, and no local terminal drawn on the line.
    EXPECT_EQ(d.got.find("\r\r\n"), std::string::npos);
    EXPECT_EQ(d.got.find("> 22"), std::string::npos);
    EXPECT_EQ(d.got.find("\x1b[?1049h"), std::string::npos);
    EXPECT_TRUE(drop_file_written_back(r.bbs));
}

TEST(RemoteScenario, CallerOnStandardIoHangsUpAtAPrompt) {
    RemoteBbs r;
    DoorProcess d;
    int slave = -1;
    d.caller = open_cooked_pty(slave);
    d.start(r.bbs, slave, -1, "stdio");
    close(slave);
    ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
    d.type("\r");
    ASSERT_TRUE(d.expect("Do you need help?"));
    d.hang_up();
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_TRUE(drop_file_written_back(r.bbs));
    EXPECT_TRUE(r.carrier_lost_logged());
}

TEST(RemoteScenario, TelnetCallerBrowsesAndQuits) {
    RemoteBbs r;
    DoorProcess d;
    ASSERT_TRUE(d.start_on_socket(r.bbs, "telnet:"));
    // The door asks for binary mode, echo and no go-ahead first; the client
    // agrees and asks for an option of its own, and Enter comes as CR NUL.
    ASSERT_TRUE(d.expect("\xff\xfb\x01\xff\xfb\x03\xff\xfb"));
    d.type(std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfc\x00\xff\xfb\x1f", 12));
    browse_to_prices_and_quit(d, std::string("\r\0", 2));
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_NE(d.got.find("\xff\xfe\x1f"), std::string::npos);  // the client's option refused
    EXPECT_TRUE(drop_file_written_back(r.bbs));
}

// The caller on a pty named in VEXCOM1 (the door's own terminal is another).
TEST(RemoteScenario, CallerOnAPtyHangsUpAtAPrompt) {
    RemoteBbs r;
    Caller c = start_remote_door(r.bbs);
    ASSERT_TRUE(c.expect_sent("Press (Enter) to continue:"));
    c.type("\r");
    ASSERT_TRUE(c.expect_sent("Do you need help?"));
    c.hang_up();
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_TRUE(drop_file_written_back(r.bbs));
    EXPECT_TRUE(r.carrier_lost_logged());
}

// A caller with a telnet client in a UTF-8 terminal, on a socket that the BBS
// accepted and handed over, and no setting: the door asks for the terminal
// type and then sends the art as Unicode and homes every clear screen, so the
// caller sees each screen where the sysop's screen has it, the department
// menu's frame included.
TEST(RemoteScenario, TelnetClientInAUtf8TerminalSeesTheScreensInPlace) {
    if (!have_tmux() || std::system("command -v telnet >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux or telnet is not installed";
    RemoteBbs r(3);
    write_file(r.bbs.work_dir + "/corvstr.scr", "\x05 TITLE \xb0\xb1\xb2 ART \xc9\xcd\xbb\r\n");
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
    TmuxScreen t(80, 25, "TERM=xterm-256color LC_ALL=C.UTF-8",
                 "telnet 127.0.0.1 " + std::to_string(ntohs(addr.sin_port)));
    ASSERT_TRUE(t.started);
    pollfd incoming{listener, POLLIN, 0};
    ASSERT_EQ(poll(&incoming, 1, 10000), 1) << t.capture(false);
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(connection, 0);
    const std::string dump = r.bbs.dir.path + "/screen.dump";
    DoorProcess d;
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    d.start(r.bbs, devnull, connection, "telnet:" + std::to_string(connection),
            {"VEXSCREENDUMP=" + dump});
    close(connection);
    close(devnull);

    // Rows 1 to 23 of the caller's screen against the sysop's (whose last
    // two rows are the status line), once both show `text`.
    auto same_screens = [&](const std::string& text) {
        auto end = Clock::now() + std::chrono::seconds(10);
        std::string caller, sysop;
        while (Clock::now() < end) {
            caller = t.capture(false);
            sysop = read_file(dump);
            bool same = caller.find(text) != std::string::npos;
            for (int row = 1; same && row <= 23; ++row) {
                same = TmuxScreen::row(caller, row) == as_unicode(screen_row(sysop, row));
            }
            if (same) return true;
            poll(nullptr, 0, 20);
        }
        ADD_FAILURE() << "the caller sees:\n" << caller << "\nthe sysop sees:\n" << sysop;
        return false;
    };
    ASSERT_TRUE(same_screens("Press (Enter) to continue:"));
    EXPECT_EQ(TmuxScreen::row(t.capture(false), 1), "♣ TITLE ░▒▓ ART ╔═╗");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Do you need help?")) << t.last;
    t.keys("N Enter");
    ASSERT_TRUE(same_screens("or [Q]uit"));
    EXPECT_EQ(TmuxScreen::row(t.capture(false), 8).substr(0, 9), "░░░");
    EXPECT_NE(TmuxScreen::row(t.capture(false), 8).find("1  Books"), std::string::npos);
    t.keys("Q Enter");
    EXPECT_EQ(d.wait_exit(), 0);
}

// The whole call in cp437 with VEXCLEARHOME=off and with the default: the
// door's bytes as they are (the art raw, each clear bare), and the default
// differs only by ESC[H after each clear.
TEST(RemoteScenario, Cp437SendsTheDoorsOwnBytes) {
    std::string sent[2];
    for (int home = 0; home < 2; ++home) {
        RemoteBbs r(3);
        write_file(r.bbs.work_dir + "/corvstr.scr", "\x05 TITLE \xb0\xff\r\n");
        Caller c = start_remote_door(
            r.bbs, {},
            home ? std::vector<std::string>{} : std::vector<std::string>{"VEXCLEARHOME=off"});
        ASSERT_TRUE(play(c, {{"Press (Enter) to continue:", "\r"},
                             {"Do you need help?", "\r"},
                             {"Enter the Department #", "Q\r"},
                             {"Returning you back to  \x1b[1;37mHarbour Light BBS\r\n", ""}}));
        EXPECT_EQ(c.wait_exit(), 0);
        // The minutes in the menu prompt may have moved on between the calls.
        static const std::regex minutes("[0-9]+ used, (\x1b\\[[0-9;]*m)?[0-9]+ left");
        sent[home] = std::regex_replace(c.sent(), minutes, "minutes");
    }
    const std::string& bare = sent[0];
    EXPECT_NE(bare.find("\x1b[2J\x1b[0m\x05 TITLE \xb0\xff\r\n"), std::string::npos) << bare;
    EXPECT_EQ(bare.find("\x1b[H"), std::string::npos);
    std::string homed = bare;
    int clears = 0;
    for (size_t at = homed.find("\x1b[2J"); at != std::string::npos;
         at = homed.find("\x1b[2J", at + 1)) {
        homed.insert(at + 4, "\x1b[H");
        ++clears;
    }
    EXPECT_GE(clears, 3);
    EXPECT_EQ(sent[1], homed);
}

}  // namespace
