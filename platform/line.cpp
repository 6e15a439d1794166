// platform/line.cpp - the caller's line device: opens what VEXCOM1/VEXCOM2
// name, makes a tty raw and non-blocking, watches the carrier (modem lines or
// "the other end is still open") and puts everything back at close. The
// caller's terminal profile (platform/charset) is applied on the way in and
// out, below the drivers: they see CP437 bytes.
#include "platform/line.h"
#include "platform/clock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/telnet.h"

volatile int line_hangup_signalled = 0;

bool descriptors_same_file(int a, int b) {
    if (a == b) return true;
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

namespace {

struct Line {
    LineKind kind = LineKind::none;
    int in_fd = -1;
    int out_fd = -1;
    bool we_opened = false;  // a tty path we opened ourselves is closed again
    bool is_socket = false;
    bool has_modem_lines = false;
    bool lost = false;
    bool uses_stdout = false;  // settled at open: the local copy asks on every write
    bool in_termios_saved = false;
    bool out_termios_saved = false;
    termios in_termios{};
    termios out_termios{};
    termios in_raw{};  // the door's own mode, set again after an outside program
    termios out_raw{};
    int in_flags = -1;
    int out_flags = -1;
    TelnetState telnet;
    std::string pending;  // encoded bytes the descriptor did not take yet
    // Of them, the last ones gathered on a socket and not offered to the
    // descriptor yet; and whether it took all it was offered last time.
    size_t gathered = 0;
    bool keeping_up = false;
    std::string scratch;
    CharsetState charset;
    std::string converted;       // output in the caller's profile, before telnet framing
    std::string early;           // input read while the terminal type was asked for
    int64_t modem_look_ms = -1;  // when the modem lines were last read for the carrier
};

Line line;
int host_charset = -1;  // the drop file's profile, -1 when it names none
uint64_t write_calls = 0;

void on_hangup_signal(int) {
    line_hangup_signalled = 1;
}

// A write to a pipe or socket whose reader went away then fails with EPIPE
// instead of ending the door: on the caller's line that is a lost carrier
// (line_write sees it), anywhere else only that write's own error. Caught
// rather than ignored, so that outside programs start with the default.
void on_broken_pipe(int) {}

// Raw like cfmakeraw, except that speed, character size, parity and stop bits
// stay as the BBS set them.
void make_raw(int fd, termios& saved, bool& was_saved, termios& raw) {
    was_saved = false;
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return;
    was_saved = true;
    raw = saved;
    raw.c_iflag &=
        ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CREAD;
    // With O_NONBLOCK a VMIN of 0 would make "no byte yet" look like end of file.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
}

void set_nonblocking(int fd, int saved_flags) {
    if (saved_flags >= 0) fcntl(fd, F_SETFL, saved_flags | O_NONBLOCK);
}

bool parse_number(const char* s, int& n) {
    if (!*s) return false;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (*end || v < 0 || v > 65535) return false;
    n = int(v);
    return true;
}

bool is_socket_fd(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool device_is_stdout(const std::string& dev) {
    int n = 0;
    if (dev == "stdio") return true;
    if (dev.rfind("fd:", 0) == 0 && parse_number(dev.c_str() + 3, n))
        return descriptors_same_file(1, n);
    if (dev.rfind("telnet:", 0) == 0 && parse_number(dev.c_str() + 7, n))
        return descriptors_same_file(1, n);
    struct stat named, one;
    if (stat(dev.c_str(), &named) != 0 || fstat(1, &one) != 0) return false;
    return named.st_dev == one.st_dev && named.st_ino == one.st_ino && named.st_rdev == one.st_rdev;
}

// HOST:PORT, the host an IPv4 address, a bracketed IPv6 one or localhost
// (names are not looked up: the static door has no resolver), connected
// within connect_timeout_ms; -1 when it cannot be.
constexpr int connect_timeout_ms = 10000;

int connect_out(const std::string& where) {
    size_t colon = where.rfind(':');
    int port = 0;
    if (colon == std::string::npos || !parse_number(where.c_str() + colon + 1, port)) return -1;
    std::string host = where.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost") host = "127.0.0.1";
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(port));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port));
        length = sizeof *v6;
    } else {
        return -1;
    }
    int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int r = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        r = -1;
        if (poll(&p, 1, connect_timeout_ms) == 1 &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            r = 0;
    }
    if (r != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void mark_lost() {
    line.lost = true;
}

bool fatal_errno(int e) {
    return e != EAGAIN && e != EWOULDBLOCK && e != EINTR;
}

// Every write to the caller goes through here, and is counted.
ssize_t write_out(const void* bytes, size_t count) {
    ++write_calls;
    return write(line.out_fd, bytes, count);
}

// Sends what the line layer itself still holds, what it gathered too; false
// when the line is gone.
bool flush_pending() {
    line.gathered = 0;
    while (!line.pending.empty()) {
        ssize_t n = write_out(line.pending.data(), line.pending.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (fatal_errno(errno)) {
                mark_lost();
                line.pending.clear();
                return false;
            }
            line.keeping_up = false;
            return true;
        }
        line.pending.erase(0, size_t(n));
    }
    line.keeping_up = true;
    return true;
}

// On a socket the door's output is gathered, encoded, until this much has
// come (or the door waits, or asks for it to go): each write wakes the
// reader. Nothing gathered goes out while the caller holds output with XOFF;
// Ctrl-K does not reach it, as it never reached what a socket's own buffer
// (usually far larger) had taken. Only while the descriptor takes all it is
// offered: a caller who falls behind holds the rest in the drivers' rings,
// as on any other line.
constexpr size_t gather_size = line_gather_size;

// What the door sends, as the caller's terminal and the line want it.
void encode_out(const uint8_t* bytes, int count, std::string& to) {
    if (line.kind != LineKind::telnet) {
        charset_encode(line.charset, bytes, count, to);
        return;
    }
    if (charset_changes_output(line.charset)) {
        line.converted.clear();
        charset_encode(line.charset, bytes, count, line.converted);
        bytes = reinterpret_cast<const uint8_t*>(line.converted.data());
        count = int(line.converted.size());
    }
    telnet_encode(bytes, count, to);
}

int decode_in(uint8_t* buffer, int count) {
    return count > 0 ? charset_decode(line.charset, buffer, count) : count;
}

int take_early(uint8_t* buffer, int max) {
    int n = int(line.early.size()) < max ? int(line.early.size()) : max;
    std::memcpy(buffer, line.early.data(), size_t(n));
    line.early.erase(0, size_t(n));
    return decode_in(buffer, n);
}

// A terminal that answers neither its type nor where its cursor stands
// within this keeps cp437.
constexpr int answer_wait_ms = 1000;

// Reads what the caller sends while the door waits for its terminal's answer,
// at most a moment, handing each piece to `take`, which says whether the
// answer is in (or the line no longer serves). A poll that times out ends the
// wait even on a clock that stands still; the count of rounds bounds a
// caller who trickles bytes or keeps typing.
template <class Take>
void read_for_answer(Take take) {
    int64_t end = clock_real_ms() + answer_wait_ms;
    for (int round = 0; round < 64; ++round) {
        int64_t left = end - clock_real_ms();
        if (left <= 0) break;
        pollfd p{line.in_fd, POLLIN, 0};
        int ready = poll(&p, 1, int(left < answer_wait_ms ? left : answer_wait_ms));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        uint8_t buffer[512];
        ssize_t n = read(line.in_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || !fatal_errno(errno))) continue;
        if (n <= 0) {
            mark_lost();
            break;
        }
        if (take(buffer, int(n))) break;
    }
}

