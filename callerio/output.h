// callerio/output.h - everything the caller is meant to see leaves through
// disp(): to the line, the debug log, the printer and the local screen; the
// line operations and the colour selectors on top of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

extern int16_t line_counter;  // lines since the last prompt; >= 2000 aborted, < 0 non-stop
extern Text<255> type_ahead;  // keys typed locally during output, or stuffed in
extern Text<8> last_colour;   // the colour escape last produced; "none" at start
extern const char* const colour_codes[9];
// Set while a one-line prompt is showing: disp then makes no debug-log or
// printer copy, and the sysop's switches for both stay as they are.
extern bool log_copies_paused;

// Looks once at the local keyboard, then hands the text to the caller, the
// debug log, the printer and the local screen.
void disp(std::string_view text);
// The one look at the local keyboard that disp makes: sysop keys act, Ctrl-K
// aborts, other keys wait in type_ahead.
void look_at_keyboard();
void disp_char(char c);
void newline();
void displn(std::string_view text);
void ring_bell();
void disp_spaces(int count);
void disp_space();
void erase_line(int width);
// The row comes first in the escape, the column first in the call.
void position(int column, int row);
void clear_screen();
// The same escape is never sent twice in a row; a file display empties
// last_colour so that its first selector always sends.
Text<20> colour_code(int index);
Text<20> color_red();
Text<20> color_green();
Text<20> color_yellow();
Text<20> color_magenta();
Text<20> color_cyan();
Text<20> color_white();
Text<20> color_gray();
void disp_red(std::string_view text);
void disp_green(std::string_view text);
void disp_yellow(std::string_view text);
void disp_magenta(std::string_view text);
void disp_cyan(std::string_view text);
void disp_white(std::string_view text);
void color_default();
void abort_output();
