// bench/output_bench.cpp - how fast disp moves a long coloured display to the
// local copy (screen model and descriptor 1), against memcpy of the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "callerio/console.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "platform/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lines of a product list: colour escapes and 80 printing columns each.
std::vector<std::string> make_lines(size_t total_bytes) {
    static const char* const colours[] = {"\x1b[1;31m", "\x1b[1;32m", "\x1b[1;33m",
                                          "\x1b[1;36m", "\x1b[1;37m", "\x1b[0m"};
    std::vector<std::string> lines;
    size_t bytes = 0;
    for (int n = 0; bytes < total_bytes; ++n) {
        std::string line;
        int printed = 0;
        for (int part = 0; printed < 80; ++part) {
            line += colours[(n + part) % 6];
            int width = printed + 20 <= 80 ? 20 : 80 - printed;
            for (int i = 0; i < width; ++i) line += char('A' + (n + part + i) % 26);
            printed += width;
        }
        bytes += line.size() + 2;
        lines.push_back(std::move(line));
    }
    return lines;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 8;
    if (megabytes == 0) megabytes = 8;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (rounds < 1) rounds = 1;

    // Results go to the real standard output; descriptor 1 becomes /dev/null
    // so that the local copy is written but not shown, as with no terminal.
    int report_fd = dup(1);
    int null_fd = open("/dev/null", O_WRONLY);
    if (report_fd < 0 || null_fd < 0 || dup2(null_fd, 1) < 0) {
        std::perror("output_bench");
        return 1;
    }
    close(null_fd);
    FILE* report = fdopen(report_fd, "w");

    install_console();
    door.local_connect = true;
    door.mirror_locally = true;
    door.ansi_graphics = true;
    std::memcpy(door.pcb_sys.bytes, "-1", 2);      // display on
    std::memcpy(door.pcb_sys.bytes + 6, "-1", 2);  // alarm on

    std::vector<std::string> lines = make_lines(megabytes << 20);
    size_t total = 0;
    for (const auto& l : lines) total += l.size() + 2;
    double mb = double(total) / (1 << 20);

    // Each round shows the whole list, then copies the same bytes line by
    // line into a fresh buffer: the machine is shared and noisy, so the
    // figures are the median and the best of the rounds.
    std::vector<double> disp_rates, copy_rates;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        for (const auto& l : lines) {
            disp(l);
            newline();
        }
        disp_rates.push_back(mb / seconds_since(start));

        std::vector<char> target(total);
        start = Clock::now();
        size_t at = 0;
        for (const auto& l : lines) {
            std::memcpy(target.data() + at, l.data(), l.size());
            std::memcpy(target.data() + at + l.size(), "\r\n", 2);
            at += l.size() + 2;
        }
        double copy_seconds = seconds_since(start);
        volatile char keep = target[total / 2];
        (void)keep;
        copy_rates.push_back(mb / (copy_seconds > 0 ? copy_seconds : 1e-9));
    }

    double disp_rate = median(disp_rates), copy_rate = median(copy_rates);
    std::fprintf(report, "bytes     %zu in %zu lines, %d rounds\n", total, lines.size(), rounds);
    std::fprintf(report, "disp      %10.1f MB/s median, %.1f best\n", disp_rate,
                 *std::max_element(disp_rates.begin(), disp_rates.end()));
    std::fprintf(report, "memcpy    %10.1f MB/s median, %.1f best\n", copy_rate,
                 *std::max_element(copy_rates.begin(), copy_rates.end()));
    std::fprintf(report, "ratio     %10.1f (memcpy / disp, medians)\n", copy_rate / disp_rate);
    std::fclose(report);
    return 0;
}