// Asks the client for its terminal type and reads until it answers or
// refuses; what the caller types meanwhile is kept.
Charset ask_terminal_type() {
    line.pending += telnet_ask_terminal_type(line.telnet);
    if (!flush_pending()) return Charset::cp437;
    read_for_answer([](uint8_t* buffer, int n) {
        int got = telnet_decode(line.telnet, buffer, n);
        line.early.append(reinterpret_cast<char*>(buffer), size_t(got));
        line.pending += line.telnet.replies;
        line.telnet.replies.clear();
        return !flush_pending() || telnet_terminal_type_settled(line.telnet);
    });
    if (!line.telnet.terminal_type_given) return Charset::cp437;
    return charset_for_terminal(line.telnet.terminal_type);
}

// Sends the probe and reads until the terminal has reported twice; what the
// caller types meanwhile is kept, in order. The probe is taken off the
// caller's screen again.
Charset probe_terminal() {
    line.pending += charset_probe;
    if (!flush_pending()) return Charset::cp437;
    CursorReportReader reader;
    read_for_answer([&](uint8_t* buffer, int n) {
        cursor_reports_read(reader, buffer, n, line.early);
        return reader.reports >= 2;
    });
    cursor_reports_release(reader, line.early);
    Charset profile = Charset::cp437;
    charset_from_reports(reader, profile);
    if (!line.lost) {
        line.pending += charset_probe_erase(reader);
        flush_pending();
    }
    return profile;
}

