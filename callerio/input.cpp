// callerio/input.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "callerio/input.h"
#include <cstdlib>

Text<255> cmdline;
Text<255> par;
int16_t parn;
bool key_from_caller;
int16_t last_warned_minutes;
uint8_t wait_key() { return {}; }
void line_input(Text<255>& text, int maximum, bool echo) {}
void get_input(Text<255>& text, int maximum) {}
void read_cmdline(int width) {}
void get_cmdline() {}
void get_nextpar() {}
void show_prompt(std::string_view prompt, std::string_view help) {}
void get_def(std::string_view prompt, std::string_view help) {}
void get_def_none(std::string_view prompt, std::string_view help) {}
void ask_yes_no(std::string_view prompt, bool default_yes) {}
void keyboard_timeout() {}
void warn_disconnect(int16_t minutes) {}
