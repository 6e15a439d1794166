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

// The 25 rows as a ring: a scroll turns it by one row instead of moving the
// rows that stay. cells[r] is screen row r + 1, wherever it lies in the ring.
struct ScreenRows {
    using Row = ScreenCell[screen_columns];
    Row& operator[](int r) { return rows[at(r)]; }
    const Row& operator[](int r) const { return rows[at(r)]; }
    // Row 1 goes to the bottom as row 25; what was row 2 is row 1.
    void turn() { top = top + 1 < screen_rows ? top + 1 : 0; }

    Row rows[screen_rows];
    int top = 0;  // where screen row 1 lies

   private:
    int at(int r) const { return top + r < screen_rows ? top + r : top + r - screen_rows; }
};

struct ScreenModel {
    ScreenRows cells;
    // 1-based and always on the screen: a TAB from column 80 stays in column
    // 80, an LF on row 25 below the window stays on row 25.
    int cursor_col = 1;
    int cursor_row = 1;
    int window_bottom = 25;
    uint8_t console_attribute = 0x07;
    bool row_dirty[screen_rows] = {};  // rows the terminal has still to draw
    bool bell_pending = false;         // a BEL the terminal has still to sound
    uint32_t bells = 0;                // every BEL so far, for other watchers
};

extern ScreenModel screen;

// Blank screen in 07h, cursor home, full window, ANSI driver back to its start.
void screen_reset();
// The window driver: BEL, BS, TAB, LF, CR, column-80 wrap, scrolling of rows 1
// to window_bottom only; every other byte (ESC too) is a character.
void screen_window_write(std::string_view bytes);
// The DOS console driver: ANSI escapes (split across calls too), full-screen
// wrap and scroll, SGR in the PC's colour order. Unknown sequences, and the
// key reassignments with quoted strings, are swallowed whole.
void screen_ansi_write(std::string_view bytes);
// Forgets a half-read escape and the saved cursor; the ANSI attribute is 07h again.
void screen_ansi_reset();
void screen_scroll_window();          // rows 1 to window_bottom up by one, in console_attribute
void screen_clear_all(uint8_t attr);  // every cell blank in attr; the cursor stays
void screen_clear_to_line_end(uint8_t attr);
uint8_t screen_ansi_attribute();              // the attribute the ANSI driver writes in
void screen_set_cursor(int column, int row);  // clamped to the screen
void screen_set_window_bottom(int row);       // clamped to 1..25

// Dumps for tests and debugging, of the screen or of another model of it. A
// row is its characters between '|' marks, trailing blanks cut (a prompt
// "Command? " reads "|Command?|"); bytes below 32 and above 126 are written
// as \xNN (upper-case hex), so "|\xB0\xB1\xB2 ok|".
std::string screen_dump_rows(const ScreenModel& model, int first_row, int last_row);  // a line each
// All 25 rows, then "cursor C,R window B", then "attr R: <screen_dump_attrs(R)>"
// for each row.
std::string screen_dump(const ScreenModel& model);
// The attribute bytes of a row as two hex digits each, runs compressed:
// "07x10 1Fx5 07x65".
std::string screen_dump_attrs(const ScreenModel& model, int row);
std::string screen_row_text(const ScreenModel& model, int row);  // the row's 80 bytes as they stand
inline std::string screen_dump_rows(int first_row, int last_row) {
    return screen_dump_rows(screen, first_row, last_row);
}
inline std::string screen_dump() {
    return screen_dump(screen);
}
inline std::string screen_dump_attrs(int row) {
    return screen_dump_attrs(screen, row);
}
inline std::string screen_row_text(int row) {
    return screen_row_text(screen, row);
}