enum class CharsetSetting { none, profile, automatic };

// What VEXCHARSET says: a profile, auto, or nothing (unset or another word).
CharsetSetting charset_setting(Charset& profile) {
    const char* value = std::getenv("VEXCHARSET");
    if (!value) return CharsetSetting::none;
    if (charset_named(value, profile)) return CharsetSetting::profile;
    return charset_auto_named(value) ? CharsetSetting::automatic : CharsetSetting::none;
}

// VEXCHARSET first, then the drop file, then (on a telnet line) the client's
// terminal type; cp437 when none says. VEXCHARSET=auto finds out from the
// terminal whatever the drop file says: by its type on a telnet line, by the
// probe on any other.
void choose_charset() {
    line.charset = CharsetState();
    line.charset.home_after_clear = charset_home_setting(std::getenv("VEXCLEARHOME"));
    Charset profile = Charset::cp437;
    CharsetSetting setting = charset_setting(profile);
    bool automatic = setting == CharsetSetting::automatic;
    if (setting != CharsetSetting::profile) {
        if (host_charset >= 0 && !automatic) {
            profile = Charset(host_charset);
        } else if (line.kind == LineKind::telnet) {
            profile = ask_terminal_type();
        } else if (automatic) {
            profile = probe_terminal();
        }
    }
    line.charset.profile = profile;
}

}  // namespace

std::string line_device_name(int com_port) {
    if (com_port < -1 || com_port > 1) return "";  // no setting names other ports
    const char* name = com_port == 1 ? "VEXCOM2" : "VEXCOM1";
    const char* v = std::getenv(name);
    if (v && *v) return v;
    return com_port == 1 ? "/dev/ttyS1" : "/dev/ttyS0";
}

void line_install_signal_handlers() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_hangup_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = on_broken_pipe;
    sigaction(SIGPIPE, &sa, nullptr);
}

bool line_open(int com_port) {
    if (line.kind != LineKind::none) line_close();
    if (com_port != -1 && com_port != 0 && com_port != 1) return false;
    line_install_signal_handlers();
    std::string dev = line_device_name(com_port);
    Line fresh;
    int n = 0;
    if (dev == "stdio") {
        fresh.kind = LineKind::stdio;
        fresh.in_fd = 0;
        fresh.out_fd = 1;
    } else if (dev.rfind("fd:", 0) == 0 && parse_number(dev.c_str() + 3, n)) {
        fresh.kind = LineKind::fd;
        fresh.in_fd = fresh.out_fd = n;
    } else if (dev.rfind("telnet:", 0) == 0 && parse_number(dev.c_str() + 7, n)) {
        fresh.kind = LineKind::telnet;
        fresh.in_fd = fresh.out_fd = n;
    } else if (dev.rfind("tcp:", 0) == 0 || dev.rfind("telnet:", 0) == 0) {
        // Out to HOST:PORT: raw bytes, or telnet framing when named so.
        bool telnet = dev[1] == 'e';
        int fd = connect_out(dev.substr(telnet ? 7 : 4));
        if (fd < 0) return false;
        fresh.kind = telnet ? LineKind::telnet : LineKind::fd;
        fresh.in_fd = fresh.out_fd = fd;
        fresh.we_opened = true;
    } else {
        int fd = open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        fresh.kind = LineKind::tty;
        fresh.in_fd = fresh.out_fd = fd;
        fresh.we_opened = true;
    }
    if (fcntl(fresh.in_fd, F_GETFL) < 0 || fcntl(fresh.out_fd, F_GETFL) < 0) return false;
    line = fresh;
    line.is_socket = is_socket_fd(line.in_fd);
    make_raw(line.in_fd, line.in_termios, line.in_termios_saved, line.in_raw);
    // Standard input and output are often the one tty: its mode is saved once.
    if (!descriptors_same_file(line.out_fd, line.in_fd))
        make_raw(line.out_fd, line.out_termios, line.out_termios_saved, line.out_raw);
    // Both are saved before either changes: descriptors 0 and 1 of a BBS
    // often share one open file, whose flags they then both see.
    line.in_flags = fcntl(line.in_fd, F_GETFL);
    if (line.out_fd != line.in_fd) line.out_flags = fcntl(line.out_fd, F_GETFL);
    set_nonblocking(line.in_fd, line.in_flags);
    if (line.out_fd != line.in_fd) set_nonblocking(line.out_fd, line.out_flags);
    line.uses_stdout = line.kind == LineKind::stdio || descriptors_same_file(1, line.out_fd);
    int bits = 0;
    line.has_modem_lines = !line.is_socket && ioctl(line.in_fd, TIOCMGET, &bits) == 0;
    if (line.kind == LineKind::telnet) {
        line.pending = telnet_greeting(line.telnet);
        flush_pending();
    }
    choose_charset();
    return true;
}

