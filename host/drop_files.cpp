// host/drop_files.cpp - the DOOR32.SYS and DOOR.SYS readers: one table row per
// line the door takes, each with its own lenient reader; lines are CR LF or
// LF, values are trimmed, and the password line of DOOR.SYS is never read.
#include "host/drop_files.h"

#include <iterator>
#include <vector>

#include "support/utilities.h"

namespace {

using Reader = bool (*)(std::string_view value, DropFile& drop, std::string& why);

struct Row {
    int line;
    const char* what;
    Reader read;
};

bool starts_with_word(std::string_view s, std::string_view word) {
    return s.size() >= word.size() && upper_string(s.substr(0, word.size())) == word;
}

bool equal_words(std::string_view a, std::string_view upper_b) {
    return a.size() == upper_b.size() && starts_with_word(a, upper_b);
}

// The lines of the file, trimmed; a ^Z ends the file as it does on DOS.
std::vector<std::string_view> split_lines(std::string_view bytes) {
    size_t eof = bytes.find('\x1a');
    if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        lines.push_back(trimmed_view(line));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

// A whole number, optionally signed; values past a billion are held there.
bool whole_number(std::string_view s, int32_t& value) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        if (v < 1000000000) v = v * 10 + (c - '0');
    }
    if (v > 1000000000) v = 1000000000;
    value = int32_t(negative ? -v : v);
    return true;
}

// The value as an error message shows it: short, and printable.
std::string shown(std::string_view value) {
    std::string s;
    for (char c : value.substr(0, 20)) s += (uint8_t(c) < 32 || uint8_t(c) > 126) ? '?' : c;
    return "\"" + s + "\"";
}

bool number_or_why(std::string_view value, int32_t& into, std::string& why) {
    if (whole_number(value, into)) return true;
    why = shown(value) + " is not a number";
    return false;
}

template <std::string DropFile::*field>
bool text_into(std::string_view value, DropFile& drop, std::string&) {
    drop.*field = std::string(value);
    return true;
}

// A count the door can do without: anything but a number leaves it unknown.
template <int32_t DropFile::*field>
bool count_into(std::string_view value, DropFile& drop, std::string&) {
    int32_t v = 0;
    if (whole_number(value, v) && v >= 0) drop.*field = v;
    return true;
}

// A count the door cannot do without.
template <int32_t DropFile::*field>
bool needed_count_into(std::string_view value, DropFile& drop, std::string& why) {
    int32_t v = 0;
    if (!number_or_why(value, v, why)) return false;
    if (v < 0) {
        why = shown(value) + " is negative";
        return false;
    }
    drop.*field = v;
    return true;
}

// MM/DD/YY, MM-DD-YY or with a four-digit year, as YYMMDD; a zero or
// unreadable date stays unknown.
template <std::string DropFile::*field>
bool date_into(std::string_view value, DropFile& drop, std::string&) {
    if (value.size() != 8 && value.size() != 10) return true;
    if ((value[2] != '/' && value[2] != '-') || value[5] != value[2]) return true;
    std::string_view digits[3] = {value.substr(0, 2), value.substr(3, 2),
                                  value.substr(value.size() - 2)};
    for (auto d : digits)
        if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9') return true;
    std::string yymmdd = std::string(digits[2]) + std::string(digits[0]) + std::string(digits[1]);
    if (digits[0] == "00" || digits[1] == "00") return true;
    drop.*field = yymmdd;
    return true;
}

bool time_into(std::string_view value, DropFile& drop, std::string&) {
    if (value.size() == 5 && value[2] == ':') drop.last_on_time = std::string(value);
    return true;
}

bool comm_type(std::string_view value, DropFile& drop, std::string& why) {
    if (!number_or_why(value, drop.comm_type, why)) return false;
    if (drop.comm_type < 0 || drop.comm_type > 2) {
        why = shown(value) + " is not 0, 1 or 2";
        return false;
    }
    return true;
}

bool comm_handle(std::string_view value, DropFile& drop, std::string& why) {
    return number_or_why(value, drop.handle, why);
}

bool lenient_baud(std::string_view value, DropFile& drop, std::string&) {
    int32_t v = 0;
    drop.baud = whole_number(value, v) && v > 0 ? v : 0;
    return true;
}

bool lenient_security(std::string_view value, DropFile& drop, std::string&) {
    int32_t v = 0;
    drop.security = whole_number(value, v) && v > 0 ? v : 0;
    return true;
}

// A digit (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 the most there is) or a word.
bool emulation(std::string_view value, DropFile& drop, std::string&) {
    int32_t v = 0;
    if (whole_number(value, v))
        drop.graphics = v >= 1 ? 'Y' : 'N';
    else
        drop.graphics = (starts_with_word(value, "ANSI") || starts_with_word(value, "AVATAR") ||
                         starts_with_word(value, "AVT") || starts_with_word(value, "RIP"))
                            ? 'Y'
                            : 'N';
    return true;
}

// GR graphics, NG none, 7E seven bits even parity.
bool door_sys_graphics(std::string_view value, DropFile& drop, std::string&) {
    if (equal_words(value, "GR") || starts_with_word(value, "RIP"))
        drop.graphics = 'Y';
    else if (equal_words(value, "7E"))
        drop.graphics = '7';
    else
        drop.graphics = 'N';
    return true;
}

