// host/pcboard_dat.h - the settings the door takes from PCBOARD.DAT, found by
// line position; the exact sequence of reads defines the format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/text.h"

struct PcbDatSettings {
    Text<254> sysop_name;
    bool local_graphics = false;
    Text<254> users_file;
    Text<254> caller_log_name;
    Text<254> node_file;
    Text<254> closing_screen;
    Text<254> modem_offhook_command;
    bool transmit_ignores_cts = false;
    bool offhook_after_logoff = false;
    bool allow_all_chars = false;
    bool exit_after_call = false;
    bool subscription_mode = false;
    bool keep_escape_in_input = false;
    int16_t keyboard_timeout_minutes = 0;
    bool network = false;
    Text<254> node_text;
    Text<4> archive_ext;
    Text<254> sysop_macros[10];
    bool event_active = false;
    Text<7> event_time;
    int16_t event_margin_minutes = 0;
    bool no_event_cut = false;
    Text<254> printer_number;
};

void load_pcboard_dat();
// The same without ending the door or showing anything: false when the file
// cannot be opened; what load_pcboard_dat would warn of goes to warnings.
bool read_pcboard_dat(std::vector<std::string>& warnings);
// The name is the end-of-file line: PCBOARD.DAT ended before its line.
bool dat_name_missing(const Text<254>& name);
