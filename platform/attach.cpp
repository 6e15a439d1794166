// platform/attach.cpp - the door's console on a Unix socket: the listening
// socket and its removal at exit, the door's attached clients (each sent what
// changed on the screen since it last looked) and a shell's pseudo-terminal
// relayed to the client that asked for it.
#include "platform/attach.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/wait.h"

// ---- the door's side -----------------------------------------------------------

struct AttachClient {
    int fd = -1;
    int id = 0;
    AttachAsked asked;
    AttachReader in;
    std::string out;  // what the socket has not taken yet
    size_t out_done = 0;
    // What this client was last sent, so that only changes go out.
    ScreenCell shown[screen_rows][screen_columns];
    int shown_col = 0, shown_row = 0;
    bool shown_valid = false;
    uint32_t bells_seen = 0;
};

static AttachClient clients[attach_max_clients];
int attach_watcher_count = 0;
static int listen_fd = -1;
static std::string socket_path;
static dev_t socket_dev;
static ino_t socket_ino;
static AttachDescribe describe_door = nullptr;
static AttachKeyTaker door_takes_key = nullptr;
static int64_t last_refresh_ms, last_key_look_ms;
static int last_client_id = 0;
static int key_sender = 0;

// The shell on a client's terminal: the pseudo-terminal's two ends (the door
// holds the slave open too, so that the master never reads as hung up before
// the program has opened it), the client, and what it typed that the
// terminal has not taken yet.
static int shell_master = -1, shell_slave = -1;
static AttachClient* shell_client = nullptr;
static bool shell_started = false;  // its client has been told
static bool shell_output_ended = false;
static std::string shell_typed;

static void end_shell_terminal();

static void drop_client(AttachClient& c) {
    if (c.fd < 0) return;
    if (&c == shell_client) {
        // The sysop's terminal is gone: so is the shell's, as when a
        // terminal window is closed.
        end_shell_terminal();
        program_hang_up();
    }
    wait_unregister(c.fd);
    close(c.fd);
    if (c.asked.watching) --attach_watcher_count;
    c.fd = -1;
    c.asked = AttachAsked();
    c.in = AttachReader();
    c.out.clear();
    c.out_done = 0;
    c.shown_valid = false;
}

// Hands the socket what it takes now; a client that cannot be written to
// any more is dropped. The door never waits for a client.
static void flush_client(AttachClient& c) {
    while (c.fd >= 0 && c.out_done < c.out.size()) {
        ssize_t n = send(c.fd, c.out.data() + c.out_done, c.out.size() - c.out_done,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out_done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            drop_client(c);
            return;
        }
    }
    c.out.clear();
    c.out_done = 0;
}

// The rows, cursor and bells that changed since the client last looked.
// Nothing new is put together while the socket still holds the last frame:
// a slow client gets fewer frames, never an ever-growing queue.
static void refresh_client(AttachClient& c) {
    if (c.fd < 0 || !c.asked.watching || !c.out.empty()) return;
    if (&c == shell_client && shell_started) return;  // its terminal is the shell's
    for (int r = 0; r < screen_rows; ++r) {
        if (c.shown_valid && std::memcmp(c.shown[r], screen.cells[r], sizeof c.shown[r]) == 0)
            continue;
        std::memcpy(c.shown[r], screen.cells[r], sizeof c.shown[r]);
        c.out += 'R';
        c.out += char(r + 1);
        for (const ScreenCell& cell : screen.cells[r]) {
            c.out += char(cell.ch);
            c.out += char(cell.attr);
        }
    }
    if (!c.shown_valid || c.shown_col != screen.cursor_col || c.shown_row != screen.cursor_row) {
        c.shown_col = screen.cursor_col;
        c.shown_row = screen.cursor_row;
        c.out += 'C';
        c.out += char(c.shown_col);
        c.out += char(c.shown_row);
    }
    if (c.bells_seen != screen.bells) {
        c.bells_seen = screen.bells;
        c.out += 'B';
    }
    c.shown_valid = true;
    if (c.out.empty()) return;
    c.out += 'D';
    flush_client(c);
}