void line_close() {
    if (line.kind == LineKind::none) return;
    if (line.out_termios_saved) tcsetattr(line.out_fd, TCSANOW, &line.out_termios);
    if (line.in_termios_saved) tcsetattr(line.in_fd, TCSANOW, &line.in_termios);
    if (line.out_fd != line.in_fd && line.out_flags >= 0)
        fcntl(line.out_fd, F_SETFL, line.out_flags);
    if (line.in_flags >= 0) fcntl(line.in_fd, F_SETFL, line.in_flags);
    if (line.we_opened) close(line.in_fd);
    line = Line();
}

bool line_is_open() {
    return line.kind != LineKind::none;
}
LineKind line_kind() {
    return line.kind;
}
int line_fd() {
    return line.in_fd;
}
int line_out_fd() {
    return line.out_fd;
}
int line_pending() {
    return int(line.pending.size() - line.gathered);
}
int line_gathered() {
    return int(line.gathered);
}
bool line_lost() {
    return line.kind == LineKind::none || line.lost;
}

int line_read(uint8_t* buffer, int max) {
    if (line.kind == LineKind::none || line.lost) return -1;
    max -= charset_held(line.charset);  // a character begun earlier comes out in front
    if (max <= 0) return 0;
    if (!line.early.empty()) return take_early(buffer, max);
    for (;;) {
        ssize_t n = read(line.in_fd, buffer, size_t(max));
        if (n > 0) {
            if (line.kind != LineKind::telnet) return decode_in(buffer, int(n));
            int got = telnet_decode(line.telnet, buffer, int(n));
            if (!line.telnet.replies.empty()) {
                line.pending += line.telnet.replies;
                line.telnet.replies.clear();
                flush_pending();
            }
            return decode_in(buffer, got);
        }
        if (n == 0) {
            mark_lost();  // end of file: the other end closed
            return -1;
        }
        if (errno == EINTR) continue;
        if (fatal_errno(errno)) {
            mark_lost();  // EIO after a hang-up, a reset connection
            return -1;
        }
        return 0;
    }
}

namespace {

// Source bytes whose encoding is what the descriptor took: the state goes
// back to `before` and the bytes are encoded again one at a time until `taken`
// encoded bytes are covered. The rest of the last one's encoding waits in
// pending, so a character is never cut in two.
int consumed_by(const CharsetState& before, const uint8_t* first, int first_count,
                const uint8_t* second, int second_count, size_t taken) {
    line.charset = before;
    line.scratch.clear();
    int used = 0;
    for (int i = 0; line.scratch.size() < taken && i < first_count + second_count; ++i) {
        const uint8_t* b = i < first_count ? first + i : second + (i - first_count);
        encode_out(b, 1, line.scratch);
        ++used;
    }
    line.pending.assign(line.scratch, taken, std::string::npos);
    return used;
}

int write_failed() {
    if (errno == EINTR || !fatal_errno(errno)) return 0;
    mark_lost();  // EPIPE, a reset connection, EIO
    return -1;
}

}  // namespace

