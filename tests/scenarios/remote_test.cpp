// tests/scenarios/remote_test.cpp - the whole door with the caller on each
// kind of line: standard I/O through the cooked pty a BBS package gives, a
// telnet socket, a pty named in VEXCOM1; browsing and quitting, and the
// caller hanging up at a prompt (exit 0, host files written back).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

// A one-department store whose caller logged on just now.
struct RemoteBbs {
    BbsFixture bbs;
    RemoteBbs() {
        bbs.config.bbs_name = "Harbour Light BBS";
        bbs.config.departments = {{"Books", bbs.dir.path + "/DEPT1"}};
        bbs.users[0].option_bits = 0xFF;
        log_caller_on_now(bbs.sys, 120);
        bbs.write();
        write_store_screens(bbs, 1);
        // An old time stamp, so that writing the drop file back shows.
        utimbuf old{631152000, 631152000};
        utime(bbs.pcboard_sys.c_str(), &old);
    }
    bool drop_file_written() const {
        struct stat st;
        return stat(bbs.pcboard_sys.c_str(), &st) == 0 && st.st_mtime != 631152000;
    }
    bool carrier_lost_logged() const {
        return read_file(bbs.caller_log).find("Carrier Lost ...") != std::string::npos;
    }
    operator const BbsFixture&() const { return bbs; }  // for DoorProcess::start
};

TEST(RemoteScenario, CallerOnStandardIoThroughACookedPty) {
    RemoteBbs r;
    DoorProcess d;
    int slave = -1;
    d.caller = open_cooked_pty(slave);
    d.start(r, slave, -1, "stdio");
    close(slave);
    browse_to_prices_and_quit(d, "\r");
    EXPECT_EQ(d.wait_exit(), 0);
    // The door made the pty raw: no CR added before its LFs, no echo of the
    // caller's keys by the tty, and no local terminal drawn on the line.
    EXPECT_EQ(d.got.find("\r\r\n"), std::string::npos);
    EXPECT_EQ(d.got.find("> 22"), std::string::npos);
    EXPECT_EQ(d.got.find("\x1b[?1049h"), std::string::npos);
    EXPECT_TRUE(r.drop_file_written());
}

TEST(RemoteScenario, CallerOnStandardIoHangsUpAtAPrompt) {
    RemoteBbs r;
    DoorProcess d;
    int slave = -1;
    d.caller = open_cooked_pty(slave);
    d.start(r, slave, -1, "stdio");
    close(slave);
    ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
    d.type("\r");
    ASSERT_TRUE(d.expect("Do you need help?"));
    d.hang_up();
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_TRUE(r.drop_file_written());
    EXPECT_TRUE(r.carrier_lost_logged());
}

TEST(RemoteScenario, TelnetCallerBrowsesAndQuits) {
    RemoteBbs r;
    DoorProcess d;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    d.caller = sv[1];
    d.start(r, devnull, sv[0], "telnet:" + std::to_string(sv[0]));
    close(sv[0]);
    close(devnull);
    // The door asks for binary mode, echo and no go-ahead first; the client
    // agrees and asks for an option of its own, and Enter comes as CR NUL.
    ASSERT_TRUE(d.expect("\xff\xfb\x01\xff\xfb\x03\xff\xfb"));
    d.type(std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfc\x00\xff\xfb\x1f", 12));
    browse_to_prices_and_quit(d, std::string("\r\0", 2));
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_NE(d.got.find("\xff\xfe\x1f"), std::string::npos);  // the client's option refused
    EXPECT_TRUE(r.drop_file_written());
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
    EXPECT_TRUE(r.drop_file_written());
    EXPECT_TRUE(r.carrier_lost_logged());
}

}  // namespace
