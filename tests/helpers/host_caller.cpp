// tests/helpers/host_caller.cpp - a scripted telnet caller for the host
// checks (scripts/hosts): it calls a BBS on a TCP port, answers the options
// and the terminal type as told, keeps the caller's 80 x 25 screen in the
// door's own screen model (a UTF-8 terminal's characters read back as
// CP437), answers cursor-position requests from that model, compares it with
// the door's screen through the door's console socket, and receives a
// Zmodem download with rz behind the telnet framing.
//
//   host_caller --port 23023 --ttype xterm-256color --charset utf8
//               --run-dir RUN --log call.log [--name CALLER] SCRIPT
// (--name: among several doors, this caller's is the one whose console
// names that caller)
//
// SCRIPT has one step a line ('#' starts a comment; TEXT takes C escapes
// \r \n \e \t \xNN \\):
//   expect REGEX [SECONDS]   the screen (rows joined by \n) matches, any case
//   absent REGEX [SECONDS]   the screen no longer matches
//   send TEXT                bytes to the BBS
//   type TEXT                the same, a key every 30 ms (for line editors
//                            that take one key per read)
//   pick REGEX [SECONDS]     a menu line "N: TEXT" (or "N TEXT", "[N] TEXT")
//                            whose text matches is shown: N and Enter sent
//   pickkey REGEX [SECONDS]  the same for a menu that takes N without Enter
//   on REGEX => TEXT         a rule for "until": when the cursor's row
//                            matches, TEXT is sent
//   until REGEX [SECONDS]    the cursor's row matches, the rules answering
//                            every other prompt meanwhile (a logon sequence)
//   forget                   the rules are dropped
//   scope cursor|screen      what "on" and "until" look at: the cursor's row
//                            (the default) or the whole screen (menus drawn
//                            away from the cursor); a rule fires again only
//                            once the screen has changed
//   quiet MS [SECONDS]       no byte from the BBS for MS milliseconds
//   node N                   the caller's door runs on node N
//   compare [SECONDS]        the screen is the door's own (node's console, or
//                            whichever running door shows it; learns the node)
//   sysop KEY                a key at the door's console: F1..F10 or a letter
//   doors N [SECONDS]        N doors run at once (their consoles answer)
//   zmodem DIR [SECONDS]     sz's first header seen, rz runs in DIR on the call
//   hangup [SECONDS]         the caller drops; the time until the door's
//                            console socket is gone (the door has ended)
//   closed [SECONDS]         the BBS ends the connection
//   dump                     the screen to the log and standard output
// Every step prints "ok STEP figures" or "FAIL STEP: why" (with the screen);
// the first failure ends the call. Exit 0 when every step held.
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/attach.h"
#include "platform/attach_client.h"
#include "platform/attach_dir.h"
#include "platform/attach_wire.h"
#include "platform/charset.h"
#include "platform/screen.h"
#include "platform/telnet.h"

