// platform/attach_client.cpp - the sysop's side of the console socket: the
// connection to a door, the wait for its hello, blocking sends.
#include "platform/attach_client.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/attach_dir.h"
#include "platform/clock.h"

// ---- the sysop's side ----------------------------------------------------------

int attach_connect(const std::string& path) {
    sockaddr_un addr;
    if (!attach_socket_address(path, addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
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
