// callerio/display.h - display files with their graphics and language
// variants and $-macros, the page test with its "More:" prompt, and the
// one-line prompts that vanish once answered.
#pragma once

#include <string_view>

#include "support/text.h"

void display_file(std::string_view name);
void display_plain_file(std::string_view name);
bool more_check();  // true: the caller's output must stop
void prompt_line(std::string_view prompt, std::string_view help);
void press_enter();
void expand_macros(Text<255>& line);
// Whether the text ("$NAME$", dollar signs included) is one of the macros
// that expand_macros replaces; exactly, upper case.
bool is_display_macro(std::string_view text);
