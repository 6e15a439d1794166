// host/pcboard_sys.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/pcboard_sys.h"
#include <cstdlib>

bool flag_on(const PcbSysRecord& r, int offset) { return {}; }
void set_flag(PcbSysRecord& r, int offset, bool on) {}
void toggle_flag(PcbSysRecord& r, int offset) {}
int16_t sys_word(const PcbSysRecord& r, int offset) { return {}; }
void set_sys_word(PcbSysRecord& r, int offset, int16_t v) {}
Text<255> sys_text(const PcbSysRecord& r, int offset, int width) { return {}; }
void set_sys_text(PcbSysRecord& r, int offset, int width, std::string_view v) {}
void load_pcboard_sys() {}
void save_pcboard_sys() {}
void save_pcboard_sys_logged_off() {}
