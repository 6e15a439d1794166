// platform/screen.h - the 80 x 25 model of the sysop's screen: a CP437
// character and a PC attribute byte per cell, the cursor and the window. The
// window driver and the DOS console's ANSI interpreter both write here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

struct ScreenCell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

struct ScreenModel {
    ScreenCell cells[screen_rows][screen_columns];
    int cursor_col = 1;  // 1-based; may stand beyond 80 or 25 after TAB/LF
    int cursor_row = 1;
    int window_bottom = 25;
    uint8_t console_attribute = 0x07;
    bool row_dirty[screen_rows] = {};
    bool bell_pending = false;
};

extern ScreenModel screen;

void screen_reset();
// The window driver: BEL, BS, TAB, LF, CR, column-80 wrap, scrolling of rows 1
// to window_bottom only; every other byte is a character.
void screen_window_write(std::string_view bytes);
// The DOS console driver: ANSI escapes (split across calls too), full-screen
// wrap and scroll, SGR in the PC's colour order.
void screen_ansi_write(std::string_view bytes);
void screen_ansi_reset();  // forgets a half-read escape and the saved cursor
void screen_scroll_window();  // rows 1 to window_bottom up by one
void screen_clear_all(uint8_t attr);
void screen_clear_to_line_end(uint8_t attr);
uint8_t screen_ansi_attribute();  // the attribute the ANSI driver writes in

// Dumps for tests and debugging: one line per row between '|' marks, the
// characters as they stand (CP437 above 127 as \xNN).
std::string screen_dump_rows(int first_row, int last_row);
std::string screen_dump();  // all rows, then "cursor C,R"
// The attribute bytes of a row as two hex digits each, runs compressed:
// "07x10 1Fx5 07x65".
std::string screen_dump_attrs(int row);
std::string screen_row_text(int row);  // the row's characters, trailing blanks kept
