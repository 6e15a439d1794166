// host/pcboard_sys.h - PCBOARD.SYS, the 128-byte drop file (and whatever a
// host writes past it, carried through), kept as the byte
// image read and written back whole; named views of its fields.
#pragma once

#include <cstdint>

#include "support/text.h"

struct PcbSysRecord {
    uint8_t bytes[128];
};

// Flag pairs: "-1" on, " 0" off; only the first character is tested. The
// output path asks for every piece it shows, so the test is inline.
inline bool flag_on(const PcbSysRecord& r, int offset) {
    return r.bytes[offset] == '-';
}
void set_flag(PcbSysRecord& r, int offset, bool on);
void toggle_flag(PcbSysRecord& r, int offset);
// 16-bit little-endian numbers.
int16_t sys_word(const PcbSysRecord& r, int offset);
void set_sys_word(PcbSysRecord& r, int offset, int16_t v);
// Fixed-width space-filled texts.
Text<255> sys_text(const PcbSysRecord& r, int offset, int width);
void set_sys_text(PcbSysRecord& r, int offset, int width, std::string_view v);

namespace pcbsys {
constexpr int display_flag = 0, printer_flag = 2, page_bell_flag = 4, alarm_flag = 6,
              sysop_flag = 8, link_flag = 9, graphics_mode = 11, port_speed = 13,
              connect_speed = 18, user_record_number = 23, first_name_field = 25,
              logon_minute = 52, extra_minutes = 54, logon_time_text = 56,
              minutes_allowed = 61, conference = 65, conference_add_minutes = 76,
              credit_minutes = 78, language_field = 80, full_name_field = 84,
              minutes_remaining = 109, port_digit = 125;
}

inline int16_t logon_minute(const PcbSysRecord& r) { return sys_word(r, pcbsys::logon_minute); }
inline int16_t extra_minutes(const PcbSysRecord& r) { return sys_word(r, pcbsys::extra_minutes); }
inline int16_t minutes_allowed(const PcbSysRecord& r) { return sys_word(r, pcbsys::minutes_allowed); }
inline void set_minutes_allowed(PcbSysRecord& r, int16_t v) { set_sys_word(r, pcbsys::minutes_allowed, v); }
inline int16_t conference_add_minutes(const PcbSysRecord& r) { return sys_word(r, pcbsys::conference_add_minutes); }
inline int16_t credit_minutes(const PcbSysRecord& r) { return sys_word(r, pcbsys::credit_minutes); }
inline void set_credit_minutes(PcbSysRecord& r, int16_t v) { set_sys_word(r, pcbsys::credit_minutes, v); }
inline int16_t minutes_remaining(const PcbSysRecord& r) { return sys_word(r, pcbsys::minutes_remaining); }
inline void set_minutes_remaining(PcbSysRecord& r, int16_t v) { set_sys_word(r, pcbsys::minutes_remaining, v); }
inline uint16_t user_record_number(const PcbSysRecord& r) { return uint16_t(sys_word(r, pcbsys::user_record_number)); }
inline uint8_t conference(const PcbSysRecord& r) { return r.bytes[pcbsys::conference]; }
inline char sysop_flag(const PcbSysRecord& r) { return char(r.bytes[pcbsys::sysop_flag]); }
inline void set_sysop_flag(PcbSysRecord& r, char c) { r.bytes[pcbsys::sysop_flag] = uint8_t(c); }

// No full name, or no record number: the BBS has no caller on this node.
bool describes_caller(const PcbSysRecord& r);
void load_pcboard_sys();
// In place over the file's first 128 bytes, so that it stays the file the
// host may hold, with whatever it has past them; a file gone meanwhile is
// made again as it was read. A write that cannot go through is said.
void save_pcboard_sys();
void save_pcboard_sys_logged_off();