// "COM1:" (the colon optional); COM0 is the local console. Ports past COM2
// have no setting of their own and share COM1's.
bool door_sys_port(std::string_view value, DropFile& drop, std::string& why) {
    std::string_view s = value;
    if (starts_with_word(s, "COM")) s.remove_prefix(3);
    if (!s.empty() && s.back() == ':') s.remove_suffix(1);
    int32_t n = 0;
    if (!whole_number(s, n) || n < 0) {
        why = shown(value) + " is not a port such as COM1:";
        return false;
    }
    drop.line = n == 0 ? DropLine::local : DropLine::com_port;
    drop.com_port = n == 2 ? 1 : 0;
    return true;
}

const Row door32_rows[] = {
    {1, "comm type", comm_type},
    {2, "comm handle", comm_handle},
    {3, "baud rate", lenient_baud},
    {4, "BBS name", text_into<&DropFile::software>},
    {5, "user record", nullptr},
    {6, "real name", text_into<&DropFile::real_name>},
    {7, "handle", text_into<&DropFile::alias>},
    {8, "security level", lenient_security},
    {9, "minutes left", needed_count_into<&DropFile::minutes_left>},
    {10, "emulation", emulation},
    {11, "node number", needed_count_into<&DropFile::node>},
};

// Line 14, the caller's password, is never read.
const Row door_sys_rows[] = {
    {1, "port", door_sys_port},
    {2, "connect rate", lenient_baud},
    {4, "node number", needed_count_into<&DropFile::node>},
    {10, "full name", text_into<&DropFile::real_name>},
    {11, "city", text_into<&DropFile::city>},
    {12, "home phone", text_into<&DropFile::home_phone>},
    {13, "work phone", text_into<&DropFile::work_phone>},
    {15, "security level", lenient_security},
    {16, "times on", count_into<&DropFile::times_on>},
    {17, "last date called", date_into<&DropFile::last_on_date>},
    {19, "minutes left", needed_count_into<&DropFile::minutes_left>},
    {20, "graphics", door_sys_graphics},
    {21, "page length", count_into<&DropFile::page_length>},
    {25, "expiration date", date_into<&DropFile::expiry_date>},
    {28, "total uploads", count_into<&DropFile::uploads>},
    {29, "total downloads", count_into<&DropFile::downloads>},
    {31, "daily download limit", nullptr},
    {35, "sysop's name", text_into<&DropFile::sysop_name>},
    {36, "alias", text_into<&DropFile::alias>},
    {45, "time of last call", time_into},
    {48, "KB uploaded", count_into<&DropFile::upload_kb>},
    {49, "KB downloaded", count_into<&DropFile::download_kb>},
    {50, "comment", text_into<&DropFile::comment>},
};

// Rows up to needed_lines must be there; later ones are taken when they are.
// How many rows were read before one stopped it (all of them: N).
template <size_t N>
size_t read_rows(std::string_view bytes, const Row (&rows)[N], int needed_lines, DropFile& drop,
                 std::string& error) {
    std::vector<std::string_view> lines = split_lines(bytes);
    for (size_t i = 0; i < N; ++i) {
        const Row& row = rows[i];
        std::string where = "line " + std::to_string(row.line) + " (" + row.what + ")";
        if (row.line > int(lines.size())) {
            if (row.line <= needed_lines) {
                error = where + " is missing";
                return i;
            }
            continue;
        }
        std::string why;
        if (row.read && !row.read(lines[size_t(row.line - 1)], drop, why)) {
            error = where + ": " + why;
            return i;
        }
    }
    return N;
}

// Handle 0 or -1 is standard I/O, whatever the comm type says. Synchronet
// writes comm type 0 for standard I/O, and its socket is a relay that does
// the telnet framing itself.
void choose_door32_line(DropFile& drop) {
    bool synchronet = starts_with_word(drop.software, "SYNCHRONET");
    if (drop.comm_type == 0)
        drop.line = synchronet ? DropLine::standard_io : DropLine::local;
    else if (drop.handle <= 0)
        drop.line = DropLine::standard_io;
    else if (drop.comm_type == 2 && !synchronet)
        drop.line = DropLine::telnet;
    else
        drop.line = DropLine::descriptor;
}

}  // namespace

DropKind drop_kind_of(std::string_view name) {
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (equal_words(name, "DOOR32.SYS")) return DropKind::door32;
    if (equal_words(name, "DOOR.SYS")) return DropKind::door_sys;
    if (equal_words(name, "PCBOARD.SYS")) return DropKind::pcboard_sys;
    return DropKind::none;
}

std::string drop_caller_name(const DropFile& drop) {
    return drop.real_name.empty() ? drop.alias : drop.real_name;
}

bool read_door32(std::string_view bytes, DropFile& drop, std::string& error) {
    drop = DropFile{};
    drop.kind = DropKind::door32;
    size_t read = read_rows(bytes, door32_rows, 11, drop, error);
    // Lines 1 to 4 name the line even when a later one is refused.
    if (read >= 4) choose_door32_line(drop);
    if (read < std::size(door32_rows)) return false;
    if (drop_caller_name(drop).empty()) {
        error = "line 6 (real name) and line 7 (handle) are both empty";
        return false;
    }
    return true;
}

bool read_door_sys(std::string_view bytes, DropFile& drop, std::string& error) {
    drop = DropFile{};
    drop.kind = DropKind::door_sys;
    // Line 1 names the line even when a later one is refused.
    if (read_rows(bytes, door_sys_rows, 31, drop, error) < std::size(door_sys_rows)) return false;
    if (drop_caller_name(drop).empty()) {
        error = "line 10 (full name) is empty";
        return false;
    }
    return true;
}
