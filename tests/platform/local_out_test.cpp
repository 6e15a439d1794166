// tests/platform/local_out_test.cpp - writes to the local screen that cannot
// hold the door: the bounded write and the guard on a pipe nobody reads, a
// full disk, a reader gone; the local copy on descriptor 1 dropped for a
// spell and joined again at a line start.
#include "platform/local_out.h"
#include "platform/clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

bool is_dev_null(int fd) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && a.st_rdev == b.st_rdev &&
           S_ISCHR(a.st_mode);
}

TEST(LocalOutBoundedWrite, EndsWithinItsBoundAndSaysWhy) {
    signal(SIGPIPE, SIG_IGN);
    const std::string bytes(200000, 'b');
    {
        SCOPED_TRACE("a pipe nobody reads");
        TestPipe p(true);
        LocalOutResult r = local_out_bounded_write(p.write_end, bytes.data(), bytes.size(), 50);
        EXPECT_EQ(r.written, 0u);
        EXPECT_EQ(r.end, LocalOutEnd::timed_out);
    }
    {
        SCOPED_TRACE("a pipe that takes part of it");
        TestPipe p;
        LocalOutResult r = local_out_bounded_write(p.write_end, bytes.data(), bytes.size(), 50);
        EXPECT_GT(r.written, 0u);
        EXPECT_LT(r.written, bytes.size());
        EXPECT_EQ(r.end, LocalOutEnd::timed_out);
        EXPECT_EQ(p.drain().size(), r.written);
    }
    {
        SCOPED_TRACE("a pipe left non-blocking");
        TestPipe p(true);
        fcntl(p.write_end, F_SETFL, O_NONBLOCK);
        LocalOutResult r = local_out_bounded_write(p.write_end, bytes.data(), bytes.size(), 50);
        EXPECT_EQ(r.written, 0u);
        EXPECT_EQ(r.end, LocalOutEnd::timed_out);
    }
    {
        SCOPED_TRACE("a reader gone");
        TestPipe p;
        close(p.read_end);
        p.read_end = -1;
        LocalOutResult r = local_out_bounded_write(p.write_end, bytes.data(), 10, 50);
        EXPECT_EQ(r.end, LocalOutEnd::failed);
    }
    {
        SCOPED_TRACE("a full disk");
        int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        LocalOutResult r = local_out_bounded_write(full, bytes.data(), 10, 0);
        EXPECT_EQ(r.end, LocalOutEnd::full);
        close(full);
    }
    {
        SCOPED_TRACE("a pipe that keeps up");
        TestPipe p;
        LocalOutResult r = local_out_bounded_write(p.write_end, bytes.data(), 1000, 50);
        EXPECT_EQ(r.written, 1000u);
        EXPECT_EQ(r.end, LocalOutEnd::done);
    }
}

// ncurses writes on its own, and goes on after EINTR: under the guard its
// descriptor becomes /dev/null when the bound passes, so its loop ends.
TEST(LocalOutGuard, PutsDevNullUnderAWriteThatBlocks) {
    TestPipe p(true);
    int drawn = fcntl(p.write_end, F_DUPFD_CLOEXEC, 3);
    const std::string bytes(100000, 'g');
    local_out_guard_begin(drawn, 50);
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(drawn, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += size_t(n);
        if (n < 0 && errno != EINTR) break;
    }
    EXPECT_TRUE(local_out_guard_end());
    EXPECT_TRUE(is_dev_null(drawn));
    EXPECT_FALSE(is_dev_null(p.write_end));

    local_out_guard_begin(p.write_end, 50);
    EXPECT_FALSE(local_out_guard_end()) << "a guard that nothing held";
    EXPECT_FALSE(is_dev_null(p.write_end));
    close(drawn);
}

// A descriptor standing in for descriptor 1 for the time of a test, the
// copy's state fresh on both sides and the clock fake (it moves when told).
struct StdoutOn {
    int saved = -1;
    explicit StdoutOn(int fd) {
        std::fflush(stdout);
        saved = dup(1);
        dup2(fd, 1);
        local_out_reset();
        clock_use_fake(LocalTime{});
    }
    ~StdoutOn() { restore(); }
    void restore() {
        if (saved < 0) return;
        dup2(saved, 1);
        close(saved);
        saved = -1;
        local_out_reset();
        clock_use_system();
    }
};