// The bytes are encoded only as far as they go out now: what the descriptor
// does not take stays with the caller of line_write2 (the drivers' rings, on
// which XOFF and Ctrl-K act), apart from the tail of one character.
int line_write2(const uint8_t* first, int first_count, const uint8_t* second, int second_count) {
    if (line.kind == LineKind::none || line.lost) return -1;
    int total = first_count + second_count;
    if (!flush_pending()) return -1;
    if (!line.pending.empty()) return 0;
    if (total <= 0) return 0;
    if (line.kind == LineKind::telnet || charset_changes_output(line.charset)) {
        CharsetState before = line.charset;
        line.scratch.clear();
        encode_out(first, first_count, line.scratch);
        encode_out(second, second_count, line.scratch);
        ssize_t n;
        do n = write_out(line.scratch.data(), line.scratch.size());
        while (n < 0 && errno == EINTR);
        if (n < 0 && write_failed() < 0) return -1;
        size_t taken = n < 0 ? 0 : size_t(n);
        line.keeping_up = taken == line.scratch.size();
        if (line.keeping_up) return total;
        return consumed_by(before, first, first_count, second, second_count, taken);
    }
    iovec iov[2];
    int parts = 0;
    if (first_count > 0) iov[parts++] = {const_cast<uint8_t*>(first), size_t(first_count)};
    if (second_count > 0) iov[parts++] = {const_cast<uint8_t*>(second), size_t(second_count)};
    for (;;) {
        ++write_calls;
        ssize_t n = writev(line.out_fd, iov, parts);
        if (n >= 0) {
            line.keeping_up = n == total;
            return int(n);
        }
        if (errno == EINTR) continue;
        line.keeping_up = false;
        return write_failed();
    }
}

int line_gather2(const uint8_t* first, int first_count, const uint8_t* second, int second_count) {
    if (line.kind == LineKind::none || line.lost) return -1;
    int total = first_count + second_count;
    if (total > 0 && line.is_socket && line.keeping_up && line.pending.size() == line.gathered) {
        size_t before = line.pending.size();
        encode_out(first, first_count, line.pending);
        encode_out(second, second_count, line.pending);
        line.gathered += line.pending.size() - before;
        if (line.gathered >= gather_size && !flush_pending()) return -1;
        return total;
    }
    return line_write2(first, first_count, second, second_count);
}

int line_write(const uint8_t* bytes, int count) {
    return line_write2(bytes, count, nullptr, 0);
}

int line_write_all(const uint8_t* bytes, int count) {
    if (line.kind == LineKind::none || line.lost) return -1;
    if (count > 0) encode_out(bytes, count, line.pending);
    return flush_pending() ? count : -1;
}

bool line_is_descriptor(int fd) {
    if (line.kind == LineKind::none || fd < 0) return false;
    return descriptors_same_file(fd, line.in_fd) || descriptors_same_file(fd, line.out_fd);
}

bool line_is_socket() {
    return line.kind != LineKind::none && line.is_socket;
}

// The descriptors are shared with the program: blocking, as programs expect,
// and raw.
// The door's raw mode on both descriptors, blocking or not.
static void set_door_mode(bool nonblocking) {
    int mode = nonblocking ? O_NONBLOCK : 0;
    if (line.in_flags >= 0) fcntl(line.in_fd, F_SETFL, (line.in_flags & ~O_NONBLOCK) | mode);
    if (line.out_fd != line.in_fd && line.out_flags >= 0)
        fcntl(line.out_fd, F_SETFL, (line.out_flags & ~O_NONBLOCK) | mode);
    if (line.in_termios_saved) tcsetattr(line.in_fd, TCSANOW, &line.in_raw);
    if (line.out_termios_saved) tcsetattr(line.out_fd, TCSANOW, &line.out_raw);
}

void line_hand_over() {
    if (line.kind == LineKind::none) return;
    set_door_mode(false);
}

void line_take_back() {
    if (line.kind == LineKind::none) return;
    set_door_mode(true);
    line_drop_input();
}