namespace {

constexpr uint8_t naws = 31;

struct Settings {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string ttype;  // "" refuses TTYPE
    Charset charset = Charset::cp437;
    std::string run_dir;
    std::string log_path;
    std::string script;
    std::string name;  // the caller's name as the door has it: its console among several
};

Settings settings;
FILE* log_file = nullptr;
int line_fd = -1;
bool line_closed = false;

// The telnet reader: data bytes out, commands answered.
enum class Rx : uint8_t { data, iac, verb, sub, sub_iac };
Rx rx = Rx::data;
uint8_t rx_verb = 0;
std::string rx_sub;
bool we_do[256] = {};    // options we perform (WILL given)
bool they_do[256] = {};  // options the BBS performs (DO given)

int utf8_need = 0;  // continuation bytes still to come of a UTF-8 character
uint32_t utf8_code = 0;
int cpr_state = 0;   // ESC [ 6 n seen so far
std::string recent;  // data since the last send, for sz's first header
int door_node = 0;

double now_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void say(const std::string& s) {
    std::fputs(s.c_str(), stdout);
    std::fflush(stdout);
    if (log_file) {
        std::fputs(s.c_str(), log_file);
        std::fflush(log_file);
    }
}

void log_only(const std::string& s) {
    if (log_file) {
        std::fputs(s.c_str(), log_file);
        std::fflush(log_file);
    }
}

bool send_raw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(line_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

std::string iac(uint8_t verb, uint8_t option) {
    return std::string{char(telnet::iac), char(verb), char(option)};
}

bool wanted_by_us(uint8_t option) {
    if (option == telnet::ttype) return !settings.ttype.empty();
    return option == naws || option == telnet::binary || option == telnet::sga;
}

void answer_verb(uint8_t verb, uint8_t option) {
    std::string out;
    if (verb == telnet::do_) {
        if (wanted_by_us(option)) {
            if (!we_do[option]) out += iac(telnet::will, option);
            we_do[option] = true;
            if (option == naws) {
                out += std::string{char(telnet::iac),    char(telnet::sb),
                                   char(naws),           0,
                                   char(screen_columns), 0,
                                   char(screen_rows),    char(telnet::iac),
                                   char(telnet::se)};
            }
        } else {
            out += iac(telnet::wont, option);
        }
    } else if (verb == telnet::dont) {
        if (we_do[option]) out += iac(telnet::wont, option);
        we_do[option] = false;
    } else if (verb == telnet::will) {
        bool take = option == telnet::echo || option == telnet::sga || option == telnet::binary;
        if (take && !they_do[option]) out += iac(telnet::do_, option);
        if (!take) out += iac(telnet::dont, option);
        they_do[option] = take;
    } else if (verb == telnet::wont) {
        if (they_do[option]) out += iac(telnet::dont, option);
        they_do[option] = false;
    }
    if (!out.empty()) send_raw(out);
}

void answer_sub() {
    if (rx_sub.size() >= 2 && uint8_t(rx_sub[0]) == telnet::ttype &&
        uint8_t(rx_sub[1]) == telnet::send && !settings.ttype.empty()) {
        std::string out{char(telnet::iac), char(telnet::sb), char(telnet::ttype), char(telnet::is)};
        out += settings.ttype;
        out += std::string{char(telnet::iac), char(telnet::se)};
        send_raw(out);
    }
}

// Telnet framing out of what the BBS sent; options answered at once.
std::string telnet_data(const uint8_t* in, size_t n) {
    std::string data;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        switch (rx) {
            case Rx::data:
                if (b == telnet::iac)
                    rx = Rx::iac;
                else
                    data += char(b);
                break;
            case Rx::iac:
                if (b == telnet::iac) {
                    data += char(b);
                    rx = Rx::data;
                } else if (b >= telnet::will && b <= telnet::dont) {
                    rx_verb = b;
                    rx = Rx::verb;
                } else if (b == telnet::sb) {
                    rx_sub.clear();
                    rx = Rx::sub;
                } else {
                    rx = Rx::data;
                }
                break;
            case Rx::verb:
                answer_verb(rx_verb, b);
                rx = Rx::data;
                break;
            case Rx::sub:
                if (b == telnet::iac)
                    rx = Rx::sub_iac;
                else if (rx_sub.size() < 512)
                    rx_sub += char(b);
                break;
            case Rx::sub_iac:
                if (b == telnet::se) {
                    answer_sub();
                    rx = Rx::data;
                } else {
                    if (rx_sub.size() < 512) rx_sub += char(b);
                    rx = Rx::sub;
                }
                break;
        }
    }
    return data;
}

// The terminal: a UTF-8 terminal shows a character where a CP437 one shows
// each byte; a cursor-position request is answered from the model as it
// stands after the bytes before it.
// A UTF-8 terminal's decoder: a character it can show becomes the CP437
// byte of that glyph ('?' when CP437 has none); a byte that is no UTF-8 (a
// CP437 byte sent raw) shows as the replacement mark, here 0xFE, as junk.
std::string utf8_terminal(const std::string& in) {
    std::string out;
    for (uint8_t b : in) {
        if (utf8_need == 0) {
            if (b < 0x80) {
                out += char(b);
            } else if (b >= 0xC2 && b <= 0xF4) {
                utf8_need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
                utf8_code = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
            } else {
                out += char(0xFE);
            }
            continue;
        }
        if ((b & 0xC0) != 0x80) {  // a broken character: its start is junk, b starts anew
            utf8_need = 0;
            out += char(0xFE);
            out += utf8_terminal(std::string(1, char(b)));
            continue;
        }
        utf8_code = (utf8_code << 6) | (b & 0x3F);
        if (--utf8_need == 0) {
            int cp437 = utf8_code < 0x80 ? int(utf8_code) : charset_cp437_of(utf8_code);
            out += cp437 < 0 ? '?' : char(cp437);
        }
    }
    return out;
}

void terminal_write(std::string data) {
    if (settings.charset == Charset::utf8) data = utf8_terminal(data);
    size_t from = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        const char* want = "\x1b[6n";
        if (c == want[cpr_state]) {
            ++cpr_state;
        } else {
            cpr_state = c == '\x1b' ? 1 : 0;
        }
        if (cpr_state == 4) {
            cpr_state = 0;
            screen_ansi_write(std::string_view(data).substr(from, i + 1 - from));
            from = i + 1;
            char answer[32];
            std::snprintf(answer, sizeof answer, "\x1b[%d;%dR", screen.cursor_row,
                          screen.cursor_col);
            send_raw(answer);
        }
    }
    screen_ansi_write(std::string_view(data).substr(from));
}

