// bench/line_bench.cpp - the caller's line under load, run on demand: a 1 MiB
// non-stop display to a caller on a socket and on a pty beside cat of the
// same bytes, with the door's CPU time per MiB; the door's writes to the
// line per screen (counted by strace); the echo of a typed key; exec to the
// first byte beside cat; the door's peak memory during the display, and its
// CPU and wake-ups while idle at a prompt.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/fixtures.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Line {
    int door_end = -1;  // the socket end or the pty slave, handed to the child
    int caller = -1;
    std::string device;  // VEXCOM1 for the door
};

Line make_line(bool pty) {
    Line l;
    if (pty) {
        // Only the door (by name) or cat (on its stdout) may hold the line.
        l.caller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(l.caller);
        unlockpt(l.caller);
        l.device = ptsname(l.caller);
        l.door_end = open(l.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    } else {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        fcntl(sv[0], F_SETFD, 0);  // the door's end is inherited, the caller's is not
        l.door_end = sv[0];
        l.caller = sv[1];
        l.device = "fd:" + std::to_string(sv[0]);
    }
    return l;
}

void close_line(Line& l) {
    if (l.door_end >= 0) close(l.door_end);
    if (l.caller >= 0) close(l.caller);
    l = Line();
}

// The one spawn path for the door and for cat: stdin /dev/null, stdout
// `out_fd` (the line for cat, /dev/null for the door), the line inherited.
pid_t spawn(const std::vector<std::string>& args, int out_fd,
            const std::vector<std::string>& extra_env, const std::string& cwd) {
    std::vector<std::string> env = extra_env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = -1;
    posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Reads as fast as the line gives until `needle` arrived (searching from
// `from`); false on end of file or after 60 s.
bool read_until(int fd, std::string& got, const std::string& needle, size_t from = 0) {
    auto start = Clock::now();
    static char buf[1 << 16];
    while (got.find(needle, from) == std::string::npos) {
        if (ms_since(start) > 60000) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, size_t(n));
        if (got.size() > needle.size() + 64 && from + 64 < got.size() - needle.size()) {
            from = got.size() - needle.size() - 64;
        }
    }
    return true;
}

void type(int fd, const std::string& keys) {
    if (write(fd, keys.data(), keys.size()) < 0) std::perror("write");
}

long status_kb(pid_t pid, const char* field) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    }
    return -1;
}

// The CPU time the process has had so far (its scheduler's count, in ns).
double cpu_ms(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    f >> ns;
    return ns / 1e6;
}

// With LINE_BENCH_MAPS set: the resident KiB of each mapped file.
void print_mappings(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, name;
    std::vector<std::pair<std::string, long>> sizes;
    while (std::getline(f, line)) {
        if (line.empty()) continue;
        if (std::isxdigit(uint8_t(line[0])) && line.find('-') < 16) {
            size_t slash = line.find('/');
            size_t bracket = line.find('[');
            name = slash != std::string::npos
                       ? line.substr(slash)
                       : (bracket != std::string::npos ? line.substr(bracket) : "(anonymous)");
        } else if (line.rfind("Rss:", 0) == 0) {
            long kb = std::atol(line.c_str() + 4);
            auto it = std::find_if(sizes.begin(), sizes.end(),
                                   [&](const auto& p) { return p.first == name; });
            if (it == sizes.end())
                sizes.push_back({name, kb});
            else
                it->second += kb;
        }
    }
    for (const auto& [n, kb] : sizes) std::printf("    %6ld KiB %s\n", kb, n.c_str());
}

