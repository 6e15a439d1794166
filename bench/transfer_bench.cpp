// bench/transfer_bench.cpp - a Zmodem download of a 1 MiB archive through
// the whole door (DSZ.com and lrzsz sz; on a telnet line the door's relay)
// to rz on a socket and on a telnet socket, beside sz of the same archive
// straight to rz on a socket, in one run; medians and their ratio.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/line_door.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// sz of the archive straight to rz on a socketpair: from sz's start to rz's end.
double straight_ms(const std::string& archive) {
    ScratchDir into;
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    auto t0 = Clock::now();
    pid_t sender = spawn_on({"sz", archive}, into.path, sv[0]);
    pid_t receiver = spawn_on({"rz", "-u"}, into.path, sv[1]);
    close(sv[0]);
    close(sv[1]);
    waitpid(receiver, nullptr, 0);
    double ms = ms_since(t0);
    waitpid(sender, nullptr, 0);
    if (read_file(into.file("ORDER1.ZIP")) != read_file(archive))
        std::printf("  straight: bad copy\n");
    return ms;
}

// The door on the line, from Enter at "Ready to start the file transfer" to
// the end of rz; -1 when something went wrong.
double door_ms(const BbsFixture& bbs, Wire wire, const std::string& archive) {
    LineDoor d(bbs, wire);
    ScratchDir into;
    if (!d.expect("Press (Enter) to continue:")) return -1;
    d.type("\r");
    if (!d.expect("Do you need help?")) return -1;
    d.type("\r");
    if (!d.expect("DEPT SCREEN 1")) return -1;
    d.type("\r");
    if (!d.expect("Enter your Choice > ")) return -1;
    d.type("3\r");
    if (!d.expect("Enter your Choice: ")) return -1;
    d.type("Z\r");
    if (!d.expect("Press (Enter) to continue:", 20000)) return -1;
    auto t0 = Clock::now();
    d.type("\r");
    if (d.receive({"rz", "-u"}, into.path, 60000) != 0) return -1;
    double ms = ms_since(t0);
    // Its own ORDER.FRM inside, so not the same bytes as `archive`: whole,
    // and about as large.
    std::string got = into.file("ORDER1.ZIP");
    std::string test = "unzip -tqq '" + got + "' >/dev/null";
    size_t size = read_file(got).size(), want = read_file(archive).size();
    if (std::system(test.c_str()) != 0 || size + 8192 < want || size > want + 8192) {
        std::printf("  door: the archive did not arrive whole\n");
        return -1;
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    int mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const std::string tools = std::string(CORV_SOURCE_DIR) + "/tools/";

    BbsFixture bbs;
    bbs.config.tools_dir = tools;
    bbs.config.departments = {{"Books", bbs.dir.path + "/DEPT1"}};
    bbs.users[0].option_bits = 0xFF;
    log_caller_on_now(bbs.sys, 120);
    bbs.write();
    write_store_screens(bbs, 1);
    // A price list that does not compress: the archive is about `mib` MiB.
    std::string prices(size_t(mib) << 20, '\0');
    std::mt19937 random(14);
    for (char& c : prices) c = char(random());
    std::string dept = bbs.department_dir(1) + "/";
    write_file(dept + "prices.lst", prices);

    // The archive the door sends, made the same way beforehand for the
    // straight runs (the door makes its own and deletes it afterwards).
    ScratchDir ref;
    write_file(ref.file("prices.lst"), prices);
    std::string make = "cd '" + ref.path + "' && printf 'x' > ORDER.FRM && '" + tools +
                       "PKZIP.exe' ORDER1 ORDER.FRM prices.lst 2>/dev/null >/dev/null";
    if (std::system(make.c_str()) != 0) std::printf("PKZIP.exe failed\n");
    std::string archive = ref.file("ORDER1.ZIP");
    std::printf("archive: %zu bytes, %d runs each, medians\n", read_file(archive).size(), runs);

    std::vector<double> straight;
    for (int i = 0; i < runs; ++i) straight.push_back(straight_ms(archive));
    double base = median(straight);
    std::printf("%-34s %8.1f ms\n", "sz straight to rz, socket", base);
    for (Wire wire : {Wire::socket, Wire::telnet}) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            double ms = door_ms(bbs, wire, archive);
            if (ms >= 0) times.push_back(ms);
        }
        double t = median(times);
        std::printf("door, %-28s %8.1f ms  ratio %.2f  over by %+.1f ms\n",
                    (std::string(wire_name(wire)) + " line").c_str(), t, base > 0 ? t / base : 0,
                    t - base);
    }
    return 0;
}