// Reads what the BBS sent for up to timeout_ms; false once it has closed.
// With a sink the data goes there instead of the terminal.
bool read_line_for(int timeout_ms, const std::function<void(const std::string&)>& sink = {}) {
    if (line_closed) return false;
    pollfd p{line_fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    uint8_t buf[16384];
    ssize_t n = recv(line_fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        line_closed = true;
        return false;
    }
    if (n < 0) return true;
    std::string data = telnet_data(buf, size_t(n));
    if (data.empty()) return true;
    if (sink) {
        sink(data);
        return true;
    }
    recent += data;
    if (recent.size() > 65536) recent.erase(0, recent.size() - 65536);
    terminal_write(data);
    return true;
}

std::string screen_text(const ScreenModel& m) {
    std::string text;
    for (int r = 0; r < screen_rows; ++r) {
        std::string row;
        for (int c = 0; c < screen_columns; ++c) {
            uint8_t ch = m.cells[r][c].ch;
            row += ch < 32 || ch == 127 ? ' ' : char(ch);
        }
        row.erase(row.find_last_not_of(' ') + 1);
        text += row + "\n";
    }
    return text;
}

std::string screen_picture(const ScreenModel& m) {
    return screen_dump_rows(m, 1, screen_rows);
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 'e':
                out += '\x1b';
                break;
            case 't':
                out += '\t';
                break;
            case 's':
                out += ' ';
                break;
            case 'x':
                if (i + 2 < s.size()) {
                    out += char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
                    i += 2;
                }
                break;
            default:
                out += c;
        }
    }
    return out;
}

// What the caller types, framed: 0xFF doubled, CR as CR NUL unless binary.
std::string frame_keys(const std::string& keys) {
    std::string out;
    for (char c : keys) {
        out += c;
        if (uint8_t(c) == telnet::iac) out += c;
        if (c == '\r' && !we_do[telnet::binary]) out += '\0';
    }
    return out;
}

// ---- the door's console --------------------------------------------------------

struct DoorScreen {
    int node = 0;
    ScreenModel model;
    bool ok = false;
};

// The doors' sockets in the run directory (one store's, in a check).
std::vector<int> running_nodes() {
    std::vector<int> nodes;
    for (const AttachEntry& e : attach_dir_entries(settings.run_dir))
        if (!e.marker) nodes.push_back(e.node);
    return nodes;
}

// The socket of the door on node n, "" when none is there.
std::string node_socket(int n) {
    for (const AttachEntry& e : attach_dir_entries(settings.run_dir))
        if (!e.marker && e.node == n) return e.path;
    return "";
}

struct Console {
    int fd = -1;
    int node = 0;
    AttachReader reader;
    AttachView view;
    ScreenModel model;
    ~Console() {
        if (fd >= 0) close(fd);
    }
    bool open(int n, int timeout_ms) {
        node = n;
        fd = attach_connect(node_socket(n));
        if (fd < 0) return false;
        if (!attach_await_hello(fd, reader, view, model, timeout_ms) ||
            !attach_send(fd, attach_show_bytes())) {
            close(fd);
            fd = -1;
            return false;
        }
        return true;
    }
    // Reads for up to timeout_ms; false once the door has gone.
    bool read_for(int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return true;
        uint8_t buf[16384];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
        if (n > 0) return attach_client_reads(reader, buf, size_t(n), view, model);
        return true;
    }
    // Takes everything the door has sent so far; false once it has gone.
    bool drain() {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return true;
            if (!read_for(0)) return false;
        }
    }
};

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
}

