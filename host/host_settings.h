// host/host_settings.h - CORVHOST.CNF, the short optional settings file beside
// the store's configuration that stands in for PCBOARD.DAT under a host that
// keeps none, and the PCBOARD.DAT built from it for the door to read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct HostSettings {
    std::string sysop = "Sysop";  // SYSOP
    bool local_graphics = true;   // LOCAL_GRAPHICS
    std::string users_file;       // USERS: the door-kept USERS file
    std::string caller_log;       // CALLER_LOG: the node number is appended
    std::string node_file = "NUL";
    std::string closing_screen;         // CLOSING_SCREEN: shown at a logoff by the door
    int keyboard_timeout_minutes = 10;  // KEYBOARD_TIMEOUT: 0 never
    bool allow_all_chars = false;       // ALLOW_ALL_CHARS
    std::string event_time;             // EVENT_TIME HH:MM; empty: no event
    int event_margin_minutes = 5;       // EVENT_MARGIN
    bool event_cut = true;              // EVENT_CUT
    std::string printer = "1";          // PRINTER: LPTn
    std::string macros[10];             // MACRO1 to MACRO10: Shift-F1 to Shift-F10
    std::string work_dir;               // WORK_DIR: where the nodes' directories are made
    int page_length = 23;               // PAGE_LENGTH: for a new caller's record
};

extern const char* const host_settings_file;  // "CORVHOST.CNF"

// NAME=value lines (names in any case; ";" and "#" lines are comments) over
// the values already in settings. Each line it cannot take is left out and
// gives one warning ("line 3: ...").
void read_host_settings(std::string_view text, HostSettings& settings,
                        std::vector<std::string>& warnings);
// The 150 lines of a PCBOARD.DAT, CR LF each, in the order the door reads
// them: the settings, this node, and the port line (COM1, COM2 or NONE).
std::string pcboard_dat_from_settings(const HostSettings& settings, int node,
                                      std::string_view port_line);
