// tests/scenarios/demo_test.cpp - ./scripts/demo --remote on a terminal of
// its own (a pty): the art in UTF-8, the terminal given back as it was when
// the caller quits, and closing the terminal ending the door with a lost
// carrier, nothing of the demo left running.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/store_calls.h"

namespace {

using Clock = std::chrono::steady_clock;

// The demo script in a session of its own on a fresh 80 x 25 pty, with the
// door already built (CORVSTR) and its scratch BBS kept under `tmp`.
struct DemoRun {
    DoorProcess door;  // caller: the pty master, the person at the terminal
    termios before{};

    explicit DemoRun(const std::string& tmp, const std::vector<std::string>& options = {}) {
        std::string slave_name;
        door.caller = open_pty(slave_name);
        tcgetattr(door.caller, &before);
        DoorLaunch launch;
        launch.program = "/bin/bash";
        launch.args = {std::string(CORV_SOURCE_DIR) + "/scripts/demo", "--remote", "--keep"};
        launch.args.insert(launch.args.end(), options.begin(), options.end());
        launch.env = {"CORVSTR=" + std::string(CORVSTR_PATH),
                      "CORVANE_ORDERS=" + std::string(CORVANE_ORDERS_PATH), "TMPDIR=" + tmp,
                      "TERM=xterm-256color", "LANG=C.UTF-8"};
        if (const char* home = getenv("HOME")) launch.env.push_back(std::string("HOME=") + home);
        // Only the script's session holds the terminal, so that closing the
        // master hangs it up.
        launch.stdio_fd = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        door.start(launch);
        close(launch.stdio_fd);
    }
    ~DemoRun() {
        // The whole session goes: the script, the door and what they started.
        if (door.pid > 0 && !door.ended) {
            kill(-door.pid, SIGKILL);
            waitpid(door.pid, nullptr, 0);
            door.ended = true;
        }
    }

    // Reads until the terminal has shown `text` after the last match.
    bool expect(const std::string& text, int deadline_ms = 20000) {
        return door.expect(text, deadline_ms);
    }
    // The script's exit status (128 + the signal that ended it), -1 when it
    // has not ended within the deadline.
    int wait_exit(int deadline_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
        while (Clock::now() < end) {
            if (door.caller >= 0) {
                door.pump(10);
            } else {
                poll(nullptr, 0, 10);
            }
            if (!door.running() && door.ended) {
                drain_until_closed(end);
                return WIFEXITED(door.status) ? WEXITSTATUS(door.status)
                                              : 128 + WTERMSIG(door.status);
            }
        }
        return -1;
    }
    // What the script wrote just before it ended may still be on its way
    // through the pty: read until no one holds the terminal (EIO) or the
    // deadline.
    void drain_until_closed(Clock::time_point end) {
        char buf[4096];
        while (door.caller >= 0 && Clock::now() < end) {
            pollfd p{door.caller, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = read(door.caller, buf, sizeof buf);
            if (n <= 0) return;
            door.got.append(buf, size_t(n));
        }
    }
    bool raw_now() const {
        termios t;
        tcgetattr(door.caller, &t);
        return (t.c_lflag & (ICANON | ECHO)) == 0;
    }
};

// Processes still in the demo's session (its script was the leader).
std::vector<int> left_in_session(pid_t session) {
    std::vector<int> left;
    DIR* proc = opendir("/proc");
    if (!proc) return left;
    while (dirent* e = readdir(proc)) {
        int pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string stat = read_file("/proc/" + std::string(e->d_name) + "/stat");
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        // After the name: state, parent, process group, session.
        int ppid = 0, pgrp = 0, sid = 0;
        char state = 0;
        if (sscanf(stat.c_str() + close_paren + 1, " %c %d %d %d", &state, &ppid, &pgrp, &sid) ==
                4 &&
            sid == session && state != 'Z')
            left.push_back(pid);
    }
    closedir(proc);
    return left;
}

// Every byte above 127 is part of a whole UTF-8 character.
bool well_formed_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        uint8_t c = uint8_t(text[i]);
        size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((uint8_t(text[i + k]) >> 6) != 2) return false;
        }
        i += length;
    }
    return true;
}

// The kept scratch copy of the demo BBS under tmp.
std::string kept_demo(const std::string& tmp) {
    DIR* d = opendir(tmp.c_str());
    std::string kept;
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (std::strncmp(e->d_name, "corvane-demo-", 13) == 0) kept = tmp + "/" + e->d_name;
    }
    if (d) closedir(d);
    return kept;
}