struct Bbs {
    BbsFixture bbs;
    std::string list_file;
    size_t list_size = 0;
    size_t prices_size = 0;
    // "NONE": the BIOS-style service; "I": the interrupt-style driver.
    explicit Bbs(const std::string& first_line) {
        bbs.config.first_line = first_line;
        bbs.config.departments = {{"Books", bbs.dir.path + "/DEPT1"},
                                  {"Music", bbs.dir.path + "/DEPT2"}};
        bbs.users[0].option_bits = 0xFF;
        log_caller_on_now(bbs.sys, 120);
        bbs.dat.keyboard_timeout_minutes = 0;
        bbs.write();
        write_store_screens(bbs, 2);
        // The demo's title screen, as a caller first sees it.
        write_file(bbs.work_dir + "/corvstr.scr",
                   read_file(std::string(CORV_SOURCE_DIR) + "/demo/STORE/corvstr.scr"));
        std::string d = bbs.department_dir(1) + "/";
        std::string text;
        for (int i = 0; text.size() < (1u << 20) - 200; ++i) {
            char row[96];
            std::snprintf(
                row, sizeof row,
                "%06d The quick brown fox jumps over the lazy dog, item by item, %12d\r\n", i,
                i * 7);
            text += row;
        }
        text += "END-OF-LIST\r\n";
        list_file = d + "describ.lst";
        list_size = text.size();
        write_file(list_file, text);
        // A price list of 148 KB in colour.
        std::string prices;
        for (int i = 0; prices.size() < 148 * 1000 - 100; ++i) {
            char row[128];
            std::snprintf(row, sizeof row,
                          "\x1b[1;33m%05d \x1b[1;37mA product of the shop, boxed %5d"
                          "\x1b[1;32m    $%4d.%02d\r\n",
                          i, i * 3, i % 9000, i % 100);
            prices += row;
        }
        prices += "END-OF-PRICES\r\n";
        prices_size = prices.size();
        write_file(d + "prices.lst", prices);
    }
    std::vector<std::string> door_args() const {
        std::vector<std::string> a = bbs.command_line();
        a[0] = CORVSTR_PATH;
        return a;
    }
};