struct StdoutPipe : TestPipe, StdoutOn {
    StdoutPipe() : StdoutOn(write_end) {}
};

std::string numbered_lines(int first, int count) {
    std::string out;
    for (int i = first; i < first + count; ++i)
        out += "\x1b[1;33mline " + std::to_string(i) + std::string(50, '.') + "\r";
    return out;
}

std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') continue;
        lines.push_back(bytes.substr(start, i - start));
        start = i + 1;
    }
    if (start < bytes.size()) lines.push_back(bytes.substr(start) + "<cut>");
    return lines;
}

// The reader stops in the middle of a line and reads again later: it gets
// the rest of that line, then whole lines from a later one on; the door was
// held once, for the bound, and the spell is told once.
TEST(LocalOutCopy, ASpellDropsTheCopyAndRejoinsAtALineStart) {
    StdoutPipe out;
    int next = 1;
    std::string first = numbered_lines(next, 2000);  // more than the pipe holds
    next += 2000;
    local_out_copy(first.data(), first.size());
    bool stalled = local_out_copy_stalled();
    LocalSpell spell = local_out_take_spell();
    std::string more = numbered_lines(next, 500);
    next += 500;
    local_out_copy(more.data(), more.size());  // dropped at once
    std::string got = out.drain();
    // The reader reads again; the copy is tried again a second later.
    std::string piece = numbered_lines(next, 3);
    next += 3;
    local_out_copy(piece.data(), piece.size());
    std::string too_soon = out.drain();
    clock_advance_ms(local_out_retry_ms);
    piece = numbered_lines(next, 3);
    local_out_copy(piece.data(), piece.size());
    std::string again = out.drain();
    LocalSpell second = local_out_take_spell();
    bool still = local_out_copy_stalled();
    out.restore();

    EXPECT_TRUE(stalled);
    EXPECT_EQ(spell, LocalSpell::copy);
    EXPECT_EQ(second, LocalSpell::none) << "one spell, told once";
    EXPECT_FALSE(still);
    EXPECT_EQ(too_soon, "");
    ASSERT_FALSE(again.empty()) << "the copy never came back";
    // Whole lines in order up to the one the spell cut, which the way back
    // finishes first; then whole lines in order from one after the dropped.
    EXPECT_NE(got.back(), '\r') << "the pipe was not cut mid-line";
    std::vector<std::string> lines = lines_of(got + again);
    int expected = 1;
    bool skipped = false;
    for (const std::string& line : lines) {
        int n = std::atoi(line.c_str() + line.find("line ") + 5);
        if (n != expected && !skipped && n > 2500) {
            skipped = true;  // the spell's gap
            expected = n;
        }
        EXPECT_EQ(line, lines_of(numbered_lines(expected, 1))[0]);
        ++expected;
    }
    EXPECT_TRUE(skipped);
    EXPECT_EQ((got + again).back(), '\r');
}

TEST(LocalOutCopy, AReaderGoneIsDroppedWithoutASpell) {
    signal(SIGPIPE, SIG_IGN);
    StdoutPipe out;
    close(out.read_end);
    out.read_end = -1;
    std::string lines = numbered_lines(1, 10);
    local_out_copy(lines.data(), lines.size());
    local_out_copy(lines.data(), lines.size());
    LocalSpell spell = local_out_take_spell();
    out.restore();
    EXPECT_EQ(spell, LocalSpell::none);
}

// A full disk fails at once; tried again a second later and still full,
// it is the same spell.
TEST(LocalOutCopy, AFullDiskIsOneSpell) {
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    StdoutOn out(full);
    close(full);
    std::string lines = numbered_lines(1, 10);
    local_out_copy(lines.data(), lines.size());
    LocalSpell first = local_out_take_spell();
    clock_advance_ms(local_out_retry_ms);
    local_out_copy(lines.data(), lines.size());
    clock_advance_ms(local_out_retry_ms);
    local_out_copy(lines.data(), lines.size());
    LocalSpell second = local_out_take_spell();
    bool stalled = local_out_copy_stalled();
    out.restore();
    EXPECT_EQ(first, LocalSpell::copy);
    EXPECT_EQ(second, LocalSpell::none);
    EXPECT_TRUE(stalled);
}

}  // namespace
