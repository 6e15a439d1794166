// callerio/display.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "callerio/display.h"
#include <cstdlib>

void display_file(std::string_view name) {}
void display_plain_file(std::string_view name) {}
bool more_check() { return {}; }
void prompt_line(std::string_view prompt, std::string_view help) {}
void press_enter() {}
void expand_macros(Text<255>& line) {}
