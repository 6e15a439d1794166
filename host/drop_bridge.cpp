// host/drop_bridge.cpp - the drop-file bridge: reads DOOR32.SYS, DOOR.SYS or a
// lone PCBOARD.SYS, names the caller's line, and builds the node's work
// directory (PCBOARD.DAT from CORVHOST.CNF, PCBOARD.SYS from the drop file)
// and the caller's record in the door-kept USERS file, so that the PCBoard
// start-up runs on them unchanged.
#include "host/drop_bridge.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "callerio/console.h"
#include "host/door_state.h"
#include "host/door_users.h"
#include "host/host_settings.h"
#include "host/logs.h"
#include "host/pcboard_sys.h"
#include "platform/files.h"
#include "platform/line.h"
#include "support/dos_file.h"
#include "support/utilities.h"

namespace {

// The longest names the door's own fields hold: a system directory joined
// with "\PCBOARD.SYS" in 50, a file name in 64.
constexpr size_t system_dir_limit = work_directory_limit;
constexpr size_t file_name_limit = 64;
constexpr int drop_file_limit = 16384;

struct Bridge {
    DropKind kind = DropKind::none;
    bool local = false;  // LOCAL last: the sysop alone, no drop file read
    std::string path;    // the second argument as given
    bool opened = false;
    std::string error;  // why the door cannot run on the file
    DropFile drop;
    bool remote = false;  // a caller on a line, by the drop file or a setting
    PcbSysRecord pcb{};   // a lone PCBOARD.SYS's record, as read
};

Bridge bridge;

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Up to and with the last separator; empty for a name in the current directory.
std::string directory_of(std::string_view name) {
    size_t slash = name.find_last_of("/\\");
    if (slash == std::string_view::npos)
        return name.size() >= 2 && name[1] == ':' ? std::string(name.substr(0, 2)) : "";
    return std::string(name.substr(0, slash + 1));
}

// A Unix path inside the current directory, made relative to it: shorter, as
// the door's name fields need.
std::string short_name(const std::string& name) {
    if (name.empty() || name[0] != '/') return name;
    std::string cwd = current_directory();
    if (!cwd.empty() && cwd != "/" && name.size() > cwd.size() + 1 &&
        name.compare(0, cwd.size(), cwd) == 0 && name[cwd.size()] == '/')
        return name.substr(cwd.size() + 1);
    return name;
}

bool read_whole(const std::string& name, std::string& bytes) {
    if (name.size() > file_name_limit) return false;
    DosHandle h = dos_open(name, 0);
    if (h < 0) return false;
    bytes.resize(drop_file_limit);
    int32_t got = dos_read(h, bytes.data(), uint16_t(bytes.size()));
    dos_close(h);
    bytes.resize(got < 0 ? 0 : size_t(got));
    return got >= 0;
}

// COM2 in the drop file is the door's second line; any other is its first.
bool on_second_port(const DropFile& drop) {
    return drop.line == DropLine::com_port && drop.com_port == 1;
}

const char* line_setting_name(const DropFile& drop) {
    return on_second_port(drop) ? "VEXCOM2" : "VEXCOM1";
}

// The caller's line the drop file names, unless a line setting names one.
void choose_line() {
    const char* setting = line_setting_name(bridge.drop);
    const char* given = std::getenv(setting);
    bool set = given && *given;
    bridge.remote = bridge.drop.line != DropLine::local || set;
    if (set) return;
    std::string device;
    int handle = bridge.drop.handle;
    switch (bridge.drop.line) {
        case DropLine::standard_io:
            device = "stdio";
            break;
        case DropLine::descriptor:
        case DropLine::telnet:
            if (!line_descriptor_open(handle)) {
                bridge.error =
                    "line 2 (comm handle): descriptor " + std::to_string(handle) + " is not open";
                bridge.remote = false;  // no line to tell the caller on
                return;
            }
            device =
                (bridge.drop.line == DropLine::telnet ? "telnet:" : "fd:") + std::to_string(handle);
            break;
        case DropLine::local:
        case DropLine::com_port:
            return;
    }
    setenv(setting, device.c_str(), 0);
}

// A speed in PCBOARD.SYS's five characters; a faster line (or none given)
// shows as 38400, the fastest that PCBoard itself writes there.
std::string speed_text(int32_t baud) {
    if (baud <= 0 || baud > 99999) return "38400";
    return std::to_string(baud);
}

std::string first_word(const std::string& name) {
    size_t blank = name.find(' ');
    return name.substr(0, blank);
}

void build_pcboard_sys(PcbSysRecord& r, const DropFile& drop, uint16_t record_number) {
    std::memset(r.bytes, ' ', sizeof r.bytes);
    set_sys_text(r, pcbsys::display_flag, 2, "-1");
    set_sys_text(r, pcbsys::printer_flag, 2, " 0");
    set_sys_text(r, pcbsys::page_bell_flag, 2, " 0");
    set_sys_text(r, pcbsys::alarm_flag, 2, "-1");
    set_sys_text(r, pcbsys::link_flag, 2, " 0");
    r.bytes[pcbsys::graphics_mode] = uint8_t(drop.graphics);
    std::string speed = bridge.remote ? speed_text(drop.baud) : "Local";
    set_sys_text(r, pcbsys::port_speed, 5, bridge.remote ? speed : "38400");
    set_sys_text(r, pcbsys::connect_speed, 5, speed);
    set_sys_word(r, pcbsys::user_record_number, int16_t(record_number));
    std::string name = drop_caller_name(drop);
    set_sys_text(r, pcbsys::first_name_field, 15, first_word(name));
    // The caller's time starts now: what is left is what the door may give.
    set_sys_word(r, pcbsys::logon_minute, minutes_now());
    set_sys_word(r, pcbsys::extra_minutes, 0);
    set_sys_text(r, pcbsys::logon_time_text, 5, time_text());
    int16_t minutes = int16_t(drop.minutes_left > 32767 ? 32767 : drop.minutes_left);
    set_minutes_allowed(r, minutes);
    r.bytes[pcbsys::conference] = 0;
    set_sys_word(r, pcbsys::conference_add_minutes, 0);
    set_credit_minutes(r, 0);
    set_sys_text(r, pcbsys::full_name_field, 25, name);
    set_minutes_remaining(r, minutes);
    r.bytes[111] = uint8_t(drop.node);  // the node, as a byte, where PCBoard keeps it
    r.bytes[pcbsys::port_digit] = uint8_t(!bridge.remote ? '0' : on_second_port(drop) ? '2' : '1');
}

// The node of a lone PCBOARD.SYS: Synchronet's SBBSNNUM, else the byte at 111.
int32_t pcboard_sys_node() {
    Text<255> env = env_value("SBBSNNUM");
    int32_t n = long_value_of(env.view());
    if (!env.empty() && n > 0) return n;
    uint8_t b = bridge.pcb.bytes[111];
    return b != ' ' && b != 0 ? b : 1;
}

[[noreturn]] void name_too_long(const char* what, const std::string& name, size_t limit) {
    error_exit(std::string(what) + " longer than " + std::to_string(limit) + ": " + name);
}

void check_length(const char* what, const std::string& name, size_t limit) {
    if (name.size() > limit) name_too_long(what, name, limit);
}

HostSettings read_settings() {
    std::vector<std::string> warnings;
    HostSettings s = bridge_settings(bridge.drop, warnings);
    for (const std::string& w : warnings)
        dos_out("Warning: " + Text<100>(host_settings_file + (" " + w)) + "\r\n");
    return s;
}

// A new file renamed over the last call's: never left empty or torn.
void write_file_or_exit(const std::string& name, const void* bytes, size_t size) {
    if (dos_replace_file(name, bytes, size, false) != 0)
        error_exit("Can't write: " + Text<64>(name));
}

}  // namespace

