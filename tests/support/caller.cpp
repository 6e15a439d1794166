// tests/support/caller.cpp - the whole-program caller driver: the door on a
// pty (setsid, controlling terminal, 80 x 25), the caller's line on another
// pty for a remote start, a reader thread that keeps both masters drained,
// inotify waits on the screen dump, pidfd waits on the exit.
#include "tests/support/caller.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"

// Everything one started program needs, shared by the test's thread and the reader thread. The
// reader appends to raw and line_bytes under lock and signals more; line_matched is used under the
// same lock. line and stop are atomic because both threads touch them without the lock. pid,
// exited and exit_status belong to the test's side alone, and master is set before the reader
// starts.
struct CallerState {
    ScratchDir dir;  // holds the screen dump
    std::string dump_path;
    pid_t pid = -1;
    int master = -1;            // the door's terminal
    std::atomic<int> line{-1};  // the caller's side of the line, remote starts only
    int hung_up_line = -1;      // its number after a hang-up, held on /dev/null
    int exit_status = -1;
    bool exited = false;
    long peak_rss_kib = 0;
    std::thread reader;
    std::atomic<bool> stop{false};
    mutable std::mutex lock;
    std::condition_variable more;
    std::string raw;          // from the terminal
    std::string line_bytes;   // from the line
    size_t line_matched = 0;  // expect_sent has looked up to here

    // The order matters: the child is killed and reaped first, then the reader is stopped and
    // joined, and only then are the descriptors closed, so the reader never polls a number that is
    // already closed. A child that running() has reaped is skipped, since its pid may by then
    // belong to another process.
    ~CallerState() {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        stop = true;
        if (reader.joinable()) reader.join();
        if (master >= 0) close(master);
        if (line >= 0) close(line);
        if (hung_up_line >= 0) close(hung_up_line);
    }
};

// The steady clock keeps deadlines right when the wall clock is changed.
static int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Body of the reader thread. Draining without pause keeps the door from blocking on a full
// terminal or line buffer while the test does something else. A descriptor of -1 is ignored by
// poll, so headless and local starts need no case of their own.
static void read_masters(CallerState* s) {
    char buf[4096];
    while (!s->stop) {
        pollfd p[2] = {{s->master, POLLIN, 0}, {s->line.load(), POLLIN, 0}};
        // The 50 ms limit bounds how long a set stop flag, or a line changed by hang_up, goes
        // unnoticed.
        if (poll(p, 2, 50) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> g(s->lock);
                (i == 0 ? s->raw : s->line_bytes).append(buf, size_t(n));
                s->more.notify_all();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // EIO while no one holds the slave open: look again later.
                pollfd idle{-1, 0, 0};
                // A poll on no descriptor is a plain 20 ms sleep. A hung-up master makes the main
                // poll return at once, so without the pause this loop would spin.
                poll(&idle, 0, 20);
            }
        }
    }
}

Caller start_door(const DoorRun& run) {
    return start_program(CORVSTR_PATH, run);
}