double first_byte_ms(const std::vector<std::string>& args, const std::string& device, int out_fd,
                     int caller, const std::string& cwd, pid_t& pid) {
    auto start = Clock::now();
    pid = spawn(args, out_fd, {"VEXCOM1=" + device}, cwd);
    pollfd p{caller, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return -1;
    return ms_since(start);
}

void drain_and_reap(int caller, pid_t pid) {
    char buf[4096];
    for (;;) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        pollfd p{caller, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(caller, buf, sizeof buf) <= 0) {
            waitpid(pid, &status, 0);
            return;
        }
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// From the start to the product menu of department 1, the caller's keys
// typed as each prompt arrives; false when a prompt did not come.
bool walk_to_products(int caller, std::string& got) {
    const char* const steps[][2] = {
        {"Press (Enter) to continue:", "\r"}, {"Do you need help?", "\r"},
        {"Enter the Department #", "1\r"},    {"DEPT SCREEN 1", ""},
        {"Press (Enter) to continue:", "\r"}, {"Enter your Choice > ", ""}};
    size_t from = 0;
    for (const auto& step : steps) {
        if (!read_until(caller, got, step[0], from)) return false;
        from = got.find(step[0], from) + std::strlen(step[0]);
        type(caller, step[1]);
    }
    return true;
}

// What strace saw of the door between two keys the caller typed: its
// writes to the line (and their bytes) and its polls.
struct Segment {
    int writes = 0;
    long bytes = 0;
    int polls = 0;
};

// Splits an strace log (-f -y -s 0) at each read from the line that took
// bytes. The line is a socket, or the pty named.
std::vector<Segment> line_segments(const std::string& log_file, const std::string& pty) {
    std::ifstream f(log_file);
    std::string line;
    std::vector<Segment> out(1);
    while (std::getline(f, line)) {
        // "PID  call(...) = result": the pid is padded to a width.
        size_t sp = line.find(' ');
        if (sp == std::string::npos) continue;
        std::string call = line.substr(line.find_first_not_of(' ', sp));
        size_t paren = call.find('(');
        if (paren == std::string::npos) continue;
        std::string name = call.substr(0, paren);
        if (name == "poll" || name == "ppoll") {
            // A poll that only looks (a timeout of 0) is no wait.
            size_t end = call.find("], ");
            size_t comma = end == std::string::npos ? end : call.find(", ", end + 3);
            std::string timeout = comma == std::string::npos ? "" : call.substr(comma + 2, 24);
            bool looks =
                timeout.rfind("0)", 0) == 0 || timeout.rfind("{tv_sec=0, tv_nsec=0}", 0) == 0;
            if (!looks) ++out.back().polls;
            continue;
        }
        size_t lt = call.find('<'), gt = call.find('>');
        if (lt == std::string::npos || gt == std::string::npos || lt > gt) continue;
        std::string path = call.substr(lt + 1, gt - lt - 1);
        bool on_line = pty.empty() ? path.rfind("socket:", 0) == 0 : path == pty;
        if (!on_line) continue;
        size_t eq = call.rfind("= ");
        long result = eq == std::string::npos ? -1 : std::atol(call.c_str() + eq + 2);
        if (name == "read" && result > 0) {
            out.emplace_back();
        } else if ((name == "write" || name == "writev") && result >= 0) {
            ++out.back().writes;
            out.back().bytes += result;
        }
    }
    return out;
}

bool have_strace() {
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

// The door under strace: the title, the help question, the department menu
// and screen, the product menu, then the 148 KB price list non-stop.
void writes_per_screen(const Bbs& b, bool pty, const char* kind) {
    Line l = make_line(pty);
    std::string log = b.bbs.dir.path + "/strace.log";
    std::vector<std::string> args = {
        "strace", "-f",          "-qq", "-y", "-s", "0", "-e", "trace=read,write,writev,poll,ppoll",
        "-e",     "signal=none", "-o",  log,  "--"};
    for (const std::string& a : b.door_args()) args.push_back(a);
    int devnull = open("/dev/null", O_WRONLY);
    pid_t pid = spawn(args, devnull, {"VEXCOM1=" + l.device}, b.bbs.work_dir);
    close(devnull);
    std::string got;
    bool ok = walk_to_products(l.caller, got);
    size_t from = got.size();
    type(l.caller, "2 NS\r");
    ok = ok && read_until(l.caller, got, "END-OF-PRICES", from);
    ok = ok && read_until(l.caller, got, "Press (Enter) to continue:", got.find("END-OF-PRICES"));
    type(l.caller, "\r");
    from = got.size();
    ok = ok && read_until(l.caller, got, "Enter your Choice > ", from);
    type(l.caller, "Q\r");
    from = got.size();
    ok = ok && read_until(l.caller, got, "Enter the Department #", from);
    type(l.caller, "Q\r");
    drain_and_reap(l.caller, pid);
    std::vector<Segment> seg = line_segments(log, pty ? l.device : "");
    close_line(l);
    if (!ok || seg.size() < 7) {
        std::printf("  %-11s the walk did not finish (%zu screens seen)\n", kind, seg.size());
        return;
    }
    const Segment& list = seg[5];
    long bound = (list.bytes + 4095) / 4096 + list.polls;
    std::printf("  %-11s title %d writes (%ld bytes), department menu %d writes (%ld bytes)\n",
                kind, seg[0].writes, seg[0].bytes, seg[2].writes, seg[2].bytes);
    std::printf(
        "  %-11s 148 KB display: %d writes of %ld bytes, %d waits; one per 4 KiB plus one per "
        "wait is %ld\n",
        kind, list.writes, list.bytes, list.polls, bound);
}

// From the caller's write of a key at the product prompt to the arrival of
// its echo: a letter, then the backspace that rubs it out, 41 times each.
double echo_median_ms(const Bbs& b, bool pty) {
    Line l = make_line(pty);
    int devnull = open("/dev/null", O_WRONLY);
    pid_t pid = spawn(b.door_args(), devnull, {"VEXCOM1=" + l.device}, b.bbs.work_dir);
    close(devnull);
    std::string got;
    std::vector<double> times;
    if (walk_to_products(l.caller, got)) {
        for (int i = 0; i < 82; ++i) {
            bool letter = i % 2 == 0;
            std::string echo = letter ? "x" : "\b \b";
            size_t from = got.size();
            auto t = Clock::now();
            type(l.caller, letter ? "x" : "\b");
            if (!read_until(l.caller, got, echo, from)) break;
            times.push_back(ms_since(t));
        }
    }
    type(l.caller, "Q\r");
    read_until(l.caller, got, "Enter the Department #", got.size());
    type(l.caller, "Q\r");
    drain_and_reap(l.caller, pid);
    close_line(l);
    return times.size() == 82 ? median(times) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Rounds of the 1 MiB display (and of cat): the medians are printed.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr int warm_up = 1;
    Bbs bios("NONE"), uart("I");
    std::printf("1 MiB display, non-stop, no terminal (local copy to /dev/null)\n");
    for (int run = 0; run < 4; ++run) {
        bool pty = run % 2 == 1;
        const Bbs& b = run < 2 ? bios : uart;
        std::string kind_text = std::string(run < 2 ? "bios " : "uart ") + (pty ? "pty" : "socket");
        const char* kind = kind_text.c_str();
        // "line_bench N display KIND": that kind alone (uart-socket, bios-pty, ...).
        std::string wanted = argc > 3 ? argv[3] : "";
        if (wanted.size() > 4) wanted[4] = ' ';
        if (argc > 3 && kind_text != wanted) continue;
        // The door: up to the product prompt, then "1 NS" shows describ.lst.
        Line l = make_line(pty);
        int devnull = open("/dev/null", O_WRONLY);
        pid_t pid = spawn(b.door_args(), devnull, {"VEXCOM1=" + l.device}, b.bbs.work_dir);
        close(devnull);
        std::string got;
        if (!walk_to_products(l.caller, got)) {
            std::printf("  %s: the door did not reach its prompt\n", kind);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close_line(l);
            continue;
        }
        // Idle at the prompt: CPU and wake-ups over five seconds.
        long switches0 = status_kb(pid, "voluntary_ctxt_switches:");
        double cpu0 = cpu_ms(pid);
        auto idle_start = Clock::now();
        while (ms_since(idle_start) < 5000) {
            pollfd p{l.caller, POLLIN, 0};
            poll(&p, 1, 5000 - int(ms_since(idle_start)));
            if (p.revents) {
                char buf[256];
                if (read(l.caller, buf, sizeof buf) <= 0) break;
            }
        }
        double idle_s = ms_since(idle_start) / 1000.0;
        long switches1 = status_kb(pid, "voluntary_ctxt_switches:");
        double cpu1 = cpu_ms(pid);

        // The display, rounds times, each round ending at its Enter prompt,
        // and beside each round cat of the same bytes to a fresh line of the
        // same kind, so that both see the machine as it is at that moment
        // (these machines are shared and noisy). The first round of each is
        // a warm-up, not counted: the door has just idled five seconds.
        std::vector<double> door_times, cat_times;
        bool ok = true;
        double cpu_counted = 0;
        for (int round = 0; round < rounds + warm_up && ok; ++round) {
            size_t from = got.size();
            double cpu_before = cpu_ms(pid);
            auto t0 = Clock::now();
            type(l.caller, "1 NS\r");
            ok = read_until(l.caller, got, "END-OF-LIST", from);
            double door_ms = ms_since(t0);
            ok = ok && read_until(l.caller, got, "Press (Enter) to continue:", from);
            double cpu_after = cpu_ms(pid);
            type(l.caller, "\r");
            ok = ok && read_until(l.caller, got, "Enter your Choice > ", from);
            got.erase(0, got.size() - 64);

            Line c = make_line(pty);
            auto t1 = Clock::now();
            pid_t cat = spawn({"cat", b.list_file}, c.door_end, {}, "");
            std::string cat_got;
            read_until(c.caller, cat_got, "END-OF-LIST");
            double cat_ms = ms_since(t1);
            waitpid(cat, nullptr, 0);
            close_line(c);
            if (std::getenv("LINE_BENCH_ALL"))
                std::printf("  round %d: door %.2f ms (CPU %.2f ms), cat %.2f ms\n", round, door_ms,
                            cpu_after - cpu_before, cat_ms);
            if (round < warm_up) continue;
            door_times.push_back(door_ms);
            cat_times.push_back(cat_ms);
            cpu_counted += cpu_after - cpu_before;
        }
        long peak_kb = status_kb(pid, "VmHWM:");
        long anon_kb = status_kb(pid, "RssAnon:");
        long file_kb = status_kb(pid, "RssFile:");
        if (std::getenv("LINE_BENCH_MAPS")) print_mappings(pid);
        type(l.caller, "Q\rQ\r");
        drain_and_reap(l.caller, pid);
        close_line(l);

        double mib = double(b.list_size) / double(1 << 20);
        double door_ms = median(door_times), cat_ms = median(cat_times);
        std::printf(
            "  %-11s door %7.1f ms, cat %7.1f ms (medians of %d, after %d warm-up), ratio (door "
            "speed / cat speed) %.2f%s\n",
            kind, door_ms, cat_ms, int(door_times.size()), warm_up, cat_ms / door_ms,
            ok ? "" : " (display incomplete)");
        std::printf("  %-11s door CPU time %.1f ms per MiB displayed\n", kind,
                    cpu_counted / mib / double(door_times.size()));
        std::printf(
            "  %-11s peak resident memory of the door %ld KiB (after the display: %ld KiB "
            "private, %ld KiB of mapped files and libraries)\n",
            kind, peak_kb, anon_kb, file_kb);
        std::printf("  %-11s idle at a prompt: %.1f ms CPU, %.1f wake-ups/s over %.1f s\n", kind,
                    cpu1 - cpu0, double(switches1 - switches0) / idle_s, idle_s);
    }

    // "line_bench N display": the display alone (for a profile of the door).
    if (argc > 2 && std::string(argv[2]) == "display") return 0;

    std::printf("writes to the line per screen, counted by strace\n");
    if (!have_strace()) {
        std::printf("  strace is not installed: skipped\n");
    } else {
        writes_per_screen(bios, false, "bios socket");
        writes_per_screen(bios, true, "bios pty");
        writes_per_screen(uart, false, "uart socket");
        writes_per_screen(uart, true, "uart pty");
    }

    std::printf("echo of a typed key at a prompt (median of 82: letters and backspaces)\n");
    for (int run = 0; run < 4; ++run) {
        bool pty = run % 2 == 1;
        const Bbs& b = run < 2 ? bios : uart;
        double ms = echo_median_ms(b, pty);
        std::printf("  %s %-6s %.3f ms\n", run < 2 ? "bios" : "uart", pty ? "pty" : "socket", ms);
    }

    const Bbs& b = bios;
    std::printf("exec to the first byte at the caller (socket, median of 15)\n");
    std::vector<double> door_times, cat_times;
    std::string small = b.bbs.work_dir + "/small.txt";
    write_file(small, "hello\r\n");
    for (int i = 0; i < 15; ++i) {
        Line l = make_line(false);
        int devnull = open("/dev/null", O_WRONLY);
        pid_t pid = -1;
        double t = first_byte_ms(b.door_args(), l.device, devnull, l.caller, b.bbs.work_dir, pid);
        close(devnull);
        if (t >= 0) door_times.push_back(t);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close_line(l);

        Line c = make_line(false);
        pid_t cat = -1;
        t = first_byte_ms({"cat", small}, c.device, c.door_end, c.caller, "", cat);
        if (t >= 0) cat_times.push_back(t);
        waitpid(cat, nullptr, 0);
        close_line(c);
    }
    double door_first = median(door_times), cat_first = median(cat_times);
    std::printf("  door %.2f ms, cat %.2f ms, ratio %.2f\n", door_first, cat_first,
                cat_first > 0 ? door_first / cat_first : 0.0);
    return 0;
}
