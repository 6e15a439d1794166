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
#include <sys/ioctl.h>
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

int ms_left(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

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
    int kept_fd = -1;
    std::string device;
    if (wire == Wire::pty || wire == Wire::stdio || wire == Wire::local) {
        caller_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(caller_);
        unlockpt(caller_);
        device = ptsname(caller_);
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ioctl(caller_, TIOCSWINSZ, &ws);
        if (wire == Wire::stdio || wire == Wire::local) {
            // Cooked, as a BBS package gives it; standard error on it too.
            close(io_fd);
            io_fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            close(err_fd);
            err_fd = io_fd;
            device = wire == Wire::stdio ? "stdio" : "";
        }
    } else {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        caller_ = sv[1];
        kept_fd = sv[0];
        device = (wire == Wire::telnet ? "telnet:" : "fd:") + std::to_string(sv[0]);
    }
    std::vector<std::string> args = bbs.command_line();
    args[0] = CORVSTR_PATH;
    if (wire == Wire::local) args.push_back("LOCAL");
    std::vector<std::string> envs = {"TERM=xterm", "LANG=C.UTF-8",
                                     "VEXSCREENDUMP=" + dir_.file("screen.txt")};
    if (!device.empty()) envs.push_back("VEXCOM1=" + device);
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"}) {
        if (const char* v = getenv(name)) envs.push_back(std::string(name) + "=" + v);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string cwd = bbs.work_dir;
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        if (wire == Wire::stdio || wire == Wire::local) ioctl(io_fd, TIOCSCTTY, 0);
        dup2(io_fd, 0);
        dup2(io_fd, 1);
        dup2(err_fd, 2);
        if (kept_fd >= 0) fcntl(kept_fd, F_SETFD, 0);
        if (chdir(cwd.c_str()) != 0) _exit(251);
        execve(argv[0], argv.data(), envp.data());
        _exit(252);
    }
    if (kept_fd >= 0) close(kept_fd);
    if (err_fd != io_fd) close(err_fd);
    close(io_fd);
    if (wire == Wire::telnet) write_all(caller_, client_agrees, sizeof client_agrees - 1);
}

LineDoor::~LineDoor() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (caller_ >= 0) close(caller_);
}

std::string LineDoor::screen() const {
    return read_file(dir_.file("screen.txt"));
}

std::string LineDoor::door_stderr() const {
    return read_file(dir_.file("stderr.txt"));
}

void LineDoor::read_for(int wait_ms) {
    pollfd p{caller_, POLLIN, 0};
    if (caller_ < 0 || poll(&p, 1, wait_ms) <= 0) return;
    char buf[65536];
    ssize_t n = read(caller_, buf, sizeof buf);
    if (n > 0) got_.append(buf, size_t(n));
    if (n == 0 || (n < 0 && errno == EIO)) {
        pollfd idle{-1, 0, 0};
        poll(&idle, 0, wait_ms < 20 ? wait_ms : 20);  // a pty nobody holds: look again later
    }
}

bool LineDoor::expect(const std::string& text, int deadline_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    for (;;) {
        size_t at = got_.find(text, matched_);
        if (at != std::string::npos) {
            matched_ = at + text.size();
            return true;
        }
        if (ms_left(end) <= 0) break;
        read_for(ms_left(end));
    }
    ADD_FAILURE() << "the caller never got \"" << text << "\"; after the last match came:\n"
                  << got_.substr(matched_);
    return false;
}

bool LineDoor::expect_screen(const std::string& text, int deadline_ms) {
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, dir_.path.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    bool found = false;
    while (!(found = screen().find(text) != std::string::npos) && ms_left(end) > 0) {
        // The caller's end is drained meanwhile, so the door is never held.
        pollfd p[2] = {{watch, POLLIN, 0}, {caller_, POLLIN, 0}};
        poll(p, 2, ms_left(end) < 200 ? ms_left(end) : 200);
        char drain[4096];
        while (read(watch, drain, sizeof drain) > 0) {
        }
        if (p[1].revents & POLLIN) read_for(0);
    }
    close(watch);
    if (!found)
        ADD_FAILURE() << "the screen never showed \"" << text << "\"; it shows:\n" << screen();
    return found;
}

void LineDoor::type(const std::string& keys) {
    write_all(caller_, keys.data(), keys.size());
}

void LineDoor::hang_up() {
    if (caller_ >= 0) close(caller_);
    caller_ = -1;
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
    pid_t pid = spawn_on(argv, dir, far >= 0 ? far : caller_);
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
            {pidfd, POLLIN, 0}, {near, POLLIN, 0}, {near >= 0 ? caller_ : -1, POLLIN, 0}};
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
                write_all(caller_, out.data(), out.size());
            }
        }
        if (ended) break;
        if (p[2].revents & POLLIN) {
            ssize_t n = read(caller_, buf, sizeof buf);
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

int LineDoor::wait_exit(int deadline_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    while (ms_left(end) > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return exit_code_of(status);
        }
        // Keep reading, so the door is never held by a full line.
        if (caller_ >= 0) {
            read_for(20);
        } else {
            pollfd none{-1, 0, 0};
            poll(&none, 1, 20);
        }
    }
    ADD_FAILURE() << "the door did not end; its screen:\n" << screen();
    return -1;
}
