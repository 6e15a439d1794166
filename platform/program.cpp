// platform/program.cpp - run_program: the program file through the path
// rules, posix_spawn with the hand-over's descriptors, the wait in poll() on
// the child's pidfd (with the carrier watch, or the telnet relay, or the
// door's own wait sources), and everything put back afterwards.
#include "platform/program.h"
#include "platform/clock.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/line.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"

extern char** environ;

namespace {

struct Hooks {
    ProgramHook before, after;
};
constexpr int max_hooks = 8;
Hooks hooks[max_hooks];
int hook_count = 0;

// Once the carrier is gone the program has this long to end by itself, then
// gets SIGTERM, and this long again before SIGKILL.
constexpr int lost_grace_ms = 3000;
constexpr int term_grace_ms = 2000;
// After the program ended, the relay still sends what it holds for the
// caller, as long as the line takes some of it within this time.
constexpr int drain_stall_ms = 10000;
// Without a pidfd the child is looked at this often.
constexpr int child_look_ms = 100;

// Whether the door's descriptor fd is the caller's line. With no line open
// (local mode) only a descriptor 1 that VEXCOM1/VEXCOM2 name counts.
bool is_callers(int fd) {
    if (line_is_open()) return line_is_descriptor(fd);
    return line_uses_stdout() && descriptors_same_file(fd, 1);
}

// A NUL counts as a blank: no argument can carry one (local mode's port
// digit is one).
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\0';
}

std::vector<std::string> split_tail(std::string_view tail) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && is_blank(tail[i])) ++i;
        size_t start = i;
        while (i < tail.size() && !is_blank(tail[i])) ++i;
        if (i > start) words.emplace_back(tail.substr(start, i - start));
    }
    return words;
}

int start_error(int err, const std::string& path) {
    switch (err) {
        case ENOEXEC:
            return 11;
        case ENOMEM:
        case EAGAIN:
            return 8;
        case E2BIG:
            return 10;
        case ETXTBSY:
            return 5;
        case ELOOP:
        case ENAMETOOLONG:
            return 3;
        default:
            return dos_error_from_errno(err, path);
    }
}

// 0 when path names a file the door may run, else the DOS error.
int check_program_file(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return start_error(errno, path);
    if (S_ISDIR(st.st_mode) || access(path.c_str(), X_OK) != 0) return 5;
    return 0;
}

struct Child {
    pid_t pid = -1;
    int pidfd = -1;
    bool ended = false;
    bool own_session = false;  // signals go to its whole process group
};

void signal_child(const Child& c, int sig) {
    kill(c.own_session ? -c.pid : c.pid, sig);
}

bool child_ended(Child& c) {
    if (c.ended) return true;
    int status = 0;
    pid_t r = waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid || (r < 0 && errno == ECHILD)) c.ended = true;
    return c.ended;
}

// A program on a line that is gone: time to end, then SIGTERM, then SIGKILL.
struct Ending {
    int64_t lost_at = -1;
    int stage = 0;
    void start() {
        if (lost_at < 0) lost_at = clock_real_ms();
    }
    // Signals what is due; gives the time to the next step (-1: none due).
    int press(const Child& c) {
        if (lost_at < 0) return -1;
        int64_t t = clock_real_ms() - lost_at;
        if (stage == 0 && t >= lost_grace_ms) {
            signal_child(c, SIGTERM);
            stage = 1;
        }
        if (stage == 1 && t >= lost_grace_ms + term_grace_ms) {
            signal_child(c, SIGKILL);
            stage = 2;
        }
        if (stage == 0) return int(lost_grace_ms - t);
        if (stage == 1) return int(lost_grace_ms + term_grace_ms - t);
        return child_look_ms;
    }
};

int wait_timeout(const Child& c, int due_ms) {
    int t = c.pidfd >= 0 ? 1000 : child_look_ms;
    if (due_ms >= 0 && due_ms < t) t = due_ms < 1 ? 1 : due_ms;
    return t;
}

