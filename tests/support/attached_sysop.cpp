// tests/support/attached_sysop.cpp - the test's own attached console: the
// wire read into a screen model, dumped through the screen's own dumps; a
// shell's bytes collected as they came; the impostor child.
#include "tests/support/attached_sysop.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/attach_dir.h"

// Acts as a console attached to a door's socket. The constructor connects, takes the hello and
// asks for the screen; after that bytes are read only inside the waiting calls, where read_until
// calls read_for and the decoded bytes update view_ and model_. The dumps therefore show the state
// as of the last wait. Sending goes straight to the socket and does nothing once fd_ is -1.
static int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

AttachedSysop::AttachedSysop(const std::string& socket_path, int timeout_ms) {
    // One deadline covers both connecting and the hello: if connecting takes 3000 of 10000 ms,
    // 7000 are left. The poll without descriptors is a 20 ms pause between tries.
    int64_t deadline = now_ms() + timeout_ms;
    while ((fd_ = attach_connect(socket_path)) < 0 && now_ms() < deadline) poll(nullptr, 0, 20);
    if (fd_ < 0) {
        ADD_FAILURE() << "no door answers on " << socket_path;
        return;
    }
    if (!attach_await_hello(fd_, reader_, view_, model_, int(deadline - now_ms()))) {
        ADD_FAILURE() << "no hello on " << socket_path;
        detach();
        return;
    }
    attach_send(fd_, attach_show_bytes());
}

AttachedSysop::~AttachedSysop() {
    detach();
}

// May be called again, as the destructor does: fd_ is -1 after the first time, so nothing is
// closed twice.
void AttachedSysop::detach() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// Reads what the door sent for up to timeout_ms; false when the door closed.
bool AttachedSysop::read_for(int timeout_ms) {
    if (fd_ < 0 || gone_) return false;
    pollfd p{fd_, POLLIN, 0};
    // Silence is not an end: a time-out gives true, and read_until decides whether to go on.
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    uint8_t buf[8192];
    ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    // recv gives 0 when the other side has closed; EAGAIN and EINTR only mean that nothing could
    // be read this time.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        gone_ = true;
        return false;
    }
    if (n > 0 && !attach_client_reads(reader_, buf, size_t(n), view_, model_)) {
        ADD_FAILURE() << "the door's bytes broke the wire";
        gone_ = true;
        return false;
    }
    return true;
}

bool AttachedSysop::read_until(const std::function<bool()>& done, int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        if (done()) return true;
        int64_t left = deadline - now_ms();
        // One read waits 100 ms at most, and less when the deadline is nearer.
        if (left <= 0 || !read_for(int(std::min<int64_t>(left, 100)))) break;
    }
    // Asked once more because a failed read may itself have met the condition: door_gone waits for
    // gone_, which read_for sets just before giving false.
    return done();
}

bool AttachedSysop::expect(const std::string& text, int timeout_ms) {
    if (read_until([&] { return dump().find(text) != std::string::npos; }, timeout_ms)) return true;
    ADD_FAILURE() << "the attached screen never showed \"" << text << "\"; it shows:\n" << dump();
    return false;
}

// Holds at once if the text is not on the screen yet, so wait for it with expect first.
bool AttachedSysop::expect_gone(const std::string& text, int timeout_ms) {
    if (read_until([&] { return dump().find(text) == std::string::npos; }, timeout_ms)) return true;
    ADD_FAILURE() << "the attached screen still shows \"" << text << "\":\n" << dump();
    return false;
}

bool AttachedSysop::door_gone(int timeout_ms) {
    return read_until([&] { return gone_; }, timeout_ms);
}

void AttachedSysop::key(uint8_t ascii, uint8_t scan) {
    if (fd_ >= 0) attach_send(fd_, attach_key_bytes(ascii, scan));
}

void AttachedSysop::type(const std::string& keys) {
    for (char c : keys) key(uint8_t(c));
}

void AttachedSysop::offer_terminal(int rows, int columns, const std::string& term) {
    if (fd_ >= 0) attach_send(fd_, attach_size_bytes(rows, columns, term));
}

bool AttachedSysop::expect_shell(const std::string& text, int timeout_ms) {
    // Searches all the shell output collected so far, so a text that was found before is found
    // again at once.
    if (read_until([&] { return view_.shell_output.find(text) != std::string::npos; }, timeout_ms))
        return true;
    ADD_FAILURE() << "the shell never wrote \"" << text << "\"; it wrote:\n" << view_.shell_output;
    return false;
}

void AttachedSysop::type_into_shell(const std::string& bytes) {
    if (fd_ >= 0) attach_send(fd_, attach_typed_bytes(bytes));
}

bool AttachedSysop::shell_ended(int timeout_ms) {
    return read_until([&] { return view_.shell_ended; }, timeout_ms);
}

std::string AttachedSysop::dump() const {
    return screen_dump(model_);
}

std::string AttachedSysop::row(int n) const {
    std::string r = screen_dump_rows(model_, n, n);
    // Drops one character in front and two behind, which leaves the text between the '|' marks.
    return r.size() >= 3 ? r.substr(1, r.size() - 3) : r;
}

std::string AttachedSysop::attrs(int n) const {
    return screen_dump_attrs(model_, n);
}

std::string door_socket_path(const std::string& run_dir, const BbsFixture& bbs, int node) {
    std::error_code ec;
    std::string dir = std::filesystem::weakly_canonical(run_dir, ec).string();
    if (ec) dir = run_dir;
    return attach_socket_path(dir, attach_store_id(bbs.config_file, bbs.system_dir), node);
}

ForeignListener::ForeignListener(const std::string& path, unsigned uid) {
    if (geteuid() != 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.data(), path.size());
    AttachHello hello;
    hello.node = 1;
    hello.caller = "IMPOSTOR";
    const std::string greeting = attach_hello_bytes(hello);
    int ready[2], report[2];
    if (pipe(ready) != 0) return;
    if (pipe(report) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // Nothing of the test's stays open here: a caller's line held by
        // this child would never hang up.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != ready[1] && fd != report[1]) close(fd);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            setgid(uid) != 0 || setuid(uid) != 0 || listen(fd, 4) != 0)
            _exit(1);
        if (write(ready[1], "1", 1) != 1) _exit(1);
        for (;;) {
            int client = accept(fd, nullptr, nullptr);
            if (client < 0) continue;
            send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
            uint64_t sent = 0;
            char buf[4096];
            ssize_t n;
            while ((n = read(client, buf, sizeof buf)) > 0) sent += uint64_t(n);
            close(client);
            if (write(report[1], &sent, sizeof sent) != sizeof sent) _exit(1);
        }
    }
    close(ready[1]);
    close(report[1]);
    char c = 0;
    pollfd p{ready[0], POLLIN, 0};
    bool up = pid > 0 && poll(&p, 1, 10000) == 1 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!up) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(report[0]);
        return;
    }
    pid_ = pid;
    report_fd_ = report[0];
}

ForeignListener::~ForeignListener() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (report_fd_ >= 0) close(report_fd_);
}

bool ForeignListener::next_client(size_t& bytes_sent, int timeout_ms) {
    uint64_t sent = 0;
    pollfd p{report_fd_, POLLIN, 0};
    if (report_fd_ < 0 || poll(&p, 1, timeout_ms) != 1 ||
        read(report_fd_, &sent, sizeof sent) != sizeof sent)
        return false;
    bytes_sent = size_t(sent);
    return true;
}
