// bench/order_bench.cpp - what a sealed order costs: building and sealing one
// record (2 and 25 order lines) as the door does it, and corvane-orders
// listing a store of 10,000 orders (sealed, then plain).
#include <sodium.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "store/order_record.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds the text of one order. Only n and the count of product lines vary, so with lines = 2 the
// fixed head is followed by ITEM 1, ITEM 2 and the rule of 55 underscores that ends the record.
std::string record_of(int lines, int n) {
    std::string r =
        "HOLDER NUMBER " + std::to_string(n) +
        "\r\n12 HARBOUR LANE\r\nCORVANE BAY,  CV   01234\r\n0930\r\n"
        "4111-1111-1111-1111\r\n4111-1111-1111-1111\r\nVISA\r\nI agree with the above\r\n";
    for (int i = 1; i <= lines; ++i)
        r += "Product =  ITEM " + std::to_string(i) + "  Quantity =  1  Price =  1.00  \r\n";
    return r + std::string(55, '_') + "\r\n";
}

// Microseconds per seal, the median of rounds of `count` seals.
double seal_us(int lines, const uint8_t* key) {
    const int count = 2000, rounds = 5;
    // Built once, outside the clock; the copy into a fresh SecretBytes is timed with each seal.
    std::string text = record_of(lines, 1);
    std::vector<double> per;
    const LocalTime when = {2026, 3, 5, 14, 7, 9, 0};
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            SecretBytes record(order_record_room);
            record.append(text);
            std::string line;
            // A failed seal ends the run, so it can't pass for a quick one.
            if (!seal_order_record(record.view(), key, when, 1, line)) std::abort();
        }
        per.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                      count);
    }
    std::sort(per.begin(), per.end());
    // With five sorted rounds this is index 2, the third fastest, so one disturbed round can't
    // move the figure far.
    return per[per.size() / 2];
}

// Seconds corvane-orders takes to list the store (output to /dev/null).
double list_seconds(const std::string& desk, const std::string& config, const std::string& key) {
    std::fflush(stdout);  // not written twice by the child
    // The time covers fork, exec, the whole listing and the exit, not the reading of orders alone.
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(1);
        execl(desk.c_str(), desk.c_str(), "list", config.c_str(), "--key", key.c_str(), nullptr);
        // Reached only if exec failed; the parent then sees status 127 and reports it. _exit
        // leaves the stdio buffers copied from the parent unflushed.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "list failed\n");
    return s;
}

void write_text(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is checked too, since buffered bytes may meet a full disk only there.
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    uint8_t public_key[order_key_size], secret_key[order_key_size];
    crypto_box_keypair(public_key, secret_key);
    std::printf("seal one order, 2 lines:  %.1f us\n", seal_us(2, public_key));
    std::printf("seal one order, 25 lines: %.1f us\n", seal_us(25, public_key));

    // corvane-orders beside the bench directory of the same build.
    std::string self = argv[0];
    // Run as build/bench/order_bench, this gives build/bench/../corvane-orders. Without a slash,
    // rfind's npos + 1 wraps to 0 and the path starts at the current directory.
    std::string desk = self.substr(0, self.rfind('/') + 1) + "../corvane-orders";
    if (argc > 1) desk = argv[1];
    // A writable array, because mkdtemp replaces the X's in place.
    char dir_template[] = "/tmp/order-bench-XXXXXX";
    if (!mkdtemp(dir_template)) return 1;
    std::string dir = dir_template;
    std::string config = dir + "/CORVSTR.CNF", key = dir + "/orders.key";
    write_text(config,
               "NONE\r\nBBS\r\n\r\n\r\n\r\n\r\n\r\n\r\nT\r\n\r\n\r\n\r\nMV\r\n1\r\nOptics\r\n" +
                   dir + "/\r\n");
    // ORDERS.KEY and orders.key differ only in case, so the directory needs a case-sensitive file
    // system or the second write replaces the first.
    write_text(dir + "/ORDERS.KEY", key_text(public_key));
    write_text(key, key_text(secret_key));
    const int orders = 10000;
    // Both passes write the same ccorder.dat, the plain one replacing the sealed, so one
    // configuration and key serve both. Sealing happens before list_seconds starts its clock.
    for (bool sealed : {true, false}) {
        std::string file;
        for (int n = 0; n < orders; ++n) {
            std::string record = record_of(2, n), line;
            if (sealed &&
                !seal_order_record(record, public_key, {2026, 3, 5, 14, 7, 9, 0}, 1, line))
                return 1;
            file += sealed ? line : record;
        }
        write_text(dir + "/ccorder.dat", file);
        double best = 1e9;
        for (int r = 0; r < 3; ++r) best = std::min(best, list_seconds(desk, config, key));
        std::printf("list %d %s orders: %.3f s (best of 3)\n", orders, sealed ? "sealed" : "plain",
                    best);
    }
    std::string cleanup = "rm -rf " + dir;
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
