// tests/helpers/program_probe.cpp - an outside program for the run_program
// tests; what it does is its first argument:
//   args ...          prints the other arguments joined by '|', exits 7
//   echo N            copies N bytes from standard input to standard output
//   state N           prints what it was given: "blocking" or "nonblocking"
//                     standard input, "raw" or "cooked" when it is a tty,
//                     "stderr-null" or "stderr-open", "fd-N-open" or
//                     "fd-N-closed", "sigpipe-default" or "sigpipe-changed"
//   cook              puts its standard input's tty in canonical mode, echoing
//   ready             prints "ready", then waits for any signal
//   terminal          prints its terminal: "tty" when 0 to 2 are one tty,
//                     "controlling" when it is its controlling terminal,
//                     "leader" when it leads a session, then rows x columns
//                     and TERM
//   wait-for FILE     waits until FILE exists
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static void put(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(1, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

static bool same_as_null(int fd) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && a.st_rdev == b.st_rdev &&
           S_ISCHR(a.st_mode);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string what = argv[1];
    if (what == "args") {
        std::string out;
        for (int i = 2; i < argc; ++i) {
            if (i > 2) out += '|';
            out += argv[i];
        }
        put(out);
        return 7;
    }
    if (what == "echo" && argc > 2) {
        long left = std::atol(argv[2]);
        char buf[4096];
        while (left > 0) {
            ssize_t n = read(0, buf, size_t(left) < sizeof buf ? size_t(left) : sizeof buf);
            if (n <= 0) return 1;
            put(std::string(buf, size_t(n)));
            left -= n;
        }
        return 0;
    }
    if (what == "state" && argc > 2) {
        std::string out = fcntl(0, F_GETFL) & O_NONBLOCK ? "nonblocking" : "blocking";
        termios t{};
        if (tcgetattr(0, &t) == 0) out += t.c_lflag & (ICANON | ECHO) ? " cooked" : " raw";
        out += same_as_null(2) ? " stderr-null" : " stderr-open";
        out += " fd-" + std::string(argv[2]) +
               (fcntl(std::atoi(argv[2]), F_GETFD) >= 0 ? "-open" : "-closed");
        struct sigaction sa {};
        sigaction(SIGPIPE, nullptr, &sa);
        out += sa.sa_handler == SIG_DFL ? " sigpipe-default" : " sigpipe-changed";
        put(out + "\n");
        return 0;
    }
    if (what == "cook") {
        termios t{};
        if (tcgetattr(0, &t) != 0) return 1;
        t.c_lflag |= ICANON | ECHO;
        return tcsetattr(0, TCSANOW, &t) == 0 ? 0 : 1;
    }
    if (what == "ready") {
        put("ready\n");
        pause();
        return 0;
    }
    if (what == "terminal") {
        struct stat a, b, c;
        bool one = fstat(0, &a) == 0 && fstat(1, &b) == 0 && fstat(2, &c) == 0 &&
                   a.st_rdev == b.st_rdev && a.st_rdev == c.st_rdev && isatty(0);
        std::string out = one ? "tty" : "no-tty";
        // The terminal on 0 is its controlling terminal (it has a foreground
        // group for it), and it leads the session.
        bool controlling = tcgetpgrp(0) >= 0;
        out += controlling && getsid(0) == getpid() ? " controlling leader" : " not-controlling";
        winsize ws{};
        ioctl(0, TIOCGWINSZ, &ws);
        const char* term = getenv("TERM");
        out += " " + std::to_string(ws.ws_row) + "x" + std::to_string(ws.ws_col) + " " +
               (term ? term : "-");
        put(out + "\n");
        return 0;
    }
    if (what == "wait-for" && argc > 2) {
        std::string file = argv[2];
        std::string dir = file.substr(0, file.find_last_of('/'));
        int watch = inotify_init();
        inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO);
        char buf[4096];
        while (access(file.c_str(), F_OK) != 0) {
            if (read(watch, buf, sizeof buf) <= 0) return 1;
        }
        return 0;
    }
    return 2;
}
