// host/pcboard_dat.cpp - the PCBOARD.DAT reader: settings found by line
// position, walked with text, flag, number and skipping reads.
#include "host/pcboard_dat.h"

#include "callerio/console.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "support/dos_file.h"
#include "support/utilities.h"

// Size of the read buffer that read_pcboard_dat takes from dos_getmem and gives back before it
// returns; dat_file points at it only in between.
constexpr int dat_buffer_size = 8704;
// Equals the capacity of Text<255>. physical_line takes a read of exactly this length as a sign
// that the line may go on.
constexpr int line_capacity = 255;

// One stream shared by the readers below. Its position is the only record of which setting comes
// next, so each call, even one whose result is dropped, moves the settings after it.
static HandleText dat_file;
static bool ran_out = false;  // a read came past the file's end

// One physical line. The rest of a line longer than the reader's capacity is
// passed over, so that a long line never shifts the settings after it.
static Text<255> physical_line() {
    Text<255> line;
    fast_read_line(dat_file, line, line_capacity);
    // Only the end of the file gives the end-of-file character as a line.
    if (line.length() == 1 && line.byte(0) == 26) ran_out = true;
    // A 600-character line gives its first 255 characters as the result; the loop then drops 255
    // and 90, and the short read ends it. A line of exactly 255 enters the loop too, since its
    // length alone cannot tell it from a longer one.
    if (line.length() == line_capacity) {
        Text<255> rest;
        do {
            rest.clear();
            fast_read_line(dat_file, rest, line_capacity);
        } while (rest.length() == line_capacity);
    }
    return line;
}

// Takes the line as it stands, even one starting with '#'. The cut fits the Text<254> settings.
static Text<255> text_read() {
    Text<255> line = physical_line();
    line.cut(254);
    return line;
}

// Lines starting with '#' do not count as a position here, so one call may use up several physical
// lines. The loop ends at the end of the file as well, because the line given there is character
// 26.
static Text<255> skipping_read() {
    Text<255> line = physical_line();
    while (line.first() == '#') line = physical_line();
    line.cut(254);
    return line;
}

// Passes over settings with the '#' rule of skipping_read, so skip(19) may move more than 19
// physical lines. unused_text(19) would move exactly 19; the two are not interchangeable.
static void skip(int count = 1) {
    for (int i = 0; i < count; ++i) skipping_read();
}

// Only the first character counts: "-1" and "Yes" are on, while "0", "N" and a lowercase "y" are
// off.
static bool flag_read() {
    char c = physical_line().first();
    return c == '-' || c == 'Y';
}