// Opens the terminal and the line, builds the arguments and environment, forks, and starts the
// reader in the parent. Strings and pointer arrays are finished before the fork, so the child only
// makes system calls before execve; another thread of the test may hold the allocator's lock at
// the moment of the fork.
Caller start_program(const std::string& program, const DoorRun& run) {
    auto s = std::make_unique<CallerState>();
    s->dump_path = s->dir.file("screen.txt");
    std::string slave, line_slave;
    if (!run.headless) s->master = open_pty(slave);
    int door_socket = -1;  // the door's end of a socket line
    if (run.remote && run.socket_line) {
        int ends[2];
        // Both ends are close-on-exec; the child lifts the flag from the door's end alone.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            door_socket = ends[0];
            s->line = ends[1];
            line_slave = "fd:" + std::to_string(door_socket);
        }
    } else if (run.remote) {
        s->line = open_pty(line_slave);
        // The caller's end is raw: bytes pass as they are, nothing echoed.
        int held = open(line_slave.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        if (held >= 0 && tcgetattr(held, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(held, TCSANOW, &t);
        }
        if (held >= 0) close(held);
    }
    // The Caller returned here has pid -1 and no reader, so running() gives false and the
    // destructor has nothing to kill or join.
    if ((!run.headless && s->master < 0) || (run.remote && s->line < 0)) {
        ADD_FAILURE() << "no pty";
        return Caller(std::move(s));
    }

    std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8",
                                    "VEXSCREENDUMP=" + s->dump_path};
    if (run.remote) env.push_back("VEXCOM1=" + line_slave);
    if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR", "VEXRUNDIR"}) {
        // The "=" belongs to the prefix, so an entry such as TMPDIRX=... does not count as TMPDIR.
        // A value in run.env replaces the inherited one instead of standing beside it.
        std::string set = std::string(name) + "=";
        bool given = std::any_of(run.env.begin(), run.env.end(),
                                 [&](const std::string& e) { return e.rfind(set, 0) == 0; });
        if (const char* v = getenv(name); v && !given) env.push_back(set + v);
    }
    env.insert(env.end(), run.env.begin(), run.env.end());
    std::vector<std::string> args = {program};
    args.insert(args.end(), run.args.begin(), run.args.end());
    // These pointers lead into the strings of args and env, so neither vector may change from here
    // until execve.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, which TIOCSCTTY below requires before it can
        // take the pty.
        setsid();
        int fd = run.headless ? open("/dev/null", O_RDWR) : open(slave.c_str(), O_RDWR);
        // Exit codes 250, 251 and 252 mark a failed open, chdir and execve; a test sees them as
        // the result of wait_exit.
        if (fd < 0) _exit(250);
        if (!run.headless) ioctl(fd, TIOCSCTTY, 0);
        // The number in VEXCOM1=fd:N must still be open after execve. The flag is per descriptor,
        // so the parent's copy keeps it.
        if (door_socket >= 0) fcntl(door_socket, F_SETFD, 0);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        if (fd > 2) close(fd);
        // If the child kept copies of the caller's ends, closing them in the test would not hang
        // up the terminal or the line.
        if (s->master >= 0) close(s->master);
        if (s->line >= 0) close(s->line);
        if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(251);
        execve(argv[0], argv.data(), envp.data());
        _exit(252);
    }
    // With the parent's copy gone, the door holds the only one, and its exit closes the line for
    // the caller's end.
    if (door_socket >= 0) close(door_socket);
    s->pid = pid;
    // The thread keeps a bare pointer to the state. Moving the unique_ptr into a Caller, or
    // between Callers, leaves the object itself where it is.
    s->reader = std::thread(read_masters, s.get());
    return Caller(std::move(s));
}

Caller start_door(const BbsFixture& bbs, const std::vector<std::string>& extra,
                  const std::vector<std::string>& env) {
    std::vector<std::string> args = bbs.command_line(extra);
    // command_line puts a program name first; start_program supplies its own, so this one has to
    // go.
    args.erase(args.begin());
    return start_door(DoorRun{args, bbs.work_dir, env, false});
}

Caller start_remote_door(const BbsFixture& bbs, const std::vector<std::string>& extra,
                         const std::vector<std::string>& env) {
    std::vector<std::string> args = bbs.command_line(extra);
    args.erase(args.begin());
    return start_door(DoorRun{args, bbs.work_dir, env, true});
}

Caller::Caller(std::unique_ptr<CallerState> state) : s_(std::move(state)) {}
pid_t Caller::pid() const {
    return s_->pid;
}
// The moves and the destructor are defined here because unique_ptr needs the complete CallerState
// to delete it. Assigning over a Caller destroys its old state, which kills a door still running
// there.
Caller::Caller(Caller&&) noexcept = default;
Caller& Caller::operator=(Caller&&) noexcept = default;
Caller::~Caller() = default;