// What is there now, through the framing (so option answers still go out);
// bounded, so a peer that keeps sending cannot hold the door.
void line_drop_input() {
    if (line.kind == LineKind::none || line.lost) return;
    uint8_t buffer[4096];
    for (int i = 0; i < 16; ++i) {
        pollfd p{line.in_fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
        if (line_read(buffer, sizeof buffer) <= 0) return;
    }
}

void line_set_clean_input(bool on) {
    line.telnet.clean_cr = on;
}

bool line_carrier() {
    if (line.kind == LineKind::none || line.lost) return false;
    if (line_hangup_signalled) return false;
    if (line.has_modem_lines) {
        int bits = 0;
        if (ioctl(line.in_fd, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CAR)) return false;
    }
    // The other end still open: a look without waiting. POLLHUP and POLLERR
    // come whatever is asked for; a socket's peer that closed shows RDHUP.
    pollfd fds[2] = {{line.in_fd, short(POLLIN | POLLRDHUP), 0}, {line.out_fd, 0, 0}};
    int count = line.out_fd != line.in_fd ? 2 : 1;
    if (poll(fds, nfds_t(count), 0) > 0) {
        for (int i = 0; i < count; ++i) {
            short r = fds[i].revents;
            if (r & (POLLHUP | POLLERR | POLLNVAL)) mark_lost();
            if (line.is_socket && (r & POLLRDHUP)) mark_lost();
        }
    }
    return !line.lost;
}

bool line_loss_seen() {
    if (line.kind == LineKind::none || line.lost || line_hangup_signalled) return true;
    if (!line.has_modem_lines) return false;
    // DCD is read at most every 10 ms: a long display passes many lines a
    // millisecond.
    int64_t now = clock_real_ms();
    if (line.modem_look_ms >= 0 && now - line.modem_look_ms < 10 && now >= line.modem_look_ms)
        return false;
    line.modem_look_ms = now;
    int bits = 0;
    return ioctl(line.in_fd, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CAR);
}

uint64_t line_write_count() {
    return write_calls;
}

bool line_is_serial() {
    return line.kind != LineKind::none && line.has_modem_lines;
}

bool line_wait_writable(int ms) {
    if (line.kind == LineKind::none) return false;
    pollfd p{line.out_fd, POLLOUT, 0};
    return poll(&p, 1, ms) == 1 && (p.revents & POLLOUT);
}

int line_kernel_pending() {
    if (line.kind == LineKind::none) return 0;
    int n = 0;
    // TIOCOUTQ is SIOCOUTQ on a socket: what the peer has not taken yet.
    if (ioctl(line.out_fd, TIOCOUTQ, &n) != 0 || n < 0) return 0;
    return n;
}

bool line_cts() {
    if (!line.has_modem_lines) return true;
    int bits = 0;
    if (ioctl(line.in_fd, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CTS) != 0;
}

// A pty has no modem lines and nothing to hang up short of closing it, which
// is the BBS's business: there DTR changes nothing.
void line_set_dtr(bool on) {
    if (line.kind == LineKind::none) return;
    if (line.has_modem_lines) {
        int bits = on ? (TIOCM_DTR | TIOCM_RTS) : TIOCM_DTR;
        ioctl(line.in_fd, on ? TIOCMBIS : TIOCMBIC, &bits);
    } else if (line.is_socket && !on) {
        // An fd: socket is the BBS's (a relay such as Synchronet's): the door
        // lets go of it and leaves the call to the BBS. On a telnet line the
        // door owns the session, and on standard I/O or its own connection
        // the socket is the call: there it ends the connection.
        if (line.kind != LineKind::fd || line.we_opened) shutdown(line.in_fd, SHUT_RDWR);
        line.pending.clear();
        line.gathered = 0;
        mark_lost();
    }
}

bool line_descriptor_open(int n) {
    return n >= 0 && fcntl(n, F_GETFD) >= 0;
}

// A tty path is not opened for this: opening it would raise DTR.
bool line_gone_before_open(int com_port) {
    if (line.kind != LineKind::none) return false;
    std::string dev = line_device_name(com_port);
    int n = -1;
    if (dev == "stdio")
        n = 0;
    else if (!(dev.rfind("fd:", 0) == 0 && parse_number(dev.c_str() + 3, n)) &&
             !(dev.rfind("telnet:", 0) == 0 && parse_number(dev.c_str() + 7, n)))
        return false;
    pollfd p{n, short(POLLRDHUP), 0};
    if (poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ||
           (is_socket_fd(n) && (p.revents & POLLRDHUP));
}

// Before the line is open (the terminal is set up first) or after it is
// closed, the devices that VEXCOM1 and VEXCOM2 name are looked at instead, so
// that nothing meant for the local screen ever goes to the caller.
bool line_uses_stdout() {
    if (line.kind != LineKind::none) return line.uses_stdout;
    for (int com = 0; com <= 1; ++com) {
        if (device_is_stdout(line_device_name(com))) return true;
    }
    return false;
}

void line_choose_charset(Charset profile) {
    host_charset = int(profile);
    Charset set;
    if (line.kind == LineKind::none || charset_setting(set) != CharsetSetting::none) return;
    line.charset.profile = profile;
    charset_restart(line.charset);
}

void line_forget_charset_choice() {
    host_charset = -1;
}

void line_set_charset_off(bool off) {
    line.charset.off = off;
    charset_restart(line.charset);
}