// With --name, only the door whose caller has that name is this caller's.
bool ours(const Console& c) {
    return settings.name.empty() || same_name(c.view.hello.caller, settings.name);
}

// Cells of the door's window (its rows above the status line) that differ
// from the caller's screen, the caller's rows lined up by the cursor (the
// caller's terminal scrolls at row 25, the door's window above its status
// line). -1 when the cursors cannot line up.
struct Difference {
    int cells = -1;
    int offset = 0;
    int rows = 0;
    bool attrs_differ = false;
};

Difference compare_screens(const ScreenModel& door, const ScreenModel& caller) {
    Difference d;
    // Rows 24 and 25 of the door's screen are the sysop's status line.
    d.rows = door.window_bottom < 23 ? door.window_bottom : 23;
    d.offset = caller.cursor_row - door.cursor_row;
    if (d.offset < 0 || d.rows + d.offset > screen_rows || caller.cursor_col != door.cursor_col) {
        d.cells = -1;
        return d;
    }
    d.cells = 0;
    for (int r = 0; r < d.rows; ++r) {
        for (int c = 0; c < screen_columns; ++c) {
            const ScreenCell& a = door.cells[r][c];
            const ScreenCell& b = caller.cells[r + d.offset][c];
            if (a.ch != b.ch)
                ++d.cells;
            else if (a.attr != b.attr && a.ch != ' ')
                d.attrs_differ = true, ++d.cells;
        }
    }
    return d;
}

std::string difference_text(const ScreenModel& door, const ScreenModel& caller) {
    std::ostringstream s;
    s << "door's screen:\n"
      << screen_picture(door) << "cursor " << door.cursor_col << "," << door.cursor_row
      << " window " << door.window_bottom << "\ncaller's screen:\n"
      << screen_picture(caller) << "cursor " << caller.cursor_col << "," << caller.cursor_row
      << "\n";
    return s.str();
}

// ---- steps ---------------------------------------------------------------------

struct Step {
    std::string verb;
    std::vector<std::string> args;
    std::string rest;  // everything after the verb
    int line = 0;
};

struct Rule {
    std::regex pattern;
    std::string source;
    std::string keys;
};
std::vector<Rule> rules;
bool whole_screen_scope = false;

std::string failure;  // why the step failed
std::string figures;  // what it measured

bool wait_screen(const std::string& pattern, double seconds, bool want) {
    std::regex rx_pattern;
    try {
        rx_pattern = std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error&) {
        failure = "not a pattern: " + pattern;
        return false;
    }
    double deadline = now_s() + seconds;
    for (;;) {
        bool found = std::regex_search(screen_text(screen), rx_pattern);
        if (found == want) return true;
        double left = deadline - now_s();
        if (left <= 0) break;
        if (!read_line_for(int(left * 1000 < 100 ? left * 1000 + 1 : 100))) {
            found = std::regex_search(screen_text(screen), rx_pattern);
            if (found == want) return true;
            failure = "the BBS closed the connection";
            return false;
        }
    }
    failure = std::string(want ? "never showed " : "still shows ") + "/" + pattern + "/ in " +
              std::to_string(int(seconds)) + " s";
    return false;
}

bool step_quiet(int quiet_ms, double seconds) {
    double deadline = now_s() + seconds, last = now_s();
    std::string before = recent;
    while (now_s() < deadline) {
        size_t had = recent.size();
        if (!read_line_for(20)) return true;
        if (recent.size() != had) last = now_s();
        if ((now_s() - last) * 1000 >= quiet_ms) return true;
    }
    failure = "the BBS never went quiet";
    return false;
}

