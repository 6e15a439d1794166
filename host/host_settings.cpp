// host/host_settings.cpp - the CORVHOST.CNF reader (one table row per setting,
// each with its own check) and the PCBOARD.DAT writer, which puts every value
// on the line where the door's PCBOARD.DAT reader takes it.
#include "host/host_settings.h"

#include <cstdint>

#include "support/utilities.h"

// Turns NAME=value text into a HostSettings, and a HostSettings into the text of a PCBOARD.DAT;
// both work on strings in memory. read_host_settings takes the text line by line, finds the name
// in settings_table and calls that row's setter, which stores the value or gives a reason that
// becomes a warning. A bad line costs only itself, and its field keeps the value it had.
// pcboard_dat_from_settings then lays the struct out by line number, with the node and port line
// passed in beside it.
const char* const host_settings_file = "CORVHOST.CNF";

namespace {

using Setter = bool (*)(std::string_view value, HostSettings& s, std::string& why);

struct Setting {
    // Must be in capitals: the name from the file is upper-cased before an exact comparison.
    const char* name;
    // On false the field is untouched and why holds only the reason; read_host_settings puts the
    // line number and name in front.
    Setter set;
};

// The field is a template argument, so each row gets a plain function that fits the Setter
// pointer. An empty value is accepted and clears the field.
template <std::string HostSettings::*field>
bool text_setting(std::string_view value, HostSettings& s, std::string&) {
    s.*field = std::string(value);
    return true;
}

// A file the door writes to cannot be left without a name.
template <std::string HostSettings::*field>
bool file_setting(std::string_view value, HostSettings& s, std::string& why) {
    if (value.empty()) {
        why = "a file name is needed";
        return false;
    }
    s.*field = std::string(value);
    return true;
}

// The start of a refused value in quotes, for the error line; built by
// appending (GCC 12 warns falsely about "..." + std::string here).
std::string quoted(std::string_view value) {
    std::string q = "\"";
    q.append(value.substr(0, 20));
    q += '"';
    return q;
}

template <bool HostSettings::*field>
bool yes_no_setting(std::string_view value, HostSettings& s, std::string& why) {
    std::string v = upper_string(value);
    if (v == "YES" || v == "Y" || v == "ON" || v == "1") {
        s.*field = true;
    } else if (v == "NO" || v == "N" || v == "OFF" || v == "0") {
        s.*field = false;
    } else {
        why = quoted(value) + " is not yes or no";
        return false;
    }
    return true;
}

// Both bounds are allowed values.
template <int HostSettings::*field, int low, int high>
bool number_setting(std::string_view value, HostSettings& s, std::string& why) {
    int v = 0;
    // Five digits at most keep v within 99999, so the sum cannot overflow. Leading zeros count:
    // 000010 is refused, 00010 is 10. A sign is refused as a non-digit.
    bool digits = !value.empty() && value.size() <= 5;
    for (char c : value) {
        if (c < '0' || c > '9') digits = false;
        if (digits) v = v * 10 + (c - '0');
    }
    if (!digits || v < low || v > high) {
        why = quoted(value) + " is not a number from " + std::to_string(low) + " to " +
              std::to_string(high);
        return false;
    }
    s.*field = v;
    return true;
}

bool event_time_setting(std::string_view value, HostSettings& s, std::string& why) {
    std::string v = upper_string(value);
    if (v.empty() || v == "NONE") {
        s.event_time.clear();
        return true;
    }
    auto digit = [&](size_t i) { return v[i] >= '0' && v[i] <= '9'; };
    // The size test must come first, since the rest index v up to 4. 23:59 passes; 24:00 fails on
    // the hour and 12:60 on the tens of minutes.
    bool ok = v.size() == 5 && v[2] == ':' && digit(0) && digit(1) && digit(3) && digit(4) &&
              (v[0] - '0') * 10 + (v[1] - '0') < 24 && v[3] < '6';
    if (!ok) {
        why = quoted(value) + " is not a time HH:MM";
        return false;
    }
    s.event_time = v;
    return true;
}

template <int index>
bool macro_setting(std::string_view value, HostSettings& s, std::string&) {
    s.macros[index] = std::string(value);
    return true;
}

const Setting settings_table[] = {
    {"SYSOP", text_setting<&HostSettings::sysop>},
    {"LOCAL_GRAPHICS", yes_no_setting<&HostSettings::local_graphics>},
    {"USERS", file_setting<&HostSettings::users_file>},
    {"CALLER_LOG", file_setting<&HostSettings::caller_log>},
    {"NODE_FILE", file_setting<&HostSettings::node_file>},
    {"CLOSING_SCREEN", text_setting<&HostSettings::closing_screen>},
    {"KEYBOARD_TIMEOUT", number_setting<&HostSettings::keyboard_timeout_minutes, 0, 999>},
    {"ALLOW_ALL_CHARS", yes_no_setting<&HostSettings::allow_all_chars>},
    {"EVENT_TIME", event_time_setting},
    {"EVENT_MARGIN", number_setting<&HostSettings::event_margin_minutes, 0, 999>},
    {"EVENT_CUT", yes_no_setting<&HostSettings::event_cut>},
    {"PRINTER", text_setting<&HostSettings::printer>},
    {"WORK_DIR", file_setting<&HostSettings::work_dir>},
    {"PAGE_LENGTH", number_setting<&HostSettings::page_length, 0, 255>},
    {"MACRO1", macro_setting<0>},
    {"MACRO2", macro_setting<1>},
    {"MACRO3", macro_setting<2>},
    {"MACRO4", macro_setting<3>},
    {"MACRO5", macro_setting<4>},
    {"MACRO6", macro_setting<5>},
    {"MACRO7", macro_setting<6>},
    {"MACRO8", macro_setting<7>},
    {"MACRO9", macro_setting<8>},
    {"MACRO10", macro_setting<9>},
};

std::string flag_line(bool on) {
    return on ? "-1" : " 0";
}

}  // namespace

