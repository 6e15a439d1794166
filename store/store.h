// store/store.h - the store's shared state and its main flow: the ANSI
// question, the title screen, the department and product loops, the ways out.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/store_config.h"
#include "support/text.h"

extern int16_t current_department;
extern bool quit_requested;
extern bool bad_department;
extern Text<255> input_line;

[[noreturn]] void store_main(int argc, char** argv);
void reset_store_state();
void center_text(Text<255>& text, int16_t width);
Text<40> upper_copy(std::string_view text);
// center_text of the text, then displn behind its colour.
void show_centred(std::string_view colour, std::string_view text, int16_t width);
// The widths the title screen centres configuration lines 6 to 8 in (and
// cuts them to).
constexpr int16_t title_line_widths[3] = {79, 79, 78};
void show_title_screen();
void show_closing_screen();