bool step_compare(double seconds) {
    double start = now_s(), deadline = start + seconds;
    std::vector<int> nodes = door_node ? std::vector<int>{door_node} : running_nodes();
    if (nodes.empty()) {
        failure = "no door's console in " + settings.run_dir;
        return false;
    }
    std::vector<Console> consoles(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) consoles[i].open(nodes[i], 3000);
    Difference best;
    int best_node = 0;
    const ScreenModel* best_model = nullptr;
    for (;;) {
        best = Difference{};
        best_model = nullptr;
        for (Console& c : consoles) {
            if (c.fd < 0 || !c.view.frame_done || !ours(c)) continue;
            Difference d = compare_screens(c.model, screen);
            if (!best_model || (d.cells >= 0 && (best.cells < 0 || d.cells < best.cells))) {
                best = d;
                best_node = c.node;
                best_model = &c.model;
            }
        }
        if (best_model && best.cells == 0) break;
        if (now_s() >= deadline) break;
        read_line_for(20);
        for (Console& c : consoles)
            if (c.fd >= 0 && !c.drain()) {
                close(c.fd);
                c.fd = -1;
            }
    }
    if (!best_model) {
        failure = "no door's console answered";
        return false;
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "node %d, %d rows, caller offset %d, %.2f s", best_node,
                  best.rows, best.offset, now_s() - start);
    figures = buf;
    if (best.cells != 0) {
        failure = (best.cells < 0 ? std::string("the cursors do not line up")
                                  : std::to_string(best.cells) + " cells differ") +
                  " (" + figures + ")\n" + difference_text(*best_model, screen);
        return false;
    }
    door_node = best_node;
    return true;
}

bool step_sysop(const std::string& key) {
    if (!door_node) {
        std::vector<int> nodes = running_nodes();
        if (nodes.size() != 1) {
            failure = "which node? (" + std::to_string(nodes.size()) + " doors running)";
            return false;
        }
        door_node = nodes[0];
    }
    Console c;
    if (!c.open(door_node, 3000)) {
        failure = "no console on node " + std::to_string(door_node);
        return false;
    }
    uint8_t ascii = 0, scan = 0;
    if (key.size() > 1 && (key[0] == 'F' || key[0] == 'f')) {
        int n = std::atoi(key.c_str() + 1);
        if (n < 1 || n > 10) {
            failure = "no such key: " + key;
            return false;
        }
        scan = uint8_t(0x3a + n);
    } else {
        ascii = uint8_t(key.empty() ? '\r' : key[0]);
    }
    attach_send(c.fd, attach_key_bytes(ascii, scan));
    c.read_for(100);
    figures = "node " + std::to_string(door_node);
    return true;
}

bool console_gone(int node) {
    int fd = attach_connect(node_socket(node));
    if (fd < 0) return true;
    close(fd);
    return false;
}

bool step_hangup(double seconds) {
    std::vector<int> nodes = door_node ? std::vector<int>{door_node} : running_nodes();
    if (nodes.size() != 1) {
        failure = "which node? (" + std::to_string(nodes.size()) + " doors running)";
        return false;
    }
    double start = now_s();
    shutdown(line_fd, SHUT_RDWR);
    close(line_fd);
    line_fd = -1;
    line_closed = true;
    while (!console_gone(nodes[0])) {
        if (now_s() - start > seconds) {
            failure = "the door on node " + std::to_string(nodes[0]) + " still runs after " +
                      std::to_string(int(seconds)) + " s";
            return false;
        }
        poll(nullptr, 0, 20);
    }
    char buf[80];
    std::snprintf(buf, sizeof buf, "node %d door gone %.2f s after the hang-up", nodes[0],
                  now_s() - start);
    figures = buf;
    return true;
}

bool step_closed(double seconds) {
    double deadline = now_s() + seconds;
    while (now_s() < deadline)
        if (!read_line_for(100)) return true;
    failure = "the BBS kept the connection";
    return false;
}

