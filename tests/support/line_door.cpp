// tests/support/line_door.cpp - the door on a pty, socket, telnet socket or
// cooked standard-I/O pty; the caller's end read with deadlines; receivers
// run on the caller's end directly, or behind a telnet client's framing that
// the test does itself (IAC doubled out, commands taken out in).
#include "tests/support/line_door.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void write_all(int fd, const char* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = send(fd, bytes + done, count - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes + done, count - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return;
        done += size_t(n);
    }
}

// A telnet client's side of the framing: what the door sends, without the
// commands; what the receiver sends, with 0xFF doubled.
struct ClientFraming {
    enum { data, command, option, sub, sub_command } state = data;
    std::string decode(const char* in, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) {
            uint8_t c = uint8_t(in[i]);
            switch (state) {
                case data:
                    if (c == 0xFF)
                        state = command;
                    else
                        out.push_back(char(c));
                    break;
                case command:
                    if (c == 0xFF) {
                        out.push_back(char(c));
                        state = data;
                    } else if (c >= 251) {
                        state = option;
                    } else {
                        state = c == 250 ? sub : data;
                    }
                    break;
                case option:
                    state = data;
                    break;
                case sub:
                    if (c == 0xFF) state = sub_command;
                    break;
                case sub_command:
                    state = c == 240 ? data : sub;
                    break;
            }
        }
        return out;
    }
    static std::string encode(const char* in, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) {
            out.push_back(in[i]);
            if (uint8_t(in[i]) == 0xFF) out.push_back(in[i]);
        }
        return out;
    }
};

// What the client answers to the door's greeting: binary both ways, the
// door's echo, no go-ahead.
const char client_agrees[] = "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00\xff\xfb\x03";

int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

