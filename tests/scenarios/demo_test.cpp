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
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

// The demo script in a session of its own on a fresh 80 x 25 pty, with the
// door already built (CORVSTR) and its scratch BBS kept under `tmp`.
struct DemoRun {
    pid_t pid = -1;
    int terminal = -1;  // the pty master: the person at the terminal
    std::string got;
    size_t matched = 0;
    termios before{};

    explicit DemoRun(const std::string& tmp) {
        std::string slave_name;
        terminal = open_pty(slave_name);
        tcgetattr(terminal, &before);
        std::vector<std::string> env = {"CORVSTR=" + std::string(CORVSTR_PATH), "TMPDIR=" + tmp,
                                        "TERM=xterm-256color", "LANG=C.UTF-8"};
        for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* v = getenv(name)) env.push_back(std::string(name) + "=" + v);
        }
        std::string script = std::string(CORV_SOURCE_DIR) + "/scripts/demo";
        std::vector<std::string> args = {"bash", script, "--remote", "--keep"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            setsid();
            int slave = open(slave_name.c_str(), O_RDWR);
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            if (slave > 2) close(slave);
            execve("/bin/bash", argv.data(), envp.data());
            _exit(127);
        }
    }
    ~DemoRun() {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (terminal >= 0) close(terminal);
    }

    // Reads until the terminal has shown `text` after the last match.
    bool expect(const std::string& text, int deadline_ms = 20000) {
        auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
        for (;;) {
            size_t at = got.find(text, matched);
            if (at != std::string::npos) {
                matched = at + text.size();
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{terminal, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = read(terminal, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        ADD_FAILURE() << "the terminal never showed \"" << text << "\"; it showed:\n" << got;
        return false;
    }
    void type(const std::string& keys) {
        if (write(terminal, keys.data(), keys.size()) != ssize_t(keys.size())) ADD_FAILURE();
    }
    // The script's exit status, -1 when it has not ended within the deadline.
    int wait_exit(int deadline_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
        while (Clock::now() < end) {
            if (terminal >= 0) {
                pollfd p{terminal, POLLIN, 0};
                if (poll(&p, 1, 10) > 0) {
                    char buf[4096];
                    ssize_t n = read(terminal, buf, sizeof buf);
                    if (n > 0) got.append(buf, size_t(n));
                }
            } else {
                poll(nullptr, 0, 10);
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }
    bool raw_now() const {
        termios t;
        tcgetattr(terminal, &t);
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

std::string kept_caller_log(const std::string& tmp) {
    DIR* d = opendir(tmp.c_str());
    std::string log;
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (std::strncmp(e->d_name, "corvane-demo-", 13) == 0)
            log = read_file(tmp + "/" + e->d_name + "/PCB/CALLER");
    }
    if (d) closedir(d);
    return log;
}

TEST(RemoteDemo, QuittingGivesTheTerminalBackAsItWas) {
    ScratchDir tmp;
    DemoRun demo(tmp.path);
    ASSERT_TRUE(demo.expect("Press (Enter) to continue:"));
    // The title art reaches a UTF-8 terminal as its characters, homed.
    EXPECT_NE(demo.got.find("\x1b[2J\x1b[H"), std::string::npos);
    EXPECT_NE(demo.got.find("░▒▓█"), std::string::npos);
    EXPECT_NE(demo.got.find("╔═"), std::string::npos);
    EXPECT_TRUE(well_formed_utf8(demo.got));
    EXPECT_TRUE(demo.raw_now());
    demo.type("\r");
    ASSERT_TRUE(demo.expect("Do you need help?"));
    demo.type("N\r");
    ASSERT_TRUE(demo.expect("Enter the Department #"));
    demo.type("Q\r");
    ASSERT_TRUE(demo.expect("Closing the Door!"));
    EXPECT_EQ(demo.wait_exit(5000), 0) << demo.got;
    EXPECT_NE(demo.got.find("The store ended with exit code 0."), std::string::npos);
    termios after;
    tcgetattr(demo.terminal, &after);
    EXPECT_EQ(after.c_lflag, demo.before.c_lflag);
    EXPECT_EQ(after.c_iflag, demo.before.c_iflag);
    EXPECT_EQ(after.c_oflag, demo.before.c_oflag);
}

TEST(RemoteDemo, ClosingTheTerminalIsAHangUp) {
    ScratchDir tmp;
    DemoRun demo(tmp.path);
    ASSERT_TRUE(demo.expect("Press (Enter) to continue:"));
    demo.type("\r");
    ASSERT_TRUE(demo.expect("Do you need help?"));
    pid_t session = demo.pid;
    close(demo.terminal);
    demo.terminal = -1;
    EXPECT_GE(demo.wait_exit(20000), 0);
    EXPECT_NE(kept_caller_log(tmp.path).find("Carrier Lost ..."), std::string::npos);
    EXPECT_EQ(left_in_session(session), std::vector<int>{});
}

}  // namespace