// rz on a pipe pair: the BBS's data from sz's first header on goes to its
// input, what it writes goes to the BBS with 0xFF doubled.
bool step_zmodem(const std::string& dir, double seconds) {
    double start = now_s(), deadline = start + seconds;
    const std::string header =
        "**\x18"
        "B00";
    size_t at;
    while ((at = recent.find(header)) == std::string::npos) {
        if (now_s() > deadline || !read_line_for(100)) {
            failure = "no Zmodem header from the BBS";
            size_t b = recent.find("B00");
            if (b != std::string::npos) {
                failure += "; what came near \"B00\":";
                for (size_t i = b < 8 ? 0 : b - 8; i < recent.size() && i < b + 8; ++i) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, " %02X", uint8_t(recent[i]));
                    failure += hex;
                }
            }
            return false;
        }
    }
    // "**" may be split by the terminal's reading; the rz header needs it whole.
    std::string first = recent.substr(at);
    recent.clear();
    mkdir(dir.c_str(), 0755);
    int to_rz[2], from_rz[2];
    if (pipe(to_rz) < 0 || pipe(from_rz) < 0) {
        failure = "no pipes";
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_rz[0], 0);
        dup2(from_rz[1], 1);
        int err = ::open((dir + "/rz.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err >= 0) dup2(err, 2);
        for (int fd = 3; fd < 256; ++fd) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execlp("rz", "rz", "-b", "-y", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_rz[0]);
    close(from_rz[1]);
    signal(SIGPIPE, SIG_IGN);
    auto to_rz_write = [&](const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = write(to_rz[1], data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += size_t(n);
        }
    };
    to_rz_write(first);
    int status = -1;
    bool rz_done = false;
    size_t bytes_in = first.size(), bytes_out = 0;
    while (!rz_done) {
        if (now_s() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            failure = "rz still running after " + std::to_string(int(seconds)) + " s";
            close(to_rz[1]);
            close(from_rz[0]);
            return false;
        }
        pollfd p[2] = {{line_fd, POLLIN, 0}, {from_rz[0], POLLIN, 0}};
        poll(p, 2, 100);
        if (p[0].revents) {
            if (!read_line_for(0, [&](const std::string& d) {
                    bytes_in += d.size();
                    to_rz_write(d);
                })) {
                close(to_rz[1]);
                to_rz[1] = -1;
            }
        }
        if (p[1].revents) {
            char buf[16384];
            ssize_t n = read(from_rz[0], buf, sizeof buf);
            if (n > 0) {
                std::string framed;
                for (ssize_t i = 0; i < n; ++i) {
                    framed += buf[i];
                    if (uint8_t(buf[i]) == telnet::iac) framed += buf[i];
                }
                bytes_out += size_t(n);
                send_raw(framed);
            }
        }
        if (waitpid(pid, &status, WNOHANG) == pid) rz_done = true;
    }
    if (to_rz[1] >= 0) close(to_rz[1]);
    close(from_rz[0]);
    char buf[160];
    std::snprintf(buf, sizeof buf, "rz exit %d, %zu bytes in, %zu out, %.2f s",
                  WIFEXITED(status) ? WEXITSTATUS(status) : -1, bytes_in, bytes_out,
                  now_s() - start);
    figures = buf;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = std::string("rz failed: ") + buf + " (see " + dir + "/rz.log)";
        return false;
    }
    return true;
}

std::string cursor_row_text() {
    std::string text = screen_text(screen);
    std::istringstream rows(text);
    std::string row;
    for (int r = 1; std::getline(rows, row); ++r)
        if (r == screen.cursor_row) return row;
    return "";
}

// Waits for the BBS to go quiet for a moment, then looks at the prompt on
// the cursor's row: the target ends the step, a rule's keys answer it.
bool step_until(const std::string& pattern, double seconds) {
    std::regex target;
    try {
        target = std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error&) {
        failure = "not a pattern: " + pattern;
        return false;
    }
    double deadline = now_s() + seconds, last_data = now_s();
    std::string answered;
    int fired = 0;
    while (now_s() < deadline) {
        size_t had = recent.size();
        if (!read_line_for(50)) {
            failure = "the BBS closed the connection";
            return false;
        }
        if (recent.size() != had) last_data = now_s();
        if (now_s() - last_data < 0.4) continue;
        std::string row = whole_screen_scope ? screen_text(screen) : cursor_row_text();
        if (std::regex_search(row, target)) {
            figures = std::to_string(fired) + " prompts answered";
            return true;
        }
        std::string here = screen_text(screen) + std::to_string(screen.cursor_row);
        if (here == answered && (whole_screen_scope || now_s() - last_data < 3)) continue;
        for (const Rule& r : rules) {
            if (!std::regex_search(row, r.pattern)) continue;
            log_only("rule /" + r.source + "/ answers: " + row + "\n");
            recent.clear();
            send_raw(frame_keys(r.keys));
            answered = here;
            last_data = now_s();
            ++fired;
            break;
        }
    }
    failure = "never reached /" + pattern + "/; the cursor's row: " + cursor_row_text();
    return false;
}