HostSettings bridge_settings(const DropFile& drop, std::vector<std::string>& warnings) {
    std::string dir = directory_of(door.config_file.view());
    HostSettings s;
    s.users_file = short_name(dir + "USERS");
    s.caller_log = short_name(dir + "CALLER");
    s.work_dir = dir;
    if (!drop.sysop_name.empty()) s.sysop = drop.sysop_name;
    std::string text;
    // Without one the defaults stand, unsaid.
    if (read_whole(dir + host_settings_file, text)) read_host_settings(text, s, warnings);
    return s;
}

std::string bridge_node_directory(const HostSettings& settings, int node) {
    std::string work = settings.work_dir;
    if (!work.empty() && work.back() != '\\' && work.back() != '/') work += '\\';
    return short_name(work + "NODE" + std::to_string(node));
}

void prepare_drop_bridge(int argc, char** argv) {
    bridge = Bridge{};
    if (argc < 3) return;
    bridge.kind = drop_kind_of(argv[2]);
    if (bridge.kind == DropKind::none) return;
    bridge.path = argv[2];
    bridge.local = std::strcmp(argv[argc - 1], "LOCAL") == 0;
    if (bridge.local) return;
    std::string bytes;
    bridge.opened = read_whole(bridge.path, bytes);
    if (!bridge.opened) return;
    switch (bridge.kind) {
        case DropKind::door32:
            read_door32(bytes, bridge.drop, bridge.error);
            break;
        case DropKind::door_sys:
            read_door_sys(bytes, bridge.drop, bridge.error);
            break;
        default:
            std::memcpy(bridge.pcb.bytes, bytes.data(), bytes.size() < 128 ? bytes.size() : 128);
            return;  // the PCBoard start-up reads it, and the line is a setting
    }
    // A file refused for a later line still names the caller's line, so
    // that the caller hears why the door ends; the first fault is the one told.
    std::string refused = bridge.error;
    choose_line();
    if (!refused.empty()) bridge.error = refused;
}