static void set_window_size(int fd, const AttachAsked& asked) {
    winsize ws{};
    ws.ws_row = uint16_t(std::clamp(asked.rows, 1, 0xFFFF));
    ws.ws_col = uint16_t(std::clamp(asked.columns, 1, 0xFFFF));
    ioctl(fd, TIOCSWINSZ, &ws);
}

static void read_client(AttachClient& c) {
    uint8_t buf[512];
    for (int turns = 0; c.fd >= 0 && turns < 16; ++turns) {
        ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            drop_client(c);
            return;
        }
        bool was_watching = c.asked.watching;
        int rows = c.asked.rows, columns = c.asked.columns;
        bool for_shell = &c == shell_client;
        c.asked.show = false;
        key_sender = c.id;
        c.asked.keys_typed = for_shell;  // the shell's client types into the shell
        bool whole = attach_door_reads(c.in, buf, size_t(n), c.asked, door_takes_key);
        key_sender = 0;
        if (c.asked.watching && !was_watching) {
            ++attach_watcher_count;
            c.bells_seen = screen.bells;
        }
        if (!whole) {
            drop_client(c);
            return;
        }
        if (for_shell) {
            if (shell_typed.size() + c.asked.typed.size() <= attach_max_typed)
                shell_typed += c.asked.typed;
            if (c.asked.rows != rows || c.asked.columns != columns)
                set_window_size(shell_master, c.asked);
        }
        c.asked.typed.clear();
        if (c.asked.show) {
            c.shown_valid = false;
            refresh_client(c);
        }
    }
}

static void service_client(AttachClient& c, short revents) {
    if (revents & (POLLIN | POLLHUP | POLLERR)) read_client(c);
    if (c.fd >= 0 && (revents & POLLOUT)) {
        flush_client(c);
        refresh_client(c);  // what changed while the socket was full
    }
    if (c.fd >= 0 && (revents & POLLNVAL)) drop_client(c);
}

template <int slot>
static short client_wanted() {
    const AttachClient& c = clients[slot];
    return short(POLLIN | (c.out_done < c.out.size() ? POLLOUT : 0));
}

template <int slot>
static void client_ready(short revents) {
    service_client(clients[slot], revents);
}

static const WaitSource client_sources[attach_max_clients] = {
    {-1, client_wanted<0>, client_ready<0>},
    {-1, client_wanted<1>, client_ready<1>},
    {-1, client_wanted<2>, client_ready<2>},
    {-1, client_wanted<3>, client_ready<3>},
};

// Only the socket's owner, or root, may attach; the socket's mode says the
// same, and this holds even where a file system ignores it.
static bool peer_allowed(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
    return cred.uid == geteuid() || cred.uid == 0;
}

static void accept_clients(short) {
    for (;;) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        int slot = 0;
        while (slot < attach_max_clients && clients[slot].fd >= 0) ++slot;
        if (slot == attach_max_clients || !peer_allowed(fd)) {
            close(fd);
            continue;
        }
        AttachClient& c = clients[slot];
        c.fd = fd;
        c.id = ++last_client_id;
        AttachHello hello;
        if (describe_door) describe_door(hello);
        c.out = attach_hello_bytes(hello);
        WaitSource source = client_sources[slot];
        source.fd = fd;
        wait_register(source);
        flush_client(c);
    }
}

// Something listens there: a door that is running, or another process that
// must not lose its socket. A probe that finds the queue full counts too;
// it never waits.
static bool something_listens(const sockaddr_un& addr) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool listens =
        connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
    close(fd);
    return listens;
}

static AttachRefusal refusal = AttachRefusal::none;
static std::string refusal_path;
// The marker of a door that offers no console, held locked while it runs.
static int marker_fd = -1;
static std::string marker_path;
static dev_t marker_dev;
static ino_t marker_ino;

static void set_exit_hook() {
    static bool hook_set = false;
    if (!hook_set) {
        process_on_exit(attach_withdraw);
        hook_set = true;
    }
}