// A pattern step's text: the pattern, and a last word that is a number as
// its seconds (else seconds stays).
std::string pattern_and_seconds(const std::string& rest, double& seconds) {
    size_t sp = rest.find_last_of(' ');
    if (sp == std::string::npos || sp + 1 == rest.size() ||
        rest.find_first_not_of("0123456789.", sp + 1) != std::string::npos)
        return rest;
    seconds = std::atof(rest.c_str() + sp + 1);
    return rest.substr(0, sp);
}

bool run_step(const Step& s) {
    auto arg_seconds = [&](size_t i, double fallback) {
        return s.args.size() > i ? std::atof(s.args[i].c_str()) : fallback;
    };
    failure.clear();
    figures.clear();
    if (s.verb == "expect" || s.verb == "absent") {
        double seconds = 20;
        std::string pattern = pattern_and_seconds(s.rest, seconds);
        return wait_screen(pattern, seconds, s.verb == "expect");
    }
    if (s.verb == "send" || s.verb == "type") {
        if (line_closed) {
            failure = "the line is closed";
            return false;
        }
        recent.clear();
        std::string keys = unescape(s.rest);
        if (s.verb == "send") return send_raw(frame_keys(keys));
        for (char c : keys) {
            if (!send_raw(frame_keys(std::string(1, c)))) return false;
            double until = now_s() + 0.03;
            while (now_s() < until) read_line_for(10);
        }
        return true;
    }
    if (s.verb == "pick" || s.verb == "pickkey") {
        double seconds = 20;
        std::string pattern = pattern_and_seconds(s.rest, seconds);
        std::regex menu;
        try {
            menu = std::regex("^\\s*\\[?(\\d+)\\]?\\s*[^\\w\\s]?\\s+(?:" + pattern + ")",
                              std::regex::ECMAScript | std::regex::icase);
        } catch (const std::regex_error&) {
            failure = "not a pattern: " + pattern;
            return false;
        }
        // The menu's number, once the prompt under it has come (the BBS is quiet).
        double deadline = now_s() + seconds;
        std::string number;
        while (number.empty()) {
            if (now_s() > deadline) {
                failure = "no menu line /" + pattern + "/";
                return false;
            }
            if (!step_quiet(400, seconds)) return false;
            std::istringstream rows(screen_text(screen));
            std::smatch m;
            for (std::string row; number.empty() && std::getline(rows, row);)
                if (std::regex_search(row, m, menu)) number = m[1].str();
            if (number.empty() && !read_line_for(100)) {
                failure = "the BBS closed the connection";
                return false;
            }
        }
        figures = "picked " + number;
        recent.clear();
        return send_raw(frame_keys(number + (s.verb == "pick" ? "\r" : "")));
    }
    if (s.verb == "on") {
        size_t arrow = s.rest.find(" => ");
        if (arrow == std::string::npos) {
            failure = "a rule is: on REGEX => TEXT";
            return false;
        }
        Rule r;
        r.source = s.rest.substr(0, arrow);
        try {
            r.pattern = std::regex(r.source, std::regex::ECMAScript | std::regex::icase);
        } catch (const std::regex_error&) {
            failure = "not a pattern: " + r.source;
            return false;
        }
        r.keys = unescape(s.rest.substr(arrow + 4));
        rules.push_back(r);
        return true;
    }
    if (s.verb == "scope") {
        whole_screen_scope = !s.args.empty() && s.args[0] == "screen";
        return true;
    }
    if (s.verb == "forget") {
        rules.clear();
        return true;
    }
    if (s.verb == "until") {
        double seconds = 60;
        std::string pattern = pattern_and_seconds(s.rest, seconds);
        return step_until(pattern, seconds);
    }
    if (s.verb == "quiet")
        return step_quiet(s.args.empty() ? 500 : std::atoi(s.args[0].c_str()), arg_seconds(1, 20));
    if (s.verb == "node") {
        door_node = s.args.empty() ? 0 : std::atoi(s.args[0].c_str());
        return true;
    }
    if (s.verb == "compare") return step_compare(arg_seconds(0, 5));
    if (s.verb == "doors") {
        int want = s.args.empty() ? 1 : std::atoi(s.args[0].c_str());
        double start = now_s(), deadline = start + arg_seconds(1, 30);
        for (;;) {
            int answering = 0;
            for (int node : running_nodes()) answering += console_gone(node) ? 0 : 1;
            if (answering >= want) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%d running, %.2f s", answering, now_s() - start);
                figures = buf;
                return true;
            }
            if (now_s() > deadline) {
                failure = std::to_string(answering) + " doors running, not " + std::to_string(want);
                return false;
            }
            if (!read_line_for(50)) {
                failure = "the BBS closed the connection";
                return false;
            }
        }
    }
    if (s.verb == "sysop") return step_sysop(s.args.empty() ? "" : s.args[0]);
    if (s.verb == "zmodem")
        return step_zmodem(s.args.empty() ? "." : s.args[0], arg_seconds(1, 120));
    if (s.verb == "hangup") return step_hangup(arg_seconds(0, 30));
    if (s.verb == "closed") return step_closed(arg_seconds(0, 20));
    if (s.verb == "dump") {
        say(screen_picture(screen));
        return true;
    }
    failure = "no such step";
    return false;
}

