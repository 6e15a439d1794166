// tests/helpers/host_caller/line.cpp - the caller's side of the telnet call:
// the options and the terminal type answered as the settings say, the
// caller's keys framed, and the caller's 80 x 25 terminal kept in the door's
// own screen model (a UTF-8 terminal's characters read back as CP437), which
// answers cursor-position requests. Owns line_fd, line_closed and recent.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/telnet.h"
#include "tests/helpers/host_caller/caller.h"

// Carries the call's bytes both ways over one socket. Incoming bytes pass from read_line_for
// through telnet_data, which strips and answers the telnet commands, and then to a sink or to
// terminal_take, which draws them on the shared screen model. Outgoing keys are framed by
// frame_keys, while send_raw writes bytes just as given. The decoders keep their state in
// file-level variables, because a command or character may be split between two reads, so there
// can be one call per process and its bytes must be fed in order.
int line_fd = -1;
bool line_closed = false;
std::string recent;

namespace {

// Telnet's option number for the window size.
constexpr uint8_t naws = 31;

// The telnet reader: data bytes out, commands answered.
enum class Rx : uint8_t { data, iac, verb, sub, sub_iac };
Rx rx = Rx::data;
uint8_t rx_verb = 0;
std::string rx_sub;
bool we_do[256] = {};    // options we perform (WILL given)
bool they_do[256] = {};  // options the BBS performs (DO given)

int utf8_need = 0;  // continuation bytes still to come of a UTF-8 character
uint32_t utf8_code = 0;
// Doubles as the index of the next byte wanted in the request, so it stays between 0 and 3 from
// one byte to the next.
int cpr_state = 0;  // how much of ESC [ 6 n has been seen

std::string iac(uint8_t verb, uint8_t option) {
    return std::string{char(telnet::iac), char(verb), char(option)};
}

bool wanted_by_us(uint8_t option) {
    if (option == telnet::ttype) return !settings.ttype.empty();
    return option == naws || option == telnet::binary || option == telnet::sga;
}

// Agreement is sent only when an option changes state. Confirming one that is already on could
// make the two sides answer each other without end.
void answer_verb(uint8_t verb, uint8_t option) {
    std::string out;
    if (verb == telnet::do_) {
        if (wanted_by_us(option)) {
            if (!we_do[option]) out += iac(telnet::will, option);
            we_do[option] = true;
            if (option == naws) {
                // Width and height are 16-bit values, high byte first: 0 80 0 25. The report
                // follows the WILL in the same send, and is repeated for a further DO.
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

// Replies only to a SEND request for the terminal type, and with the same name each time it is
// asked.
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
                    // Other commands, such as NOP, are two bytes long and are dropped here.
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
                    // Anything but SE is kept as content, which turns a doubled 0xFF back into
                    // one.
                    if (rx_sub.size() < 512) rx_sub += char(b);
                    rx = Rx::sub;
                }
                break;
        }
    }
    return data;
}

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
                // The lead byte gives the length and the top bits. E2 96 91 starts with need 2 and
                // code 2, becomes 0x96 and then 0x2591, a light shade that CP437 has at 0xB0.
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
            // The nested call goes one level deep at most, as utf8_need is already 0; it may set
            // it again if b begins a new character.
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

// A cursor-position request is answered from the model as it stands after
// the bytes before it.
void terminal_write(std::string data) {
    if (settings.charset == Charset::utf8) data = utf8_terminal(data);
    size_t from = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        const char* want = "\x1b[6n";
        // Matching runs on the decoded bytes. After a mismatch an ESC counts as the first byte of
        // a new request, so ESC ESC [ 6 n is still recognised.
        if (c == want[cpr_state]) {
            ++cpr_state;
        } else {
            cpr_state = c == '\x1b' ? 1 : 0;
        }
        if (cpr_state == 4) {
            cpr_state = 0;
            // The text up to and including the request is drawn first, so that the cursor reported
            // is the one the BBS has just placed. Moving from past it keeps those bytes from being
            // drawn twice.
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

}  // namespace

int line_connect() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(settings.port));
    // inet_pton takes a dotted IPv4 address only, so a host name ends in -1 as well.
    if (inet_pton(AF_INET, settings.host.c_str(), &a.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        close(fd);
        return -1;
    }
    line_fd = fd;
    return fd;
}

bool send_raw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of SIGPIPE. After false, some of the bytes may
        // already have gone out.
        ssize_t n = ::send(line_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Reads we_do, so the framing of Enter follows the BBS's latest DO or DONT for binary. 0xFF is
// doubled in either mode.
std::string frame_keys(const std::string& keys) {
    std::string out;
    for (char c : keys) {
        out += c;
        if (uint8_t(c) == telnet::iac) out += c;
        if (c == '\r' && !we_do[telnet::binary]) out += '\0';
    }
    return out;
}

bool read_line_for(int timeout_ms, const std::function<void(const std::string&)>& sink) {
    if (line_closed) return false;
    pollfd p{line_fd, POLLIN, 0};
    // True covers a timeout, a failed poll and a read holding nothing but telnet commands; callers
    // cannot take it to mean that the screen changed.
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    uint8_t buf[16384];
    // MSG_DONTWAIT keeps the call within timeout_ms even if poll reported data that is no longer
    // there.
    ssize_t n = recv(line_fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        line_closed = true;
        return false;
    }
    if (n < 0) return true;
    std::string data = telnet_data(buf, size_t(n));
    if (data.empty()) return true;
    if (sink)
        sink(data);
    else
        terminal_take(data);
    return true;
}

void terminal_take(const std::string& data) {
    // Kept without telnet framing but before any UTF-8 decoding, and cut to the newest 65536
    // bytes. Data given to a sink never gets here.
    recent += data;
    if (recent.size() > 65536) recent.erase(0, recent.size() - 65536);
    terminal_write(data);
}

// A second call does nothing, since line_fd is -1 by then.
void line_hang_up() {
    if (line_fd < 0) return;
    shutdown(line_fd, SHUT_RDWR);
    close(line_fd);
    line_fd = -1;
    line_closed = true;
}

std::string screen_text(const ScreenModel& m) {
    std::string text;
    for (int r = 0; r < screen_rows; ++r) {
        std::string row;
        for (int c = 0; c < screen_columns; ++c) {
            uint8_t ch = m.cells[r][c].ch;
            row += ch < 32 || ch == 127 ? ' ' : char(ch);
        }
        // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // row is erased and an empty line remains.
        row.erase(row.find_last_not_of(' ') + 1);
        text += row + "\n";
    }
    return text;
}

std::string screen_picture(const ScreenModel& m) {
    return screen_dump_rows(m, 1, screen_rows);
}

std::string cursor_row_text() {
    std::istringstream rows(screen_text(screen));
    std::string row;
    // Counts from 1 to agree with cursor_row. The row comes back without its trailing blanks, so a
    // pattern cannot rely on a space after a prompt.
    for (int r = 1; std::getline(rows, row); ++r)
        if (r == screen.cursor_row) return row;
    return "";
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash that ends the text stands for itself.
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
                // Both digits must be present: in \x1b, i is at the x, 1b is read as 27 and i
                // moves to the b. With fewer than two characters left, \x yields nothing and what
                // follows is taken as plain text.
                if (i + 2 < s.size()) {
                    out += char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
                    i += 2;
                }
                break;
            default:
                // Covers the doubled backslash; an unknown escape gives its own letter.
                out += c;
        }
    }
    return out;
}