// Leaves the marker with the reason in the run directory, when it can be
// written there: made new (never through a link, never into another's file)
// or taking the place of one a door that did not end in order left.
static void leave_marker(const std::string& dir, const std::string& store, int node) {
    std::string path = attach_marker_path(dir, store, node);
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) break;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            st.st_nlink != 1)
            return;
        int old = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        bool stale = old >= 0 && fcntl(old, F_SETLK, &lock) == 0;
        if (stale) unlink(path.c_str());
        if (old >= 0) close(old);
        if (!stale) return;  // another door of that store and node holds it
    }
    if (fd < 0) return;
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    struct stat st;
    std::string text = std::string(attach_refusal_text(refusal)) + "\n";
    if (fcntl(fd, F_SETLK, &lock) != 0 || fstat(fd, &st) != 0 ||
        !write_all(fd, text.data(), text.size())) {
        unlink(path.c_str());
        close(fd);
        return;
    }
    marker_fd = fd;
    marker_path = path;
    marker_dev = st.st_dev;
    marker_ino = st.st_ino;
    set_exit_hook();
}

// A name in the run directory goes only while it is still this door's.
static void remove_if_ours(const std::string& path, dev_t dev, ino_t ino) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) unlink(path.c_str());
}

static void drop_marker() {
    if (marker_fd < 0) return;
    remove_if_ours(marker_path, marker_dev, marker_ino);
    close(marker_fd);
    marker_fd = -1;
}

static bool refuse(AttachRefusal why, const std::string& path, const AttachRunDir& dir,
                   const std::string& store, int node) {
    refusal = why;
    refusal_path = path;
    if (why != AttachRefusal::no_run_dir && why != AttachRefusal::not_a_directory)
        leave_marker(dir.path, store, node);
    return false;
}

bool attach_offer(const std::string& store, int node, AttachDescribe describe,
                  AttachKeyTaker take_key) {
    if (listen_fd >= 0) return true;
    drop_marker();
    refusal = AttachRefusal::none;
    AttachRunDir dir = attach_run_dir(AttachSide::door);
    if (dir.refusal != AttachRefusal::none) return refuse(dir.refusal, dir.path, dir, store, node);
    std::string path = attach_socket_path(dir.path, store, node);
    sockaddr_un addr;
    if (!attach_socket_address(path, addr))
        return refuse(AttachRefusal::name_too_long, path, dir, store, node);

    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return refuse(AttachRefusal::not_a_socket, path, dir, store, node);
        if (something_listens(addr))
            return refuse(AttachRefusal::socket_in_use, path, dir, store, node);
        unlink(path.c_str());  // left by a door that did not end in order
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return refuse(AttachRefusal::cannot_listen, path, dir, store, node);
    mode_t old_mask = umask(0177);
    bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    umask(old_mask);
    if (!bound || chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0 ||
        lstat(path.c_str(), &st) != 0) {
        if (bound) unlink(path.c_str());
        close(fd);
        return refuse(AttachRefusal::cannot_listen, path, dir, store, node);
    }
    listen_fd = fd;
    socket_path = path;
    socket_dev = st.st_dev;
    socket_ino = st.st_ino;
    describe_door = describe;
    door_takes_key = take_key;
    wait_register({fd, nullptr, accept_clients});
    set_exit_hook();
    return true;
}

AttachRefusal attach_refusal() {
    return refusal;
}

const std::string& attach_refusal_path() {
    return refusal_path;
}

// Also the exit hook, after a crash report too: like the terminal's hook it
// still uses the heap there (the last screen is put together as at any
// refresh).
void attach_withdraw() {
    drop_marker();
    // The last screen (a door that exits at once shows no later wait) goes to
    // whoever watches, as far as their socket takes it, before they are dropped.
    attach_refresh();
    for (AttachClient& c : clients) drop_client(c);
    if (listen_fd < 0) return;
    wait_unregister(listen_fd);
    close(listen_fd);
    listen_fd = -1;
    remove_if_ours(socket_path, socket_dev, socket_ino);
    socket_path.clear();
}

