// platform/local_out.cpp - bounded writes to the sysop's screen: a timer
// signal that breaks off a write that blocks too long (and, for ncurses, puts
// /dev/null under its descriptor), and the spells of the local copy on
// descriptor 1 with the way back at a line start.
#include "platform/local_out.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.h"

namespace {

// ---- the timer ---------------------------------------------------------------

// A timer of its own, aimed at the thread that writes: an interval timer of
// the process (ITIMER_REAL) may be someone else's (libFuzzer's time-outs).
timer_t timer;
bool timer_ready = false;
bool timer_failed = false;
int null_fd = -1;
volatile sig_atomic_t fired = 0;
volatile sig_atomic_t redirect_fd = -1;

void on_timer(int) {
    int saved = errno;
    fired = 1;
    if (redirect_fd >= 0 && null_fd >= 0) dup3(null_fd, redirect_fd, O_CLOEXEC);
    errno = saved;
}

// Installed without SA_RESTART, so that the write under way returns.
bool make_timer() {
    if (timer_ready) return true;
    if (timer_failed) return false;
    timer_failed = true;
    if (null_fd < 0) null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int signo = SIGRTMIN + 2;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_timer;
    sigemptyset(&sa.sa_mask);
    if (sigaction(signo, &sa, nullptr) != 0) return false;
    struct sigevent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = signo;
    ev._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return false;
    timer_ready = true;
    timer_failed = false;
    return true;
}

bool arm(int redirect, int ms) {
    if (!make_timer()) return false;
    fired = 0;
    redirect_fd = redirect;
    struct itimerspec t {};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_nsec = long(ms % 1000) * 1000000L;
    timer_settime(timer, 0, &t, nullptr);
    return true;
}

bool disarm() {
    struct itimerspec off {};
    if (timer_ready) timer_settime(timer, 0, &off, nullptr);
    redirect_fd = -1;
    return fired != 0;
}

bool is_line_end(char c) {
    return c == '\r' || c == '\n';
}

// ---- the local copy on descriptor 1 --------------------------------------------

enum class Kind : uint8_t { unknown, never_blocks, may_block };
enum class Flow : uint8_t { flowing, stalled, rejoining, gone };

struct Copy {
    Kind kind = Kind::unknown;
    Flow flow = Flow::flowing;
    bool at_line_start = true;  // the reader's last byte ended a line (or it has none)
    // The rest of the line the reader got in part, for the way back.
    char tail[local_out_tail_capacity + 2];
    size_t tail_used = 0;
    bool tail_done = true;
    bool dropped_mid_line = false;  // bytes after the tail were dropped, the last not a line end
    // Told, and not over until a write after the way back got through: a
    // disk still full, or a reader that took only the tail, is the same spell.
    bool in_spell = false;
    int64_t last_try_ms = 0;
};

Copy copy;
LocalSpell noted = LocalSpell::none;

// A regular file never blocks (a full disk fails at once), nor does a device
// that is not a terminal (/dev/null); a pipe, socket or terminal may.
Kind kind_of_stdout() {
    struct stat st;
    if (fstat(1, &st) != 0) return Kind::may_block;
    if (S_ISREG(st.st_mode)) return Kind::never_blocks;
    if (S_ISCHR(st.st_mode) && !isatty(1)) return Kind::never_blocks;
    return Kind::may_block;
}

LocalOutResult write_copy(const char* bytes, size_t count, int bound_ms) {
    if (copy.kind == Kind::never_blocks) return local_out_bounded_write(1, bytes, count, 0);
    return local_out_bounded_write(1, bytes, count, bound_ms);
}

void drop(const char* bytes, size_t count) {
    if (count > 0) copy.dropped_mid_line = !is_line_end(bytes[count - 1]);
}

// Takes the bytes up to the first line end into the tail; the bytes of the
// piece it used.
size_t collect_tail(const char* bytes, size_t count) {
    if (copy.tail_done) return 0;
    size_t take = count;
    for (size_t i = 0; i < count; ++i) {
        if (is_line_end(bytes[i])) {
            take = i + 1;
            copy.tail_done = true;
            break;
        }
    }
    if (copy.tail_used + take > local_out_tail_capacity) {
        take = local_out_tail_capacity - copy.tail_used;
        std::memcpy(copy.tail + copy.tail_used, bytes, take);
        copy.tail_used += take;
        copy.tail[copy.tail_used++] = '\r';
        copy.tail[copy.tail_used++] = '\n';
        copy.tail_done = true;
        return take;
    }
    std::memcpy(copy.tail + copy.tail_used, bytes, take);
    copy.tail_used += take;
    return take;
}

void begin_spell(const char* bytes, size_t count, const LocalOutResult& r) {
    if (r.end == LocalOutEnd::failed) {
        copy.flow = Flow::gone;
        return;
    }
    copy.flow = Flow::stalled;
    copy.last_try_ms = clock_monotonic_ms();
    if (!copy.in_spell) local_out_note_spell(LocalSpell::copy);
    copy.in_spell = true;
    bool mid_line = r.written > 0 ? !is_line_end(bytes[r.written - 1]) : !copy.at_line_start;
    copy.tail_used = 0;
    copy.tail_done = !mid_line;
    copy.dropped_mid_line = false;
    bytes += r.written;
    count -= r.written;
    size_t used = collect_tail(bytes, count);
    drop(bytes + used, count - used);
}

// The rest of the cut line, once it is whole; then the copy flows again (at
// once when what was dropped ended a line).
bool try_rejoin() {
    if (!copy.tail_done) return false;
    int64_t now = clock_monotonic_ms();
    if (now - copy.last_try_ms < local_out_retry_ms && now >= copy.last_try_ms) return false;
    copy.last_try_ms = now;
    if (copy.kind == Kind::may_block && !local_out_ready(1)) return false;
    LocalOutResult r = write_copy(copy.tail, copy.tail_used, local_out_rejoin_ms);
    if (r.end == LocalOutEnd::failed) {
        copy.flow = Flow::gone;
        return false;
    }
    if (r.written < copy.tail_used) {
        std::memmove(copy.tail, copy.tail + r.written, copy.tail_used - r.written);
        copy.tail_used -= r.written;
        return false;
    }
    copy.tail_used = 0;
    copy.at_line_start = true;
    copy.flow = copy.dropped_mid_line ? Flow::rejoining : Flow::flowing;
    return true;
}

}  // namespace