void read_host_settings(std::string_view text, HostSettings& settings,
                        std::vector<std::string>& warnings) {
    int number = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = trimmed_view(text.substr(0, end));
        // A last line without LF uses up the text; npos + 1 would wrap to 0 and the loop would
        // never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so warnings give the line's place in
        // the file.
        ++number;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        std::string where = "line " + std::to_string(number) + ": ";
        // Only the first equals sign divides, so MACRO1=A=B stores A=B.
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            warnings.push_back(where + "no NAME=value");
            continue;
        }
        std::string name = upper_string(trimmed_view(line.substr(0, equals)));
        std::string_view value = trimmed_view(line.substr(equals + 1));
        const Setting* found = nullptr;
        for (const Setting& s : settings_table)
            if (name == s.name) found = &s;
        if (!found) {
            warnings.push_back(where + "no setting is called " + name.substr(0, 20));
            continue;
        }
        std::string why;
        // When a name is repeated, the last accepted value stands.
        if (!found->set(value, settings, why)) warnings.push_back(where + name + ": " + why);
    }
}

std::string pcboard_dat_from_settings(const HostSettings& s, int node, std::string_view port_line) {
    // All 150 lines exist from the start, so those not set come out empty and the rest keep their
    // positions. set does not check n, which must be 1 to 150.
    std::vector<std::string> lines(150);
    auto set = [&](int n, std::string v) { lines[size_t(n - 1)] = std::move(v); };
    // The door takes "14" at characters 21 and 22 as the version it knows.
    set(1, "PCBOARD.DAT for Ver 14.5, made by corvstr from CORVHOST.CNF");
    set(2, s.sysop);
    set(5, flag_line(s.local_graphics));
    set(29, s.users_file);
    set(30, s.caller_log);
    set(41, s.node_file);
    set(47, s.closing_screen);
    set(52, std::string(port_line));
    set(56, "ATH1M0");
    set(57, flag_line(false));
    set(61, flag_line(false));
    set(71, flag_line(s.allow_all_chars));
    set(78, flag_line(false));
    set(81, flag_line(false));
    set(82, flag_line(false));
    set(89, std::to_string(s.keyboard_timeout_minutes));
    set(90, flag_line(true));
    set(91, std::to_string(node));
    set(96, ".ZIP");
    for (int i = 0; i < 10; ++i) set(97 + i, s.macros[i]);
    set(112, flag_line(!s.event_time.empty()));
    set(113, s.event_time.empty() ? "00:00" : s.event_time);
    set(114, std::to_string(s.event_margin_minutes));
    set(116, flag_line(!s.event_cut));
    set(119, s.printer);
    // A line break left inside a value would push every later value down a line; a space in its
    // place keeps the count at 150.
    std::string out;
    for (std::string& line : lines) {
        // Every value is a line of its own. The lines that the reader passes
        // over when they begin with "#" hold only values made here.
        for (char& c : line)
            if (c == '\r' || c == '\n' || c == 26) c = ' ';
        out += line + "\r\n";
    }
    return out;
}