// A signed 16-bit whole number after leading spaces; anything else is 0.
static int16_t number_read() {
    Text<255> line = physical_line();
    // Nine characters hold at most 999999999, which fits 32 bits, so the sum below cannot overflow
    // before the range test. Leading spaces use up part of the nine.
    line.cut(9);
    std::string_view s = line.view();
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    int32_t v = 0;
    for (char c : s) {
        // One stray character spoils the whole number: "15 " with a trailing space gives 0, not
        // 15.
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    // Out of range gives 0 instead of the nearest limit: "-32768" is kept, "32768" becomes 0.
    if (v < -32768 || v > 32767) return 0;
    return int16_t(v);
}

static void unused_text(int count = 1) {
    for (int i = 0; i < count; ++i) physical_line();
}

// The fourth character of the port line: E as in NONE is no port, else the
// COM digit; a line too short to name a port is no port either.
static int16_t port_from_line(const Text<255>& line) {
    if (line.length() < 4) return -1;
    char c = line[3];
    if (c == 'E') return -1;
    // Ports count from zero: "COM1" gives 0 and "COM2" gives 1, which leaves -1 free to mean no
    // port.
    return int16_t(c - '1');
}

// The numbers at the line ends are positions in PCBOARD.DAT. A read whose result is dropped still
// has to stay, with the same kind of reader, or a '#' line at that place would shift the settings
// after it.
static void read_settings(std::vector<std::string>& warnings) {
    PcbDatSettings& d = door.dat;
    Text<255> version = skipping_read();  // 1
    // Looks for "14" as the 21st and 22nd characters. A mismatch only adds a warning; reading goes
    // on.
    if (!(version[20] == '1' && version[21] == '4'))
        warnings.push_back("Warning: DOOR not tested with this version of PCBoard!");
    d.sysop_name = text_read();                       // 2
    skip();                                           // 3
    flag_read();                                      // 4
    d.local_graphics = flag_read();                   // 5
    skip(19);                                         // 6-24
    unused_text(2);                                   // 25, 26
    skip();                                           // 27
    unused_text();                                    // 28
    d.users_file = text_read();                       // 29
    d.caller_log_name = text_read();                  // 30
    unused_text(8);                                   // 31-38
    skip(2);                                          // 39, 40
    d.node_file = text_read();                        // 41
    unused_text();                                    // 42
    skip(3);                                          // 43-45
    unused_text();                                    // 46
    d.closing_screen = text_read();                   // 47
    skip(4);                                          // 48-51
    door.com_port = port_from_line(skipping_read());  // 52
    number_read();                                    // 53
    flag_read();                                      // 54
    unused_text();                                    // 55
    d.modem_offhook_command = text_read();            // 56
    d.transmit_ignores_cts = flag_read();             // 57
    door.transmit_ignores_cts = d.transmit_ignores_cts;
    flag_read();                                 // 58
    skip(2);                                     // 59, 60
    d.offhook_after_logoff = flag_read();        // 61
    skip(9);                                     // 62-70
    d.allow_all_chars = flag_read();             // 71
    flag_read();                                 // 72
    skip(4);                                     // 73-76
    flag_read();                                 // 77
    d.exit_after_call = flag_read();             // 78
    skip(2);                                     // 79, 80
    d.subscription_mode = flag_read();           // 81
    d.keep_escape_in_input = flag_read();        // 82
    skip();                                      // 83
    flag_read();                                 // 84
    skip();                                      // 85
    flag_read();                                 // 86
    flag_read();                                 // 87
    skip();                                      // 88
    d.keyboard_timeout_minutes = number_read();  // 89
    d.network = flag_read();                     // 90
    d.node_text = text_read();                   // 91
    number_read();                               // 92
    skip();                                      // 93
    unused_text();                               // 94
    skip();                                      // 95
    Text<255> ext = physical_line();             // 96
    d.archive_ext = ext;
    // Takes one line per array element, so the size of sysop_macros is part of the file format:
    // ten elements cover 97 to 106.
    for (auto& macro : d.sysop_macros) macro = text_read();  // 97-106
    unused_text();                                           // 107
    skip();                                                  // 108
    number_read();                                           // 109
    unused_text(2);                                          // 110, 111
    d.event_active = flag_read();                            // 112
    d.event_time = skipping_read();                          // 113
    d.event_margin_minutes = number_read();                  // 114
    flag_read();                                             // 115
    d.no_event_cut = flag_read();                            // 116
    skip();                                                  // 117
    flag_read();                                             // 118
    d.printer_number = text_read();                          // 119
    number_read();                                           // 120
    skip(28);                                                // 121-148
    number_read();                                           // 149
    skip();                                                  // 150
}

// Uses local_connect, connect_text and the graphics mode byte, which load_pcboard_sys fills, so
// the drop file must be read first for these values to fit the call.
static void work_out_derived_values() {
    door.caller_log_file = door.dat.caller_log_name;
    // On a network each node text gives its own log name: "CALLER" with node text "2" becomes
    // "CALLER2".
    if (door.dat.network) door.caller_log_file += door.dat.node_text.view();
    if (door.local_connect) {
        door.chars_per_second = 960;
    } else {
        // Ten bits on the line per character, so "2400" gives 240. The two fastest cases are
        // halved: "19200" gives 1920 and then 960, "38400" gives 3840 and then 1920. The else
        // keeps that 1920 from being halved again.
        uint16_t cps = uint16_t(word_value_of(door.connect_text) / 10);
        if (cps == 1920)
            cps = 960;
        else if (cps == 3840)
            cps = 1920;
        door.chars_per_second = cps;
    }
    door.seven_bit = door.pcb_sys.bytes[pcbsys::graphics_mode] == '7';
}

void load_pcboard_dat() {
    std::vector<std::string> warnings;
    if (!read_pcboard_dat(warnings)) cant_open_exit();
    for (const std::string& w : warnings) dos_out(w + "\r\n");
}

// On false, door.dat and the derived values are left as they were. A file that is too short still
// gives true, with a warning.
bool read_pcboard_dat(std::vector<std::string>& warnings) {
    Text<50> name = make_path(door.system_dir, "PCBOARD.DAT");
    uint8_t* buffer = nullptr;
    dos_getmem(buffer, dat_buffer_size);
    assign_handle_text(dat_file, name);
    // Attached before the open, so that the reads go through it.
    set_text_buffer(dat_file, buffer, dat_buffer_size);
    set_file_name(name);
    bool opened = text_open_read(dat_file) == 0;
    if (opened) {
        ran_out = false;
        read_settings(warnings);
        text_close(dat_file);
    }
    // Runs whether or not the open worked. dat_file outlives this call and must not keep a pointer
    // to the memory freed next.
    set_text_buffer(dat_file, nullptr, 0);
    dos_freemem(buffer);
    if (!opened) return false;
    // Settings past the end have by now read as off for flags, 0 for numbers and character 26 for
    // texts; dat_name_missing recognises the last.
    if (ran_out)
        warnings.push_back("Warning: " + name.str() + " has fewer lines than the door reads!");
    work_out_derived_values();
    return true;
}

bool dat_name_missing(const Text<254>& name) {
    return name.length() == 1 && name.byte(0) == 26;
}