bool drop_bridge_active() {
    return bridge.kind != DropKind::none;
}

bool caller_line_before_start(int16_t& com_port) {
    if (door.argc > 1 && std::strcmp(door.argv[door.argc - 1], "LOCAL") == 0) return false;
    if (bridge.remote) {
        com_port = on_second_port(bridge.drop) ? 1 : 0;
        return true;
    }
    for (int16_t com = 0; com < 2; ++com) {
        const char* given = std::getenv(com == 0 ? "VEXCOM1" : "VEXCOM2");
        if (given && *given) {
            com_port = com;
            return true;
        }
    }
    return false;
}

const DropFile* bridged_drop_file() {
    bool read = (bridge.kind == DropKind::door32 || bridge.kind == DropKind::door_sys) &&
                bridge.opened && bridge.error.empty();
    return read ? &bridge.drop : nullptr;
}

void open_drop_bridge() {
    if (!bridge.local) {
        if (!bridge.opened) {
            if (bridge.path.size() > file_name_limit)
                name_too_long("Drop file name", bridge.path, file_name_limit);
            set_file_name(bridge.path);
            cant_open_exit();
        }
        if (!bridge.error.empty())
            error_exit("Invalid " + base_name(bridge.path) + ", " + bridge.error);
        if (bridge.kind == DropKind::pcboard_sys)
            check_length("PCBOARD.SYS name", bridge.path, 50);  // written back there
    }
    HostSettings settings = read_settings();

    DropFile caller = bridge.drop;
    bool built_drop = !bridge.local && bridge.kind != DropKind::pcboard_sys;
    if (bridge.local) {
        caller = DropFile{};
        caller.real_name = "SYSOP";
    } else if (bridge.kind == DropKind::pcboard_sys) {
        caller = DropFile{};
        caller.kind = DropKind::pcboard_sys;
        caller.node = pcboard_sys_node();
        Text<255> name = sys_text(bridge.pcb, pcbsys::full_name_field, 25);
        strip_trailing(name);
        caller.real_name = name.str();
    }

    std::string work = settings.work_dir;
    if (!work.empty() && work.back() != '\\' && work.back() != '/') work += '\\';
    std::string node_dir = bridge_node_directory(settings, caller.node);
    check_length("Work directory name", node_dir, system_dir_limit);
    check_length("USERS file name", settings.users_file, file_name_limit);
    check_length("Caller log name", settings.caller_log + std::to_string(caller.node),
                 file_name_limit);
    std::string base = work.empty() ? "" : work.substr(0, work.size() - 1);
    if (!base.empty() && !dos_mkdir(base)) error_exit("Can't make directory: " + Text<64>(base));
    if (!dos_mkdir(node_dir)) error_exit("Can't make directory: " + Text<64>(node_dir));

    const char* port_line = !bridge.remote && built_drop  ? "NONE"
                            : on_second_port(bridge.drop) ? "COM2"
                                                          : "COM1";
    std::string dat = pcboard_dat_from_settings(settings, caller.node, port_line);
    write_file_or_exit(node_dir + "\\PCBOARD.DAT", dat.data(), dat.size());

    // A lone PCBOARD.SYS that names no caller gets no record: the PCBoard
    // start-up turns it away as it would on PCBoard.
    int32_t record = 0;
    if (bridge.kind != DropKind::pcboard_sys || describes_caller(bridge.pcb)) {
        std::string name = drop_caller_name(caller);
        record = keep_caller_record(settings.users_file, caller, name, settings.page_length);
        if (record == -1) {
            set_file_name(settings.users_file);
            cant_open_exit();
        }
        if (record == -2)
            error_exit("Can't write the caller's record to " + Text<64>(settings.users_file));
        if (record == -3)
            error_exit("No room for a new caller in " + Text<64>(settings.users_file));
        if (record == -4) locked_exit(settings.users_file);
    }

    door.system_dir = node_dir;
    build_host_file_names();
    if (built_drop) {
        PcbSysRecord sys;
        build_pcboard_sys(sys, caller, uint16_t(record));
        write_file_or_exit(door.pcb_sys_file.str(), sys.bytes, sizeof sys.bytes);
    } else {
        door.kept_record_number = uint16_t(record);
        if (!bridge.local) door.pcb_sys_file = bridge.path;
    }
}