const std::string& attach_path() {
    return socket_path;
}

void attach_refresh() {
    if (attach_watcher_count == 0) return;
    last_refresh_ms = clock_monotonic_ms();
    for (AttachClient& c : clients) refresh_client(c);
}

void attach_refresh_if_due() {
    if (clock_monotonic_ms() - last_refresh_ms >= 20) attach_refresh();
}

void attach_take_keys() {
    int64_t now = clock_monotonic_ms();
    if (now - last_key_look_ms < 10) return;
    last_key_look_ms = now;
    for (AttachClient& c : clients) {
        if (c.asked.watching) read_client(c);
    }
}

// ---- a shell on an attached sysop's terminal ----------------------------------

int attach_key_sender() {
    return key_sender;
}

// What the shell writes is read only while its client's socket keeps up.
constexpr size_t shell_backlog = 16384;

static short shell_wanted() {
    short events = 0;
    if (shell_client && !shell_output_ended &&
        shell_client->out.size() - shell_client->out_done < shell_backlog)
        events |= POLLIN;
    if (!shell_typed.empty()) events |= POLLOUT;
    return events;
}

// Reads one piece of what the shell wrote and queues it for its client;
// gives its size (0: nothing there now).
static size_t pass_shell_output() {
    char buf[4096];
    ssize_t n = read(shell_master, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n <= 0) {
        shell_output_ended = true;
        return 0;
    }
    shell_client->out += attach_shell_bytes(std::string_view(buf, size_t(n)));
    return size_t(n);
}

static void shell_ready(short revents) {
    if (!shell_client) return;
    if ((revents & POLLOUT) && !shell_typed.empty()) {
        ssize_t n = write(shell_master, shell_typed.data(), shell_typed.size());
        if (n > 0) shell_typed.erase(0, size_t(n));
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        pass_shell_output();
        flush_client(*shell_client);
    }
}

// The program starts on the pseudo-terminal: its client gets the screen as
// it stands (the shell's hint on it), then the word that the shell has its
// terminal now.
static void shell_starts(ProgramHandOver how) {
    if (how != ProgramHandOver::own_terminal || !shell_client || shell_started) return;
    refresh_client(*shell_client);
    shell_started = true;
    shell_client->out += attach_shell_bytes("");
    flush_client(*shell_client);
}

static void end_shell_terminal() {
    if (shell_master >= 0) {
        wait_unregister(shell_master);
        close(shell_master);
    }
    if (shell_slave >= 0) close(shell_slave);
    shell_master = shell_slave = -1;
    shell_client = nullptr;
    shell_started = false;
    shell_output_ended = false;
    shell_typed.clear();
}

bool attach_shell_open(int id, ProgramTerminal& terminal) {
    AttachClient* c = nullptr;
    for (AttachClient& each : clients)
        if (each.fd >= 0 && id != 0 && each.id == id) c = &each;
    if (!c || !c->asked.watching || !c->asked.sized || shell_client) return false;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        if (master >= 0) close(master);
        return false;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        close(master);
        return false;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    set_window_size(master, c->asked);
    static bool hook_set = false;
    if (!hook_set) {
        program_on_run(shell_starts, nullptr);
        hook_set = true;
    }
    shell_master = master;
    shell_slave = slave;
    shell_client = c;
    shell_typed.clear();
    wait_register({master, shell_wanted, shell_ready});
    terminal.path = name;
    terminal.type = c->asked.term;
    return true;
}

void attach_shell_close() {
    if (shell_client) {
        // What the program wrote last, up to a bound (a program it left
        // behind may write on).
        for (size_t passed = 0, n = 1; n > 0 && passed < 65536; passed += n)
            n = shell_output_ended ? 0 : pass_shell_output();
        if (shell_started) shell_client->out += "E";
        shell_client->shown_valid = false;
        AttachClient& c = *shell_client;
        end_shell_terminal();
        flush_client(c);
    }
}
