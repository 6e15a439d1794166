// callerio/input.h - everything the caller types: the one key wait with its
// time limit, carrier, bells and keyboard time-out; line editing; command
// lines, words, prompts and yes/no questions.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

extern Text<255> cmdline;  // the last command line, upper case, non-stop suffix removed
extern Text<255> par;      // the current word (at most 128)
extern int16_t parn;       // value_of(par)
extern bool key_from_caller;
extern int16_t last_warned_minutes;  // 99 at start

constexpr uint8_t key_gone = 227;        // the caller is gone or timed out
constexpr uint8_t key_sysop_done = 255;  // a sysop function key was handled

uint8_t wait_key();
void line_input(Text<255>& text, int maximum, bool echo);
void get_input(Text<255>& text, int maximum);
void read_cmdline(int width);
void get_cmdline();
void get_nextpar();
void show_prompt(std::string_view prompt, std::string_view help);
void get_def(std::string_view prompt, std::string_view help);
void get_def_none(std::string_view prompt, std::string_view help);
void ask_yes_no(std::string_view prompt, bool default_yes);
void keyboard_timeout();
void warn_disconnect(int16_t minutes);