std::string Caller::screen() const {
    return read_file(s_->dump_path);
}

std::string Caller::output() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->raw;
}

std::string Caller::sent() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->line_bytes;
}

// Reaps the child at most once and keeps its raw wait status for wait_exit. The memory peak is
// sampled before waitpid, while the process entry still exists.
bool Caller::running() {
    if (s_->exited || s_->pid <= 0) return false;
    // The door's own peak, looked at on every call.
    s_->peak_rss_kib = std::max(s_->peak_rss_kib, vm_hwm_kib(s_->pid));
    int status = 0;
    if (waitpid(s_->pid, &status, WNOHANG) == s_->pid) {
        s_->exited = true;
        s_->exit_status = status;
        return false;
    }
    return true;
}

long Caller::peak_rss_kib() {
    running();
    return s_->peak_rss_kib;
}

// Waits until the dump shows (or no longer shows) the text: every change of
// the dump's directory wakes the wait; the door ending ends it too.
static bool wait_for_screen(Caller& c, CallerState& s, const std::string& text, bool present,
                            int timeout_ms) {
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The directory is watched, not the dump, which may not exist yet. The watch is in place
    // before the first look, so a change made between look and poll still wakes the poll.
    inotify_add_watch(watch, s.dir.path.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY);
    // The door rewrites the dump in place: only a whole one (it ends with
    // the cursor line) counts.
    auto shows = [&] {
        std::string dump = c.screen();
        // A missing or half-written dump gives false for expect_gone too, so an empty file never
        // passes as the text having left.
        if (dump.find("cursor ") == std::string::npos) return false;
        return (dump.find(text) != std::string::npos) == present;
    };
    int64_t deadline = now_ms() + timeout_ms;
    bool found = false;
    for (;;) {
        found = shows();
        if (found) break;
        int64_t left = deadline - now_ms();
        if (left <= 0) break;
        bool alive = c.running();
        pollfd p{watch, POLLIN, 0};
        // The wait is cut to 200 ms because a door's exit need not touch the directory: with 10000
        // ms left it wakes after 200, with 120 left after 120.
        poll(&p, 1, int(alive ? std::min<int64_t>(left, 200) : 0));
        char drain[4096];
        while (read(watch, drain, sizeof drain) > 0) {
        }
        // alive was read before the poll, so a door found ended has written its last dump, and one
        // more look settles the result.
        if (!alive) {
            found = shows();
            break;
        }
    }
    close(watch);
    return found;
}

bool Caller::expect(const std::string& text, int timeout_ms) {
    if (wait_for_screen(*this, *s_, text, true, timeout_ms)) return true;
    ADD_FAILURE() << "the screen never showed \"" << text << "\"; it shows:\n" << screen();
    return false;
}

bool Caller::expect_gone(const std::string& text, int timeout_ms) {
    if (wait_for_screen(*this, *s_, text, false, timeout_ms)) return true;
    ADD_FAILURE() << "the screen still shows \"" << text << "\":\n" << screen();
    return false;
}

// Matches are consumed in order: with "ABCABC" received, two calls for "ABC" succeed, moving
// line_matched to 3 and then 6, and a third waits for new bytes. A failed call leaves line_matched
// alone.
bool Caller::expect_sent(const std::string& text, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> g(s_->lock);
    for (;;) {
        size_t at = s_->line_bytes.find(text, s_->line_matched);
        if (at != std::string::npos) {
            s_->line_matched = at + text.size();
            return true;
        }
        if (s_->more.wait_until(g, deadline) == std::cv_status::timeout) {
            // Bytes may arrive just as the wait times out, so the text is looked for once more.
            at = s_->line_bytes.find(text, s_->line_matched);
            if (at != std::string::npos) {
                s_->line_matched = at + text.size();
                return true;
            }
            ADD_FAILURE() << "the caller never got \"" << text << "\"; after the last match came:\n"
                          << s_->line_bytes.substr(s_->line_matched);
            return false;
        }
    }
}

