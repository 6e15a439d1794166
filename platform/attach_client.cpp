// platform/attach_client.cpp - the sysop's side of the console socket: the
// connection to a door with its peer checked, the wait for its hello, sends
// and reads, a door's marker, and this terminal during a door's shell.
#include "platform/attach_client.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include "platform/attach_dir.h"
#include "platform/clock.h"
#include "platform/wait.h"

// How long a door whose queue of new clients is full is waited for.
constexpr int connect_timeout_ms = 2000;

// The owner of the directory the socket is in (-1 when it cannot be told).
static uid_t directory_owner(const std::string& socket_path) {
    char real[PATH_MAX];
    std::string dir = realpath(socket_path.c_str(), real) ? std::string(real) : socket_path;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// The door's user must be ours; root may attach to a door of the user whose
// run directory it is (a door uses only a directory of its own user, or of
// root). Anyone else listening there is an impostor.
int attach_connect(const std::string& path, AttachPeer* peer) {
    AttachPeer seen;
    if (peer) *peer = seen;
    sockaddr_un addr;
    if (!attach_socket_address(path, addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int64_t deadline = clock_real_ms() + connect_timeout_ms;
    int rc;
    while ((rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr)) != 0 &&
           (errno == EAGAIN || errno == EINTR) && clock_real_ms() < deadline)
        poll(nullptr, 0, 20);  // a full queue: the door takes its clients when it waits
    if (rc != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ucred cred{};
    socklen_t size = sizeof cred;
    uid_t me = geteuid();
    bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0;
    seen.uid = cred.uid;
    if (!known || (cred.uid != me && !(me == 0 && cred.uid == directory_owner(path)))) {
        close(fd);
        seen.answer = AttachAnswer::impostor;
        if (peer) *peer = seen;
        return -1;
    }
    seen.answer = AttachAnswer::door;
    if (peer) *peer = seen;
    return fd;
}

void attach_close(int fd) {
    if (fd >= 0) close(fd);
}

// The sysop's side waits in real time (clock_real_ms), whatever clock a door
// would use.
bool attach_await_hello(int fd, AttachReader& r, AttachView& view, ScreenModel& model,
                        int timeout_ms) {
    int64_t deadline = clock_real_ms() + timeout_ms;
    while (!view.have_hello) {
        int64_t left = deadline - clock_real_ms();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int got = poll(&p, 1, int(left));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        uint8_t buf[512];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0 || !attach_client_reads(r, buf, size_t(n), view, model)) return false;
    }
    return true;
}

bool attach_send(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool attach_receive(int fd, AttachReader& r, AttachView& view, ScreenModel& model) {
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0 || !attach_client_reads(r, buf, size_t(n), view, model)) return false;
    }
}

// ---- a door's marker -------------------------------------------------------------

bool attach_marker_live(const std::string& path, std::string& reason) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool live = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_GETLK, &lock) == 0 &&
                lock.l_type != F_UNLCK;
    reason.clear();
    char buf[64];
    ssize_t n = live ? read(fd, buf, sizeof buf) : 0;
    for (ssize_t i = 0; i < n && buf[i] >= ' ' && buf[i] < 127; ++i) reason += buf[i];
    close(fd);
    return live;
}

// ---- this terminal during a door's shell -----------------------------------------

bool attach_terminal_size(int& rows, int& columns) {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    columns = ws.ws_col;
    return true;
}

static termios relay_saved;
static bool relay_raw = false;
static struct sigaction relay_resize_before;
static volatile sig_atomic_t relay_resized_flag;

static void note_resize(int) {
    relay_resized_flag = 1;
}

void attach_relay_begin() {
    relay_raw = tcgetattr(0, &relay_saved) == 0;
    if (relay_raw) {
        termios mode = relay_saved;
        cfmakeraw(&mode);
        tcsetattr(0, TCSANOW, &mode);
    }
    struct sigaction on_resize {};
    on_resize.sa_handler = note_resize;
    sigemptyset(&on_resize.sa_mask);
    sigaction(SIGWINCH, &on_resize, &relay_resize_before);
    relay_resized_flag = 0;
}

void attach_relay_end() {
    sigaction(SIGWINCH, &relay_resize_before, nullptr);
    if (relay_raw) tcsetattr(0, TCSANOW, &relay_saved);
    relay_raw = false;
}

bool attach_relay_resized() {
    if (!relay_resized_flag) return false;
    relay_resized_flag = 0;
    return true;
}

bool attach_relay_wait(int fd, int timeout_ms, std::string& typed, bool& door_ready) {
    door_ready = false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) return true;  // nothing, or a new size
    door_ready = fds[0].revents != 0;
    if (fds[1].revents & POLLIN) {
        char buf[512];
        ssize_t n = read(0, buf, sizeof buf);
        if (n > 0) {
            typed.append(buf, size_t(n));
            return true;
        }
        return n < 0 && (errno == EINTR || errno == EAGAIN);
    }
    return (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// ---- the door's connection among the waits -------------------------------------

static int followed_fd = -1;
static AttachReader* followed_reader;
static AttachView* followed_view;
static ScreenModel* followed_model;
static bool* followed_gone;

static short follow_wanted() {
    return *followed_gone ? 0 : POLLIN;
}

static void follow_ready(short) {
    if (!attach_receive(followed_fd, *followed_reader, *followed_view, *followed_model))
        *followed_gone = true;
}

void attach_follow(int fd, AttachReader& r, AttachView& view, ScreenModel& model, bool& gone) {
    attach_unfollow();
    followed_fd = fd;
    followed_reader = &r;
    followed_view = &view;
    followed_model = &model;
    followed_gone = &gone;
    wait_register({fd, follow_wanted, follow_ready});
}

void attach_unfollow() {
    if (followed_fd < 0) return;
    wait_unregister(followed_fd);
    followed_fd = -1;
}
