// callerio/output.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "callerio/output.h"
#include <cstdlib>

int16_t line_counter;
Text<255> type_ahead;
Text<8> last_colour;
const char* const colour_codes[9] = {};
void disp(std::string_view text) {}
void disp_char(char c) {}
void newline() {}
void displn(std::string_view text) {}
void ring_bell() {}
void disp_spaces(int count) {}
void disp_space() {}
void erase_line(int width) {}
void position(int column, int row) {}
void clear_screen() {}
Text<20> colour_code(int index) { return {}; }
Text<20> color_red() { return {}; }
Text<20> color_green() { return {}; }
Text<20> color_yellow() { return {}; }
Text<20> color_magenta() { return {}; }
Text<20> color_cyan() { return {}; }
Text<20> color_white() { return {}; }
Text<20> color_gray() { return {}; }
void disp_red(std::string_view text) {}
void disp_green(std::string_view text) {}
void disp_yellow(std::string_view text) {}
void disp_magenta(std::string_view text) {}
void disp_cyan(std::string_view text) {}
void disp_white(std::string_view text) {}
void color_default() {}
void abort_output() {}
