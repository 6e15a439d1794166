// platform/attach.cpp - the door's console on a Unix socket: the run
// directory, the listening socket and its removal at exit, the wire's reader
// and writers, the door's attached clients (each sent what changed on the
// screen since it last looked) and the sysop's connection.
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
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/wait.h"

// ---- the run directory ---------------------------------------------------------

static bool make_dirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory the door picked itself must be its own, not a link, and
// closed to everyone else: under /tmp anyone may have made the name first.
static bool ours_alone(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string attach_run_dir(bool create) {
    const char* set = std::getenv("VEXRUNDIR");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir;
    if (set && *set) {
        dir = set;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return !create || make_dirs(dir) ? dir : "";
    }
    if (runtime && *runtime)
        dir = std::string(runtime) + "/corvane";
    else if (geteuid() == 0)
        dir = "/run/corvane";
    else
        dir = "/tmp/corvane-" + std::to_string(geteuid());
    if (create) mkdir(dir.c_str(), 0700);
    return ours_alone(dir) ? dir : "";
}

std::string attach_socket_path(const std::string& dir, int node) {
    return dir + "/" + std::to_string(node) + ".sock";
}

static bool socket_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// ---- the wire ----------------------------------------------------------------

constexpr int row_message_size = 2 + 2 * screen_columns;
constexpr int max_name = 64;
constexpr int max_piece = 255;  // of the shell's bytes in one message
static_assert(sizeof(AttachReader::bytes) >= row_message_size &&
              sizeof(AttachReader::bytes) >= 8 + max_name &&
              sizeof(AttachReader::bytes) >= 6 + max_name &&
              sizeof(AttachReader::bytes) >= 2 + max_piece);

// One row per message type: who may send it, its length, and the place of a
// byte that adds its own value to the length (-1: none) with that value's
// greatest.
struct AttachMessageKind {
    uint8_t type;
    bool from_door;
    int length;
    int extra_at;
    int extra_max;
};

static const AttachMessageKind message_kinds[] = {
    {'H', true, 8, 7, max_name},   {'R', true, row_message_size, -1, 0},
    {'C', true, 3, -1, 0},         {'B', true, 1, -1, 0},
    {'D', true, 1, -1, 0},         {'T', true, 2, 1, max_piece},
    {'E', true, 1, -1, 0},         {'S', false, 1, -1, 0},
    {'K', false, 3, -1, 0},        {'W', false, 6, 5, max_name},
    {'I', false, 2, 1, max_piece},
};

static const AttachMessageKind* kind_of(uint8_t type, bool from_door) {
    for (const AttachMessageKind& k : message_kinds) {
        if (k.type == type && k.from_door == from_door) return &k;
    }
    return nullptr;
}

// The length of a message of kind k of which have bytes are in: the whole
// once its length byte is in, else up to that byte; -1 when that byte says
// more than the message may carry.
static int wanted(const AttachMessageKind& k, const uint8_t* bytes, std::ptrdiff_t have) {
    if (k.extra_at < 0) return k.length;
    if (have <= k.extra_at) return k.extra_at + 1;
    if (bytes[k.extra_at] > k.extra_max) return -1;
    return k.length + bytes[k.extra_at];
}

// Takes bytes from data until a message is whole (true: message and length
// name it, in place when it came in one piece, else in r.bytes) or data ends
// (false). A byte that starts no message breaks the stream.
static bool next_message(AttachReader& r, const uint8_t*& data, const uint8_t* end, bool from_door,
                         const uint8_t*& message, int& length) {
    while (data < end) {
        if (r.have == 0) {
            r.kind = kind_of(*data, from_door);
            if (!r.kind) {
                r.broken = true;
                return false;
            }
            int want = wanted(*r.kind, data, end - data);
            if (want < 0) {
                r.broken = true;
                return false;
            }
            if (end - data >= want) {
                message = data;
                length = want;
                data += want;
                return true;
            }
        }
        int take =
            int(std::min<std::ptrdiff_t>(wanted(*r.kind, r.bytes, r.have) - r.have, end - data));
        std::memcpy(r.bytes + r.have, data, size_t(take));
        r.have += take;
        data += take;
        int want = wanted(*r.kind, r.bytes, r.have);
        if (want < 0) {
            r.broken = true;
            return false;
        }
        if (r.have == want) {
            message = r.bytes;
            length = want;
            r.have = 0;
            return true;
        }
    }
    return false;
}

static int word_at(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

static std::string bytes_at(const uint8_t* p, int count) {
    return std::string(reinterpret_cast<const char*>(p), size_t(count));
}

// Typed bytes a door has not taken yet are kept up to this many.
constexpr size_t max_typed_kept = 4096;

bool attach_door_reads(AttachReader& r, const uint8_t* data, size_t size, AttachAsked& asked,
                       AttachKeyTaker take_key) {
    const uint8_t* end = data + size;
    const uint8_t* m;
    int length;
    while (!r.broken && next_message(r, data, end, false, m, length)) {
        switch (m[0]) {
            case 'S':
                asked.watching = true;
                asked.show = true;
                break;
            case 'W':
                asked.sized = true;
                asked.rows = word_at(m + 1);
                asked.columns = word_at(m + 3);
                asked.term = bytes_at(m + 6, m[5]);
                break;
            case 'I':
                if (asked.typed.size() + m[1] <= max_typed_kept)
                    asked.typed += bytes_at(m + 2, m[1]);
                break;
            default:
                if (!asked.watching) break;
                if (asked.keys_typed) {
                    if (m[1] != 0 && asked.typed.size() < max_typed_kept) asked.typed += char(m[1]);
                } else if (take_key && (m[1] != 0 || m[2] != 0)) {
                    take_key(m[1], m[2]);
                }
                break;
        }
    }
    return !r.broken;
}

bool attach_client_reads(AttachReader& r, const uint8_t* data, size_t size, AttachView& view,
                         ScreenModel& model) {
    const uint8_t* end = data + size;
    const uint8_t* m;
    int length;
    while (!r.broken && next_message(r, data, end, true, m, length)) {
        switch (m[0]) {
            case 'H':
                view.hello.version = m[1];
                view.hello.node = word_at(m + 2);
                view.hello.activity = char(m[4]);
                view.hello.minutes_left = int16_t(word_at(m + 5));
                view.hello.caller.assign(reinterpret_cast<const char*>(m + 8), m[7]);
                view.have_hello = true;
                break;
            case 'R':
                if (m[1] >= 1 && m[1] <= screen_rows) {
                    ScreenCell* cells = model.cells[m[1] - 1];
                    for (int c = 0; c < screen_columns; ++c)
                        cells[c] = {m[2 + 2 * c], m[3 + 2 * c]};
                    model.row_dirty[m[1] - 1] = true;
                }
                break;
            case 'C':
                model.cursor_col = std::clamp(int(m[1]), 1, screen_columns);
                model.cursor_row = std::clamp(int(m[2]), 1, screen_rows);
                break;
            case 'B':
                model.bell_pending = true;
                ++model.bells;
                break;
            case 'T':
                view.shell_running = true;
                view.shell_output += bytes_at(m + 2, m[1]);
                break;
            case 'E':
                view.shell_running = false;
                view.shell_ended = true;
                break;
            default:
                view.frame_done = true;
                break;
        }
    }
    return !r.broken;
}

std::string attach_hello_bytes(const AttachHello& hello) {
    std::string name = hello.caller.substr(0, max_name);
    std::string out = "H";
    out += char(attach_version);
    out += char(hello.node & 0xFF);
    out += char((hello.node >> 8) & 0xFF);
    out += hello.activity;
    out += char(hello.minutes_left & 0xFF);
    out += char((hello.minutes_left >> 8) & 0xFF);
    out += char(name.size());
    return out + name;
}

std::string attach_key_bytes(uint8_t ascii, uint8_t scan) {
    return std::string{'K', char(ascii), char(scan)};
}

std::string attach_show_bytes() {
    return "S";
}

std::string attach_size_bytes(int rows, int columns, const std::string& term) {
    std::string name = term.substr(0, max_name);
    std::string out = "W";
    for (int v : {rows, columns}) {
        v = std::clamp(v, 0, 0xFFFF);
        out += char(v & 0xFF);
        out += char(v >> 8);
    }
    out += char(name.size());
    return out + name;
}

// Pieces of at most max_piece bytes, each behind its type and length; an
// empty text is one empty message.
static std::string pieces(char type, std::string_view bytes) {
    std::string out;
    do {
        std::string_view piece = bytes.substr(0, max_piece);
        bytes.remove_prefix(piece.size());
        out += type;
        out += char(piece.size());
        out += piece;
    } while (!bytes.empty());
    return out;
}

std::string attach_typed_bytes(std::string_view typed) {
    return pieces('I', typed);
}

std::string attach_shell_bytes(std::string_view output) {
    return pieces('T', output);
}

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
            if (shell_typed.size() + c.asked.typed.size() <= max_typed_kept)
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

// Something answers there: a door that is running.
static bool door_answers(const sockaddr_un& addr) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return answers;
}

bool attach_offer(int node, AttachDescribe describe, AttachKeyTaker take_key) {
    if (listen_fd >= 0) return true;
    std::string dir = attach_run_dir(true);
    if (dir.empty()) return false;
    std::string path = attach_socket_path(dir, node);
    sockaddr_un addr;
    if (!socket_address(path, addr)) return false;

    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || door_answers(addr)) return false;
        unlink(path.c_str());  // left by a door that did not end in order
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    mode_t old_mask = umask(0177);
    bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    umask(old_mask);
    if (!bound || chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0 ||
        lstat(path.c_str(), &st) != 0) {
        if (bound) unlink(path.c_str());
        close(fd);
        return false;
    }
    listen_fd = fd;
    socket_path = path;
    socket_dev = st.st_dev;
    socket_ino = st.st_ino;
    describe_door = describe;
    door_takes_key = take_key;
    wait_register({fd, nullptr, accept_clients});
    static bool hook_set = false;
    if (!hook_set) {
        process_on_exit(attach_withdraw);
        hook_set = true;
    }
    return true;
}

// Also the exit hook, after a crash report too: like the terminal's hook it
// still uses the heap there (the last screen is put together as at any
// refresh). The socket goes only while it is still this door's.
void attach_withdraw() {
    // The last screen (a door that exits at once shows no later wait) goes to
    // whoever watches, as far as their socket takes it, before they are dropped.
    attach_refresh();
    for (AttachClient& c : clients) drop_client(c);
    if (listen_fd < 0) return;
    wait_unregister(listen_fd);
    close(listen_fd);
    listen_fd = -1;
    struct stat st;
    if (lstat(socket_path.c_str(), &st) == 0 && st.st_dev == socket_dev && st.st_ino == socket_ino)
        unlink(socket_path.c_str());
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

// ---- the sysop's side ----------------------------------------------------------

int attach_connect(const std::string& path) {
    sockaddr_un addr;
    if (!socket_address(path, addr)) return -1;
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