static void write_keys(int fd, const std::string& keys) {
    size_t done = 0;
    while (done < keys.size()) {
        ssize_t n = write(fd, keys.data() + done, keys.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (errno != EINTR && errno != EAGAIN) {
            ADD_FAILURE() << "could not type to the door";
            return;
        }
    }
}

// After hang_up line is -1, so keys go to the door's terminal, as with type_local.
void Caller::type(const std::string& keys) {
    write_keys(s_->line >= 0 ? s_->line.load() : s_->master, keys);
}

// Gives false, without a test failure, when the door stops taking keys; those already written stay
// written. deadline_ms bounds each wait for room.
bool Caller::type_within(const std::string& keys, int deadline_ms) {
    int fd = s_->line >= 0 ? s_->line.load() : s_->master;
    size_t done = 0;
    while (done < keys.size()) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, deadline_ms) <= 0 || !(p.revents & POLLOUT)) return false;
        int flags = fcntl(fd, F_GETFL);
        // POLLOUT promises room for some bytes, not for all that remain, and a blocking write
        // could stall on the rest. The old flags return after each write.
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        ssize_t n = write(fd, keys.data() + done, keys.size() - done);
        fcntl(fd, F_SETFL, flags);
        if (n > 0) {
            done += size_t(n);
        } else if (errno != EINTR && errno != EAGAIN) {
            return false;
        }
    }
    return true;
}

void Caller::type_local(const std::string& keys) {
    write_keys(s_->master, keys);
}

// The line's end goes, but its number stays taken (by /dev/null) until the
// end: the reader may still be polling that number, and must not read from
// whatever the test opens next in its place.
void Caller::hang_up() {
    std::lock_guard<std::mutex> g(s_->lock);
    // The exchange takes the line from the reader's next round and makes a second hang_up do
    // nothing.
    int fd = s_->line.exchange(-1);
    if (fd < 0) return;
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // dup2 closes the line and puts /dev/null at its number in one step, so the number is never
    // free in between.
    if (null < 0 || dup2(null, fd) < 0) {
        close(fd);
    } else {
        s_->hung_up_line = fd;
    }
    if (null >= 0) close(null);
}

void Caller::send_signal(int sig) {
    if (s_->pid > 0 && !s_->exited) kill(s_->pid, sig);
}

// The pidfd turns readable when the door exits, but running() does the reaping. On a timeout the
// door is left running for the destructor to kill.
int Caller::wait_exit(int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    int pidfd = int(syscall(SYS_pidfd_open, s_->pid, 0));
    while (running()) {
        int64_t left = deadline - now_ms();
        if (left <= 0) {
            ADD_FAILURE() << "the door did not end; its screen:\n" << screen();
            if (pidfd >= 0) close(pidfd);
            return -1;
        }
        // Without a pidfd the wait looks again every 50 ms.
        pollfd p{pidfd, POLLIN, 0};
        poll(&p, pidfd >= 0 ? 1 : 0, int(pidfd >= 0 ? left : std::min<int64_t>(left, 50)));
    }
    if (pidfd >= 0) close(pidfd);
    if (!WIFEXITED(s_->exit_status)) {
        ADD_FAILURE() << "the door ended by signal " << WTERMSIG(s_->exit_status);
        return -1;
    }
    return WEXITSTATUS(s_->exit_status);
}

// In "|ab|\n|cd|\n" row 2 starts at 5, after the newline at 4, and gives "cd". A row past the end
// gives an empty string, and a line without both marks comes back whole.
std::string screen_row(const std::string& dump, int row) {
    size_t start = 0;
    for (int r = 1; r < row; ++r) {
        start = dump.find('\n', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    size_t end = dump.find('\n', start);
    std::string line = dump.substr(start, end == std::string::npos ? end : end - start);
    if (line.size() >= 2 && line.front() == '|' && line.back() == '|')
        line = line.substr(1, line.size() - 2);
    return line;
}