LocalOutResult local_out_bounded_write(int fd, const char* bytes, size_t count, int bound_ms) {
    LocalOutResult r;
    bool guarded = bound_ms > 0 && count > 0 && arm(-1, bound_ms);
    while (r.written < count) {
        ssize_t n = write(fd, bytes + r.written, count - r.written);
        if (n > 0) {
            // A write that the timer broke off returns what it had written.
            r.written += size_t(n);
            if (fired && r.written < count) {
                r.end = LocalOutEnd::timed_out;
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            if (fired) {
                r.end = LocalOutEnd::timed_out;
                break;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever gave it: waited for
            // as a blocking one would be, within the bound.
            struct pollfd p = {fd, POLLOUT, 0};
            if (!guarded || fired || poll(&p, 1, bound_ms) == 0 || fired) {
                r.end = LocalOutEnd::timed_out;
                break;
            }
            continue;
        }
        r.end =
            n < 0 && (errno == ENOSPC || errno == EDQUOT) ? LocalOutEnd::full : LocalOutEnd::failed;
        break;
    }
    if (guarded) disarm();
    return r;
}

void local_out_guard_begin(int fd, int bound_ms) {
    arm(fd, bound_ms);
}

bool local_out_guard_end() {
    return disarm();
}

bool local_out_discard(int fd) {
    if (null_fd < 0) null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return null_fd >= 0 && dup3(null_fd, fd, O_CLOEXEC) >= 0;
}

bool local_out_ready(int fd) {
    struct pollfd p = {fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

void local_out_copy(const char* bytes, size_t count) {
    if (count == 0) return;
    if (copy.kind == Kind::unknown) copy.kind = kind_of_stdout();
    switch (copy.flow) {
        case Flow::gone:
            return;
        case Flow::stalled: {
            size_t used = collect_tail(bytes, count);
            bytes += used;
            count -= used;
            if (!try_rejoin()) {
                drop(bytes, count);
                return;
            }
            if (copy.flow == Flow::flowing) break;
            [[fallthrough]];
        }
        case Flow::rejoining: {
            size_t i = 0;
            while (i < count && !is_line_end(bytes[i])) ++i;
            if (i == count) return;  // still in the line the reader did not see begin
            bytes += i + 1;
            count -= i + 1;
            copy.flow = Flow::flowing;
            break;
        }
        case Flow::flowing:
            break;
    }
    if (count == 0) return;
    LocalOutResult r = write_copy(bytes, count, local_out_bound_ms);
    if (r.end == LocalOutEnd::done) {
        copy.at_line_start = is_line_end(bytes[count - 1]);
        copy.in_spell = false;
        return;
    }
    begin_spell(bytes, count, r);
}

void local_out_reset() {
    copy.kind = Kind::unknown;
    copy.flow = Flow::flowing;
    copy.at_line_start = true;
    copy.tail_used = 0;
    copy.tail_done = true;
    copy.dropped_mid_line = false;
    copy.in_spell = false;
    noted = LocalSpell::none;
}

bool local_out_copy_stalled() {
    return copy.flow == Flow::stalled || copy.flow == Flow::rejoining;
}

void local_out_note_spell(LocalSpell which) {
    noted = which;
}

LocalSpell local_out_take_spell() {
    LocalSpell n = noted;
    noted = LocalSpell::none;
    return n;
}