pid_t spawn_on(const std::vector<std::string>& argv, const std::string& dir, int io_fd) {
    std::vector<std::string> args = argv;
    std::vector<char*> ptrs;
    for (auto& a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, io_fd, 0);
    posix_spawn_file_actions_adddup2(&fa, io_fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = -1;
    if (posix_spawnp(&pid, ptrs[0], &fa, nullptr, ptrs.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

const char* wire_name(Wire wire) {
    switch (wire) {
        case Wire::pty:
            return "pty";
        case Wire::socket:
            return "socket";
        case Wire::telnet:
            return "telnet";
        case Wire::stdio:
            return "stdio";
        case Wire::local:
            return "local";
    }
    return "?";
}

LineDoor::LineDoor(const BbsFixture& bbs, Wire wire, const std::vector<std::string>& env)
    : wire_(wire) {
    int io_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    int err_fd =
        open(dir_.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    DoorLaunch launch;
    launch.args = bbs.command_line();
    launch.args.erase(launch.args.begin());
    launch.cwd = bbs.work_dir;
    launch.env = {"TERM=xterm", "LANG=C.UTF-8", "VEXSCREENDUMP=" + dir_.file("screen.txt")};
    std::string device;
    int& caller = door_.caller;
    if (wire == Wire::pty || wire == Wire::stdio || wire == Wire::local) {
        caller = open_pty(device);
        if (wire != Wire::pty) {
            // Cooked, as a BBS package gives it; standard error on it too.
            close(io_fd);
            io_fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            close(err_fd);
            err_fd = -1;
            device = wire == Wire::stdio ? "stdio" : "";
        }
    } else {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        caller = sv[1];
        launch.kept_fds.push_back(sv[0]);
        device = (wire == Wire::telnet ? "telnet:" : "fd:") + std::to_string(sv[0]);
    }
    if (wire == Wire::local) launch.args.push_back("LOCAL");
    if (!device.empty()) launch.env.push_back("VEXCOM1=" + device);
    launch.env.insert(launch.env.end(), env.begin(), env.end());
    launch.stdio_fd = io_fd;
    launch.stderr_fd = err_fd;
    door_.start(launch);
    for (int kept : launch.kept_fds) close(kept);
    if (err_fd >= 0) close(err_fd);
    close(io_fd);
    if (wire == Wire::telnet) write_all(caller, client_agrees, sizeof client_agrees - 1);
}

std::string LineDoor::screen() const {
    return read_file(dir_.file("screen.txt"));
}

std::string LineDoor::door_stderr() const {
    return read_file(dir_.file("stderr.txt"));
}

bool LineDoor::expect(const std::string& text, int deadline_ms) {
    return door_.expect(text, deadline_ms);
}

bool LineDoor::expect_screen(const std::string& text, int deadline_ms) {
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, dir_.path.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    bool found = false;
    while (!(found = screen().find(text) != std::string::npos) && ms_left(end) > 0) {
        // The caller's end is drained meanwhile, so the door is never held.
        pollfd p[2] = {{watch, POLLIN, 0}, {door_.caller, POLLIN, 0}};
        poll(p, 2, ms_left(end) < 200 ? ms_left(end) : 200);
        char drain[4096];
        while (read(watch, drain, sizeof drain) > 0) {
        }
        if (p[1].revents & POLLIN) door_.pump(0);
    }
    close(watch);
    if (!found)
        ADD_FAILURE() << "the screen never showed \"" << text << "\"; it shows:\n" << screen();
    return found;
}

void LineDoor::type(const std::string& keys) {
    door_.type(keys);
}

void LineDoor::hang_up() {
    door_.hang_up();
}

int LineDoor::wait_exit(int deadline_ms) {
    return door_.wait_exit(deadline_ms);
}

// The receiver runs on a socket: the caller's own on a socket line; else
// one whose bytes the test copies to and from the caller's end, through the
// client's framing on a telnet line. (lrzsz's receivers on a pty of their
// own lose a last acknowledgement now and then; on the caller's pty master
// they flush away what the door sent.)
int LineDoor::receive(const std::vector<std::string>& argv, const std::string& dir,
                      int deadline_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    int near = -1, far = -1;  // the relay's end, the receiver's end
    if (wire_ != Wire::socket) {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        near = sv[0];
        far = sv[1];
    }
    pid_t pid = spawn_on(argv, dir, far >= 0 ? far : door_.caller);
    if (pid < 0) {
        ADD_FAILURE() << "could not start " << argv[0];
        if (near >= 0) close(near);
        if (far >= 0) close(far);
        return -1;
    }
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    ClientFraming framing;
    bool telnet = wire_ == Wire::telnet;
    int status = 0;
    bool ended = false;
    while (ms_left(end) > 0) {
        pollfd p[3] = {
            {pidfd, POLLIN, 0}, {near, POLLIN, 0}, {near >= 0 ? door_.caller : -1, POLLIN, 0}};
        poll(p, 3, ms_left(end) < 100 ? ms_left(end) : 100);
        // The receiver is looked at before the door's end, so that nothing the
        // door sends after the transfer is read for a receiver that is gone.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            p[1].revents = POLLIN;  // what it wrote last
        }
        char buf[65536];
        if (p[1].revents & POLLIN) {
            if (ended) fcntl(near, F_SETFL, O_NONBLOCK);
            ssize_t n = read(near, buf, sizeof buf);
            if (n > 0) {
                std::string out =
                    telnet ? ClientFraming::encode(buf, size_t(n)) : std::string(buf, size_t(n));
                write_all(door_.caller, out.data(), out.size());
            }
        }
        if (ended) break;
        if (p[2].revents & POLLIN) {
            ssize_t n = read(door_.caller, buf, sizeof buf);
            if (n > 0) {
                std::string in =
                    telnet ? framing.decode(buf, size_t(n)) : std::string(buf, size_t(n));
                write_all(near, in.data(), in.size());
            }
        }
    }
    if (!ended) {
        ADD_FAILURE() << argv[0] << " did not end in time";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (pidfd >= 0) close(pidfd);
    if (near >= 0) close(near);
    if (far >= 0) close(far);
    return ended ? exit_code_of(status) : -1;
}
