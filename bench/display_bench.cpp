// bench/display_bench.cpp - how fast display_file shows a 1 MiB ANSI file in
// non-stop mode with no terminal, against cat reading the same file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "callerio/console.h"
#include "callerio/display.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "platform/clock.h"

// Writes a generated coloured file to a temporary directory, then has each round time three
// readings of it in turn: display_file with the local copy on, display_file with it off, and a
// spawned cat. The shared door state is set up once before the rounds, and time_display changes
// only the display flag and line counter between runs. The fastest time of each kind is kept and
// turned into MB/s and speed ratios. Descriptor 1 must be duplicated for the report before it is
// redirected, because both display_file and the report would otherwise share it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A product list of coloured lines of 80 printing columns, CR LF ended.
std::string make_ansi_file(size_t total_bytes) {
    static const char* const colours[] = {"\x1b[1;31m", "\x1b[1;32m", "\x1b[1;33m",
                                          "\x1b[1;36m", "\x1b[1;37m", "\x1b[0m"};
    std::string s;
    for (int n = 0; s.size() < total_bytes; ++n) {
        int printed = 0;
        for (int part = 0; printed < 80; ++part) {
            s += colours[(n + part) % 6];
            int width = printed + 20 <= 80 ? 20 : 80 - printed;
            for (int i = 0; i < width; ++i) s += char('A' + (n + part + i) % 26);
            printed += width;
        }
        s += "\r\n";
    }
    // The loop stops after a whole line, at or past the target, so this cut gives the exact size
    // and may end the file mid-line or inside an escape.
    s.resize(total_bytes);
    return s;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double time_cat(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char cat[] = "cat";
    // The spawn call takes non-const argument pointers, hence the writable copies of the name and
    // path.
    std::string p = path;
    char* args[] = {cat, p.data(), nullptr};
    auto start = Clock::now();
    pid_t pid;
    // A negative time marks a failed start, and main leaves it out of the best.
    if (posix_spawnp(&pid, "cat", &actions, nullptr, args, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double t = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    return t;
}

double time_display(const std::string& path, bool local_copy) {
    // The flag is two characters of text, not a binary number, so the off value is padded with a
    // space.
    set_sys_text(door.pcb_sys, pcbsys::display_flag, 2, local_copy ? "-1" : " 0");
    line_counter = 1;
    auto start = Clock::now();
    display_file(path);
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    // atoi gives 0 for text that is not a number, so "abc", "0" and "-3" all mean 5 rounds.
    if (rounds < 1) rounds = 5;
    const size_t size = 1 << 20;

    // Results go to the real standard output; descriptor 1 becomes /dev/null
    // so the local copy is written but not shown, as with no terminal.
    int report_fd = dup(1);
    int null_fd = open("/dev/null", O_WRONLY);
    if (report_fd < 0 || null_fd < 0 || dup2(null_fd, 1) < 0) {
        std::perror("display_bench");
        return 1;
    }
    FILE* report = fdopen(report_fd, "w");

    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char dir_template[] = "/tmp/corv-bench-XXXXXX";
    if (!mkdtemp(dir_template)) {
        std::perror("display_bench");
        return 1;
    }
    std::string path = std::string(dir_template) + "/PRICES.LST";
    {
        std::string bytes = make_ansi_file(size);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
        std::fclose(f);
    }

    install_console();
    door.local_connect = true;
    door.mirror_locally = true;
    door.ansi_graphics = true;
    door.nonstop_param = true;
    door.call_mode = 'K';  // no time limit during the run
    set_sys_text(door.pcb_sys, pcbsys::alarm_flag, 2, " 0");
    set_minutes_allowed(door.pcb_sys, 1000);

    // Any real run is shorter than this start value, so the first valid time replaces it.
    double best_copy = 1e9, best_plain = 1e9, best_cat = 1e9;
    for (int r = 0; r < rounds; ++r) {
        double t = time_display(path, true);
        if (t < best_copy) best_copy = t;
        t = time_display(path, false);
        if (t < best_plain) best_plain = t;
        t = time_cat(path);
        if (t >= 0 && t < best_cat) best_cat = t;
    }
    std::remove(path.c_str());
    // rmdir removes only an empty directory, so the file has to go first.
    rmdir(dir_template);

    // Decimal megabytes: 1048576 bytes count as about 1.05, so 0.01 s prints as 104.9 MB/s.
    double mb = double(size) / 1e6;
    std::fprintf(report, "display_file of a 1 MiB ANSI file, non-stop, no terminal (best of %d)\n",
                 rounds);
    std::fprintf(report, "  with the local copy   %8.1f MB/s  (%.4f s)\n", mb / best_copy,
                 best_copy);
    std::fprintf(report, "  without a local copy  %8.1f MB/s  (%.4f s)\n", mb / best_plain,
                 best_plain);
    std::fprintf(report, "  cat > /dev/null       %8.1f MB/s  (%.4f s, process start included)\n",
                 mb / best_cat, best_cat);
    // The sizes are equal, so the speed ratio is the inverse ratio of times: cat at 0.01 s and
    // display at 0.02 s give 0.50.
    std::fprintf(report, "  ratio display/cat: %.2f (with the local copy), %.2f (without)\n",
                 best_cat / best_copy, best_cat / best_plain);
    std::fclose(report);
    return 0;
}
