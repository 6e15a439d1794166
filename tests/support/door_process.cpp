// tests/support/door_process.cpp - a door process on descriptors the test
// hands it, read from the caller's end with deadlines, never by sleeping.
#include "tests/support/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/store_calls.h"

using Clock = std::chrono::steady_clock;

// A child that was started and not yet reaped is killed and waited for, so that neither a running
// door nor a zombie outlives the object. Once `ended` is set the status has been collected, and
// the system may have given the same pid to another process.
DoorProcess::~DoorProcess() {
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (caller >= 0) close(caller);
}

void DoorProcess::start(const DoorLaunch& launch) {
    std::vector<std::string> args = {launch.program.empty() ? CORVSTR_PATH : launch.program};
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env = launch.env;
    // An entry in launch.env wins over the test's own variable: with "TMPDIR=/x" given, "TMPDIR="
    // is found at position 0 and nothing is added. A variable the test does not have stays unset
    // instead of becoming empty.
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR", "VEXRUNDIR"}) {
        std::string set = std::string(name) + "=";
        bool given = std::any_of(launch.env.begin(), launch.env.end(),
                                 [&](const std::string& e) { return e.rfind(set, 0) == 0; });
        if (const char* v = getenv(name); v && !given) env.push_back(set + v);
    }
    // These arrays point into the strings of args and env, which must not change from here on.
    // They are built before the fork, so the child has nothing left to allocate.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ended = false;
    status = 0;
    pid = fork();
    if (pid == 0) {
        // Only a session leader without a terminal can take one with TIOCSCTTY, so this comes
        // first.
        setsid();
        int fd = launch.stdio_fd;
        int out = launch.stdout_fd >= 0 ? launch.stdout_fd : fd;
        if (isatty(fd)) ioctl(fd, TIOCSCTTY, 0);
        // The copies made by dup2 do not inherit close-on-exec, so 0 to 2 stay open in the door
        // even when the originals close.
        dup2(fd, 0);
        dup2(out, 1);
        dup2(launch.stderr_fd >= 0 ? launch.stderr_fd : out, 2);
        // A copy of the caller's end left in the door would keep the line open after hang_up().
        if (caller >= 0) close(caller);
        for (int kept : launch.kept_fds) fcntl(kept, F_SETFD, 0);
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(251);
        execve(argv[0], argv.data(), envp.data());
        // _exit keeps the child from running the test program's exit handlers and flushing its
        // buffers twice. wait_exit() shows 251 for a failed chdir and 252 for a failed exec.
        _exit(252);
    }
}

void DoorProcess::start(const BbsFixture& bbs, int stdio_fd, int kept_fd,
                        const std::string& vexcom1, const std::vector<std::string>& more_env,
                        int stdout_fd, const std::vector<std::string>& extra_args) {
    std::vector<std::string> args = bbs.command_line(extra_args);
    // The program name goes, because the other start() puts its own in front.
    args.erase(args.begin());
    DoorLaunch launch{args, bbs.work_dir, {"VEXCOM1=" + vexcom1, "TERM=xterm"}, stdio_fd, {}};
    launch.env.insert(launch.env.end(), more_env.begin(), more_env.end());
    if (kept_fd >= 0) launch.kept_fds.push_back(kept_fd);
    launch.stdout_fd = stdout_fd;
    start(launch);
}

bool DoorProcess::start_on_socket(const BbsFixture& bbs, const std::string& kind, int stdout_fd) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Set before start(), whose child closes its copy of this descriptor.
    caller = sv[1];
    start(bbs, devnull, sv[0], kind + std::to_string(sv[0]), {}, stdout_fd);
    // With this copy closed the door alone holds its end, so its exit reaches the caller as end of
    // file.
    close(sv[0]);
    close(devnull);
    return true;
}

void DoorProcess::pump(int ms) {
    if (caller < 0) return;
    pollfd p{caller, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    ssize_t n = read(caller, buf, sizeof buf);
    // `matched` stays where it is, so a later expect() still finds text that was read here.
    if (n > 0) got.append(buf, size_t(n));
}

bool DoorProcess::expect(const std::string& text, int deadline_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    for (;;) {
        // All text not yet matched is searched again after each read, so a prompt split over two
        // reads is found. Received text is also searched before the deadline is looked at.
        size_t at = got.find(text, matched);
        if (at != std::string::npos) {
            matched = at + text.size();
            return true;
        }
        int left = ms_left(end);
        if (left <= 0 || caller < 0) break;
        pollfd p{caller, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char buf[4096];
        ssize_t n = read(caller, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    ADD_FAILURE() << "the caller never got \"" << text << "\"; got:\n" << got.substr(matched);
    return false;
}

void DoorProcess::type(const std::string& keys) {
    if (write(caller, keys.data(), keys.size()) != ssize_t(keys.size())) ADD_FAILURE() << "type";
}

void DoorProcess::hang_up() {
    if (caller >= 0) close(caller);
    caller = -1;
}

bool DoorProcess::running() {
    if (pid <= 0 || ended) return false;
    // Taken before waitpid, since a reaped process has no /proc entry left to read.
    peak_rss_kib = std::max(peak_rss_kib, vm_hwm_kib(pid));
    if (waitpid(pid, &status, WNOHANG) != pid) return true;
    ended = true;
    return false;
}

int DoorProcess::wait_exit(int deadline_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    while (Clock::now() < end) {
        if (caller >= 0) {
            // Keep reading so that the door is never held by a full line.
            pump(20);
        } else {
            // poll ignores a negative descriptor, so this is just a 20 ms pause between looks at
            // the door.
            pollfd none{-1, 0, 0};
            poll(&none, 1, 20);
        }
        if (!running()) {
            if (!WIFEXITED(status)) {
                ADD_FAILURE() << "the door ended by signal " << WTERMSIG(status);
                return -1;
            }
            return WEXITSTATUS(status);
        }
    }
    ADD_FAILURE() << "the door did not end";
    return -1;
}

int open_pty(std::string& slave_path) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return -1;
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        return -1;
    }
    slave_path = ptsname(master);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    return master;
}

int open_cooked_pty(int& slave) {
    std::string slave_path;
    int master = open_pty(slave_path);
    // O_NOCTTY keeps the slave from becoming the test's own controlling terminal.
    slave = master >= 0 ? open(slave_path.c_str(), O_RDWR | O_NOCTTY) : -1;
    return master;
}

void browse_to_prices_and_quit(DoorProcess& d, const std::string& enter) {
    ASSERT_TRUE(play(d, {{"Press (Enter) to continue:", enter},
                         {"Do you need help?", enter},
                         {"DEPT SCREEN 1", enter},
                         {"Enter your Choice > ", "2" + enter},
                         {"PRICES 1", enter},
                         {"Enter your Choice > ", "Q" + enter},
                         {"Closing the Door! ", ""}}));
}