std::string kept_caller_log(const std::string& tmp) {
    return read_file(kept_demo(tmp) + "/PCB/CALLER");
}

TEST(RemoteDemo, QuittingGivesTheTerminalBackAsItWas) {
    ScratchDir tmp;
    DemoRun demo(tmp.path);
    ASSERT_TRUE(demo.expect("Press (Enter) to continue:"));
    // The title art reaches a UTF-8 terminal as its characters, homed.
    EXPECT_NE(demo.door.got.find("\x1b[2J\x1b[H"), std::string::npos);
    EXPECT_NE(demo.door.got.find("░▒▓█"), std::string::npos);
    EXPECT_NE(demo.door.got.find("╔═"), std::string::npos);
    EXPECT_TRUE(well_formed_utf8(demo.door.got));
    EXPECT_TRUE(demo.raw_now());
    ASSERT_TRUE(play(demo.door,
                     {{"", "\r"},
                      {"Do you need help?", "N\r"},
                      {"Enter the Department #", "Q\r"},
                      {"Closing the Door!", ""}},
                     20000));
    EXPECT_EQ(demo.wait_exit(5000), 0) << demo.door.got;
    EXPECT_NE(demo.door.got.find("The store ended with exit code 0."), std::string::npos);
    termios after;
    tcgetattr(demo.door.caller, &after);
    EXPECT_EQ(after.c_lflag, demo.before.c_lflag);
    EXPECT_EQ(after.c_iflag, demo.before.c_iflag);
    EXPECT_EQ(after.c_oflag, demo.before.c_oflag);
}

TEST(RemoteDemo, ClosingTheTerminalIsAHangUp) {
    ScratchDir tmp;
    DemoRun demo(tmp.path);
    ASSERT_TRUE(demo.expect("Press (Enter) to continue:"));
    demo.door.type("\r");
    ASSERT_TRUE(demo.expect("Do you need help?"));
    pid_t session = demo.door.pid;
    demo.door.hang_up();
    EXPECT_GE(demo.wait_exit(20000), 0);
    EXPECT_NE(kept_caller_log(tmp.path).find("Carrier Lost ..."), std::string::npos);
    EXPECT_EQ(left_in_session(session), std::vector<int>{});
}

// --orders: the key is made first, the order placed is sealed to it, and
// the desk lists it and shows it whole afterwards.
TEST(RemoteDemo, TheOrderRoundSealsTheOrderAndTheDeskShowsIt) {
    ScratchDir tmp;
    DemoRun demo(tmp.path, {"--orders"});
    CardHolder holder;
    Script questions = card_questions(holder);
    for (Step& step : questions) {
        // The demo takes three cards, named in its own order.
        if (step.wait.rfind("What card are you using", 0) == 0)
            step.wait = "What card are you using";
    }
    ASSERT_TRUE(play(demo.door,
                     Script{{"Press (Enter) to continue:", "\r"},
                            {"Do you need help?", "N\r"},
                            {"Enter the Department #", "1\r"},
                            {"Press (Enter) to continue:", "\r"},
                            {"Enter your Choice > ", ""}} +
                         questions + Script{{"Would you like to place an order? ", "Y\r"}} +
                         order_line("REFRACTOR", "1", "199.00") + finish_order() + leave_store() +
                         Script{{"Closing the Door!", ""}},
                     20000))
        << demo.door.got;
    EXPECT_EQ(demo.wait_exit(10000), 0) << demo.door.got;
    const std::string& shown = demo.door.got;
    size_t desk = shown.find("The sysop's order desk");
    ASSERT_NE(desk, std::string::npos) << shown;
    std::string after = shown.substr(desk);
    EXPECT_NE(after.find("JANE Q HOLDER"), std::string::npos) << after;
    EXPECT_NE(after.find("4111-11**-****-1111"), std::string::npos) << after;
    EXPECT_NE(after.find("sealed"), std::string::npos) << after;
    // show: the whole record, the number the sysop charges.
    EXPECT_NE(after.find("4111-1111-1111-1111"), std::string::npos) << after;
    EXPECT_NE(after.find("Product =  REFRACTOR  Quantity =  1  Price =  199.00"), std::string::npos)
        << after;
    std::string orders = read_file(kept_demo(tmp.path) + "/STORE/DEPT1/ccorder.dat");
    EXPECT_EQ(orders.rfind("CORVANE-SEALED-ORDER ", 0), 0u) << orders;
    EXPECT_EQ(orders.find("4111"), std::string::npos);
    EXPECT_EQ(orders.find("JANE"), std::string::npos);
}

}  // namespace
