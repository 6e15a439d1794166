// store/store.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "store/store.h"
#include <cstdlib>

int16_t current_department;
bool quit_requested;
bool bad_department;
Text<255> input_line;
[[noreturn]] void store_main(int argc, char** argv) { std::abort(); }
void reset_store_state() {}
void center_text(Text<255>& text, int16_t width) {}
Text<40> upper_copy(std::string_view text) { return {}; }
void show_title_screen() {}
void show_closing_screen() {}
