// tests/support/line_pair.cpp - socketpair, telnet and pty pairs for the line
// tests, and peers that read with deadlines, never by sleeping.
#include "tests/support/line_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/telnet.h"
#include "tests/support/fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

// One read after waiting up to `wait_ms`; false at end of file or error.
bool read_some(int fd, std::string& into, int wait_ms, size_t max = 65536) {
    // A time-out or a failed poll returns true, as nothing has come yet; the callers then test
    // their own deadline. False is kept for the case where no more bytes can follow.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return true;
    char buf[65536];
    // The limit lets peer_read_count leave later bytes in the line: with 10 wanted and 7 held, at
    // most 3 are read here.
    ssize_t n = read(fd, buf, max < sizeof buf ? max : sizeof buf);
    if (n > 0) {
        into.append(buf, size_t(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    // Reached with n at 0, the end of file, or with a lasting error such as EIO on a pty master
    // whose slave side has closed.
    return false;
}

}  // namespace

// Descriptors go back to -1 once closed, so a second call, or the destructor after an explicit
// reset, doesn't close a number that has since been given to something else.
void LinePair::reset() {
    if (door_fd >= 0) close(door_fd);
    if (peer_fd >= 0) close(peer_fd);
    door_fd = peer_fd = -1;
    device.clear();
}

const char* pair_name(PairKind kind) {
    switch (kind) {
        case PairKind::socket:
            return "socket";
        case PairKind::telnet:
            return "telnet";
        case PairKind::pty:
            return "pty";
    }
    return "?";
}

void make_line_pair(LinePair& pair, PairKind kind) {
    pair.kind = kind;
    if (kind == PairKind::pty) {
        pair.peer_fd = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave has to be granted and unlocked before it can be opened by its path. No slave
        // is opened here, so door_fd keeps its -1.
        grantpt(pair.peer_fd);
        unlockpt(pair.peer_fd);
        pair.device = ptsname(pair.peer_fd);
    } else {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        pair.door_fd = sv[0];
        pair.peer_fd = sv[1];
        // The text carries the descriptor's number, so it is good only while door_fd stays open;
        // for sv[0] = 5 it is "fd:5" or "telnet:5".
        pair.device = (kind == PairKind::telnet ? "telnet:" : "fd:") + std::to_string(sv[0]);
    }
    // The environment belongs to the whole process: these values replace earlier ones and outlast
    // the pair, since reset() clears only the device text.
    setenv("VEXCOM1", pair.device.c_str(), 1);
    // The door's own bytes, exactly; tests of the terminal profiles set theirs.
    setenv("VEXCHARSET", "cp437", 1);
    setenv("VEXCLEARHOME", "off", 1);
}

// A short write is carried on from where it stopped. On any error but EINTR the rest is dropped
// without a report, so a test notices only by what the door fails to receive.
void peer_send(const LinePair& pair, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(pair.peer_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

std::string peer_read_now(const LinePair& pair) {
    std::string got;
    size_t before;
    // One read may not empty the line, so reading goes on until a pass adds nothing; the zero wait
    // keeps that last pass from blocking.
    do {
        before = got.size();
        if (!read_some(pair.peer_fd, got, 0)) break;
    } while (got.size() != before);
    return got;
}

// At the deadline or the end of the line the result is shorter than count, and the caller has to
// check its size.
std::string peer_read_count(const LinePair& pair, size_t count, int deadline_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    std::string got;
    while (got.size() < count && ms_left(end) > 0) {
        if (!read_some(pair.peer_fd, got, ms_left(end), count - got.size())) break;
    }
    return got;
}

std::string peer_read_until(const LinePair& pair, std::string_view needle, int deadline_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    std::string got;
    // The search covers all that has come so far, so a needle split over two reads is still found.
    // The result may run on past the needle, and lacks it when the deadline passed first.
    while (got.find(needle) == std::string::npos && ms_left(end) > 0) {
        if (!read_some(pair.peer_fd, got, ms_left(end))) break;
    }
    return got;
}

bool peer_sees_end(const LinePair& pair, int deadline_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    std::string junk;
    while (ms_left(end) > 0) {
        pollfd p{pair.peer_fd, POLLIN, 0};
        if (poll(&p, 1, ms_left(end)) <= 0) continue;
        char buf[4096];
        ssize_t n = read(pair.peer_fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return true;
    }
    return false;
}

void peer_hang_up(LinePair& pair) {
    if (pair.peer_fd >= 0) close(pair.peer_fd);
    pair.peer_fd = -1;
}

// Fills the buffers until the kernel refuses a single byte. Both are shrunk first so that little
// filler is enough, and the door's end is non-blocking meanwhile, so that a full line shows as a
// failed write instead of hanging the test.
size_t fill_door_side(const LinePair& pair) {
    int small = 4096;
    setsockopt(pair.door_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair.peer_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    int flags = fcntl(pair.door_fd, F_GETFL);
    fcntl(pair.door_fd, F_SETFL, flags | O_NONBLOCK);
    static const char filler[512] = {};
    size_t total = 0;
    // A 512-byte piece can be refused while a smaller one still fits, so the size is halved after
    // each refusal: 512, 256, down to 1, then 0 ends the loop.
    for (size_t piece = sizeof filler; piece > 0; piece /= 2) {
        for (;;) {
            ssize_t n = write(pair.door_fd, filler, piece);
            if (n <= 0) break;
            total += size_t(n);
        }
    }
    fcntl(pair.door_fd, F_SETFL, flags);
    return total;
}

std::string telnet_greeting_bytes() {
    TelnetState t;
    return telnet_greeting(t);
}

// The thread starts inside the initializer list. This works because thread_ is the last member
// declared, so the mutex, the condition variable and the text exist before run() uses them.
SlowReader::SlowReader(int fd, size_t piece) : fd_(fd), piece_(piece), thread_([this] { run(); }) {}

SlowReader::~SlowReader() {
    stop();
}

// The lock is let go before the join, because run() needs it to see the flag. An idle reader
// notices within about 50 ms, its longest wait for input; a repeated stop finds nothing to join.
void SlowReader::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) thread_.join();
}

void SlowReader::run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        std::string piece;
        // Read without the lock, so that wait_for and stop aren't held up while the line is quiet.
        bool open = read_some(fd_, piece, 50, piece_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            got_ += piece;
        }
        changed_.notify_all();
        if (!open) return;
    }
}

// Gives everything collected so far, which may be more than count, or less after the deadline.
// Only the count ends the wait early; the end of the line does not.
std::string SlowReader::wait_for(size_t count, int deadline_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(deadline_ms),
                      [&] { return got_.size() >= count; });
    return got_;
}