std::vector<Step> read_script(const std::string& path) {
    std::vector<Step> steps;
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line = line.substr(first);
        Step s;
        s.line = number;
        size_t sp = line.find(' ');
        s.verb = line.substr(0, sp);
        s.rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        std::istringstream words(s.rest);
        for (std::string w; words >> w;) s.args.push_back(w);
        steps.push_back(s);
    }
    return steps;
}

int connect_to_bbs() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(settings.port));
    if (inet_pton(AF_INET, settings.host.c_str(), &a.sin_addr) != 1) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int usage() {
    std::fputs(
        "usage: host_caller --port N [--host IP] [--ttype NAME] [--charset utf8|cp437]\n"
        "                   [--run-dir DIR] [--log FILE] [--name CALLER] SCRIPT\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port")
            settings.port = std::atoi(value().c_str());
        else if (a == "--host")
            settings.host = value();
        else if (a == "--ttype")
            settings.ttype = value();
        else if (a == "--charset") {
            if (!charset_named(value(), settings.charset)) return usage();
        } else if (a == "--run-dir")
            settings.run_dir = value();
        else if (a == "--log")
            settings.log_path = value();
        else if (a == "--name")
            settings.name = value();
        else if (!a.empty() && a[0] != '-' && settings.script.empty())
            settings.script = a;
        else
            return usage();
    }
    if (settings.port <= 0 || settings.script.empty()) return usage();
    std::vector<Step> steps = read_script(settings.script);
    if (steps.empty()) {
        std::fprintf(stderr, "host_caller: no steps in %s\n", settings.script.c_str());
        return 2;
    }
    if (!settings.log_path.empty()) log_file = std::fopen(settings.log_path.c_str(), "a");
    signal(SIGPIPE, SIG_IGN);
    screen_reset();
    line_fd = connect_to_bbs();
    if (line_fd < 0) {
        say("FAIL connect: nothing answers on " + settings.host + ":" +
            std::to_string(settings.port) + "\n");
        return 1;
    }
    double start = now_s();
    for (const Step& s : steps) {
        double t = now_s();
        bool ok = run_step(s);
        char head[64];
        std::snprintf(head, sizeof head, "[%7.2f s] ", t - start);
        std::string what = s.verb + (s.rest.empty() ? "" : " " + s.rest);
        if (!ok) {
            say(std::string(head) + "FAIL " + what + " (line " + std::to_string(s.line) +
                "): " + failure + "\n");
            say("caller's screen:\n" + screen_picture(screen));
            return 1;
        }
        say(std::string(head) + "ok " + what + (figures.empty() ? "" : " (" + figures + ")") +
            "\n");
        log_only(screen_picture(screen));
    }
    if (line_fd >= 0) close(line_fd);
    return 0;
}