// The program holds the line itself; the door watches the carrier only.
void wait_on_line(Child& c) {
    Ending ending;
    short line_events = line_is_socket() ? short(POLLRDHUP) : short(0);
    while (!child_ended(c)) {
        int due = ending.press(c);
        pollfd fds[2] = {{c.pidfd, POLLIN, 0},
                         {ending.lost_at < 0 ? line_fd() : -1, line_events, 0}};
        poll(fds, 2, wait_timeout(c, due));
        if (ending.lost_at < 0 && !line_carrier()) ending.start();
    }
}

bool write_all_now(int fd, std::string& bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        bytes.erase(0, size_t(n));
    }
    return true;
}

// The program on one end of a socketpair, the caller's telnet line on the
// other side of the door: line_read and line_write_all do the framing. What
// the program writes is read only when the line has taken what came before.
void relay(Child& c, int door_end) {
    line_set_clean_input(true);
    line_set_charset_off(true);  // the caller's terminal profile is not the program's
    Ending ending;
    std::string to_program;
    static uint8_t buffer[65536];
    bool program_open = true;  // its output not at its end yet
    bool lost = line_lost();
    int64_t last_progress = clock_real_ms();
    for (;;) {
        bool done = child_ended(c);
        if (lost) {
            if (ending.lost_at < 0) shutdown(door_end, SHUT_RDWR);  // the program sees its line end
            ending.start();
            if (done) break;
        } else if (done && !program_open && line_pending() == 0) {
            break;
        } else if (done && clock_real_ms() - last_progress > drain_stall_ms) {
            break;
        }
        short line_events = 0, program_events = 0;
        if (!lost) {
            if (to_program.empty() && !done) line_events |= POLLIN | POLLRDHUP;
            if (line_pending() > 0) line_events |= POLLOUT;
            if (program_open && line_pending() == 0) program_events |= POLLIN;
            if (!to_program.empty() && !done) program_events |= POLLOUT;
        }
        // A shut or hung-up end reports itself whatever is asked: such an end
        // is left out, so the wait never spins.
        pollfd fds[3] = {{done ? -1 : c.pidfd, POLLIN, 0},
                         {lost ? -1 : line_fd(), line_events, 0},
                         {lost ? -1 : door_end, program_events, 0}};
        int due = ending.press(c);
        int timeout = wait_timeout(c, due);
        if (done) timeout = program_events & POLLIN ? 0 : 100;
        int got = poll(fds, 3, timeout);
        if (got == 0 && done && (program_events & POLLIN)) program_open = false;  // drained
        if (lost) continue;
        short lr = fds[1].revents;
        if (lr & POLLOUT) {
            int before = line_pending();
            if (line_write(nullptr, 0) < 0) lost = true;
            if (line_pending() < before) last_progress = clock_real_ms();
        }
        if (!lost && (lr & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) {
            int n = line_read(buffer, sizeof buffer);
            if (n < 0) lost = true;
            if (n > 0) to_program.assign(reinterpret_cast<char*>(buffer), size_t(n));
        }
        short pr = fds[2].revents;
        if (!lost && (pr & POLLOUT) && !write_all_now(door_end, to_program)) to_program.clear();
        if (!lost && (pr & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = read(door_end, buffer, sizeof buffer);
            if (n > 0) {
                if (line_write_all(buffer, int(n)) < 0) lost = true;
                last_progress = clock_real_ms();
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                program_open = false;
            }
        }
        if (!lost && got == 0 && !done && !line_carrier()) lost = true;
    }
    line_set_charset_off(false);
    line_set_clean_input(false);
}

// The program of a run that serves the door's sources, for program_hang_up.
Child* serving_child = nullptr;
Ending* serving_ending = nullptr;

// The door's own wait sources stay served (the line driver among them).
void wait_serving_sources(Child& c) {
    auto wanted = []() -> short { return POLLIN; };
    if (c.pidfd >= 0) wait_register({c.pidfd, wanted, nullptr});
    Ending ending;
    serving_child = &c;
    serving_ending = &ending;
    while (!child_ended(c)) wait_for_events(wait_timeout(c, ending.press(c)));
    serving_child = nullptr;
    serving_ending = nullptr;
    if (c.pidfd >= 0) wait_unregister(c.pidfd);
}

// The local terminal as a transfer program expects a line: raw, its speed
// and character format kept. Gives whether the mode was changed.
bool make_terminal_raw(int fd, termios& saved) {
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return false;
    termios raw = saved;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &raw) == 0;
}

// A shell may have taken the terminal's foreground for its own jobs.
void take_back_foreground(pid_t foreground_before) {
    if (foreground_before != getpgrp() || !isatty(0) || tcgetpgrp(0) == getpgrp()) return;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    tcsetpgrp(0, getpgrp());
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void run_hooks_before(ProgramHandOver how) {
    for (int i = 0; i < hook_count; ++i)
        if (hooks[i].before) hooks[i].before(how);
}

void run_hooks_after(ProgramHandOver how) {
    for (int i = hook_count - 1; i >= 0; --i)
        if (hooks[i].after) hooks[i].after(how);
}

// The child's descriptors 0 to 2: each taken from `from` (-1: /dev/null);
// nothing else of the door's (the line, its logs) is inherited.
void set_up_descriptors(posix_spawn_file_actions_t& fa, const int from[3]) {
    static const int null_modes[3] = {O_RDONLY, O_WRONLY, O_WRONLY};
    for (int fd = 0; fd < 3; ++fd) {
        if (from[fd] < 0) {
            posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", null_modes[fd], 0);
        } else if (from[fd] != fd) {
            posix_spawn_file_actions_adddup2(&fa, from[fd], fd);
        }
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
#else
    if (!line_is_open()) return;
    int line_fds[2] = {line_fd(), line_out_fd()};
    for (int i = 0; i < 2; ++i) {
        int fd = line_fds[i];
        if (fd > 2 && (i == 0 || fd != line_fds[0]) && fcntl(fd, F_GETFD) >= 0)
            posix_spawn_file_actions_addclose(&fa, fd);
    }
#endif
}

// The door's environment, with TERM as given (when not empty).
std::vector<std::string> environment_with_term(const std::string& term) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TERM=", 5) != 0) env.emplace_back(*e);
    env.push_back("TERM=" + term);
    return env;
}

// With a terminal the program starts a session of its own, and the terminal,
// opened there as its descriptors 0 to 2, becomes its controlling terminal.
int spawn(const std::string& path, const std::vector<std::string>& words, const int from[3],
          const ProgramTerminal* terminal, pid_t& pid) {
    std::vector<char*> argv;
    std::string arg0 = path;
    argv.push_back(arg0.data());
    std::vector<std::string> args = words;
    for (auto& w : args) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_texts;
    std::vector<char*> env;
    if (terminal && !terminal->type.empty()) {
        env_texts = environment_with_term(terminal->type);
        for (auto& e : env_texts) env.push_back(e.data());
        env.push_back(nullptr);
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (terminal) {
        posix_spawn_file_actions_addopen(&fa, 0, terminal->path.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&fa, 0, 1);
        posix_spawn_file_actions_adddup2(&fa, 0, 2);
        const int own[3] = {0, 1, 2};
        set_up_descriptors(fa, own);
    } else {
        set_up_descriptors(fa, from);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGHUP, SIGPIPE, SIGTERM, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
        sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (terminal) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    int err = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(),
                          env.empty() ? environ : env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return err;
}

}  // namespace

void program_on_run(ProgramHook before, ProgramHook after) {
    if (hook_count < max_hooks) hooks[hook_count++] = {before, after};
}

void program_hang_up() {
    if (!serving_child || serving_ending->lost_at >= 0) return;
    signal_child(*serving_child, SIGHUP);
    serving_ending->start();
}

// The shell field of the user's line in /etc/passwd, read directly: the
// door links statically, where the C library's user look-ups need shared
// libraries at run time.
static std::string passwd_shell(uid_t uid) {
    FILE* f = std::fopen("/etc/passwd", "re");
    if (!f) return "";
    std::string shell;
    char line[1024];
    const std::string want = std::to_string(uid);
    while (shell.empty() && std::fgets(line, sizeof line, f)) {
        std::string fields[7];
        int n = 0;
        for (const char* p = line; *p && *p != '\n' && n < 7; ++p) {
            if (*p == ':')
                ++n;
            else
                fields[n] += *p;
        }
        if (n == 6 && fields[2] == want) shell = fields[6];
    }
    std::fclose(f);
    return shell;
}

std::string user_shell() {
    const char* shell = std::getenv("SHELL");
    if (shell && *shell) return shell;
    std::string from_passwd = passwd_shell(getuid());
    return from_passwd.empty() ? "/bin/sh" : from_passwd;
}

int run_program(std::string_view file_name, std::string_view tail, ProgramHandOver how,
                const ProgramTerminal* terminal) {
    while (!file_name.empty() && is_blank(file_name.back())) file_name.remove_suffix(1);
    std::string path = host_path(file_name);
    if (file_name.empty()) return 2;
    if (int e = check_program_file(path)) return e;

    bool on_line = how == ProgramHandOver::caller_line && line_is_open();
    bool own_terminal = how == ProgramHandOver::own_terminal && terminal;
    bool relayed = on_line && line_kind() == LineKind::telnet && !line_lost();
    run_hooks_before(how);
    bool suspended = terminal_active() && !own_terminal;
    if (suspended) terminal_suspend();
    // The sysop's shell starts below what the door said last.
    if (suspended && how == ProgramHandOver::local_terminal)
        terminal_print_rows(screen.cursor_row - 1);
    pid_t foreground = isatty(0) ? tcgetpgrp(0) : -1;

    int pair[2] = {-1, -1};
    int from[3] = {0, 1, 2};
    if (relayed) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            relayed = false;
        } else {
            fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
            from[0] = from[1] = pair[1];
        }
    }
    if (on_line && !relayed) {
        from[0] = line_fd();
        from[1] = line_out_fd();
        line_hand_over();
    } else if (!relayed) {
        for (int fd = 0; fd < 2; ++fd)
            if (is_callers(fd) || fcntl(fd, F_GETFD) < 0) from[fd] = -1;
    }
    termios terminal_mode{};
    bool terminal_raw = how == ProgramHandOver::caller_line && !on_line && from[0] == 0 &&
                        make_terminal_raw(0, terminal_mode);
    // On a transfer the sysop's messages never go down the line, also when
    // the line is the local terminal.
    bool line_like = how == ProgramHandOver::caller_line &&
                     ((from[0] >= 0 && descriptors_same_file(2, from[0])) ||
                      (from[1] >= 0 && descriptors_same_file(2, from[1])));
    if (is_callers(2) || line_like || fcntl(2, F_GETFD) < 0) from[2] = -1;

    Child child;
    int err = spawn(path, split_tail(tail), from, own_terminal ? terminal : nullptr, child.pid);
    child.own_session = own_terminal;
    if (pair[1] >= 0) close(pair[1]);
    if (err == 0) {
        child.pidfd = int(syscall(SYS_pidfd_open, child.pid, 0));
        if (child.pidfd >= 0) fcntl(child.pidfd, F_SETFD, FD_CLOEXEC);
        if (relayed) {
            relay(child, pair[0]);
        } else if (on_line) {
            wait_on_line(child);
        } else {
            wait_serving_sources(child);
        }
        if (child.pidfd >= 0) close(child.pidfd);
    }
    if (pair[0] >= 0) close(pair[0]);
    if (on_line && !relayed) line_take_back();
    if (relayed) line_drop_input();
    if (terminal_raw) tcsetattr(0, TCSANOW, &terminal_mode);
    take_back_foreground(foreground);
    if (suspended) terminal_resume();
    run_hooks_after(how);
    return err == 0 ? 0 : start_error(err, path);
}
