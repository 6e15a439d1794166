// platform/screen.cpp - the screen model and its two drivers: the window
// driver of console_out and the ANSI interpreter of dos_out. Owns `screen`.
#include "platform/screen.h"

#include <cstdio>
#include <utility>

ScreenModel screen;

// ---- cells -----------------------------------------------------------------

static void mark_all_dirty() {
    for (bool& d : screen.row_dirty) d = true;
}

static void put_cell(int col, int row, uint8_t ch, uint8_t attr) {
    screen.cells[row - 1][col - 1] = {ch, attr};
    screen.row_dirty[row - 1] = true;
}

static void clear_cells(int row, int first_col, int last_col, uint8_t attr) {
    for (int c = first_col; c <= last_col; ++c) screen.cells[row - 1][c - 1] = {' ', attr};
    screen.row_dirty[row - 1] = true;
}

// Rows first..last move up by one; the last row is cleared in attr.
static void scroll_rows(int first, int last, uint8_t attr) {
    for (int r = first; r < last; ++r) {
        for (int c = 0; c < screen_columns; ++c) screen.cells[r - 1][c] = screen.cells[r][c];
        screen.row_dirty[r - 1] = true;
    }
    clear_cells(last, 1, screen_columns, attr);
}

static int clamp(int v, int low, int high) {
    return v < low ? low : (v > high ? high : v);
}

void screen_set_cursor(int column, int row) {
    screen.cursor_col = clamp(column, 1, screen_columns);
    screen.cursor_row = clamp(row, 1, screen_rows);
}

void screen_set_window_bottom(int row) {
    screen.window_bottom = clamp(row, 1, screen_rows);
}

void screen_scroll_window() {
    scroll_rows(1, screen.window_bottom, screen.console_attribute);
}

void screen_clear_all(uint8_t attr) {
    for (int r = 1; r <= screen_rows; ++r) clear_cells(r, 1, screen_columns, attr);
}

void screen_clear_to_line_end(uint8_t attr) {
    clear_cells(screen.cursor_row, screen.cursor_col, screen_columns, attr);
}

// ---- the window driver -------------------------------------------------------

void screen_window_write(std::string_view bytes) {
    int col = screen.cursor_col;
    int row = screen.cursor_row;
    for (char b : bytes) {
        uint8_t c = uint8_t(b);
        switch (c) {
            case 7:
                screen.bell_pending = true;
                ++screen.bells;
                break;
            case 8:
                if (col > 1) --col;
                break;
            case 9:
                col = (col + 8) & 0xF8;
                if (col > screen_columns) col = screen_columns;
                break;
            case 10:
                if (row == screen.window_bottom) {
                    screen_scroll_window();
                } else if (row < screen_rows) {
                    ++row;
                }
                break;
            case 13:
                col = 1;
                break;
            default:
                put_cell(col, row, c, screen.console_attribute);
                if (col == screen_columns) {
                    col = 1;
                    if (row < screen.window_bottom) {
                        ++row;
                    } else {
                        screen_scroll_window();
                    }
                } else {
                    ++col;
                }
        }
        screen_set_cursor(col, row);
    }
}

// ---- the ANSI interpreter ----------------------------------------------------

enum class AnsiState : uint8_t { ground, escape, csi, csi_string };

constexpr int max_params = 16;

struct AnsiDriver {
    AnsiState state = AnsiState::ground;
    int params[max_params] = {};
    int param_count = 0;  // parameters begun, the current one included
    bool odd = false;     // a private marker or intermediate byte was seen
    uint8_t private_mark = 0;
    int fg = 7, bg = 0;
    bool bright = false, blink = false, reverse = false, conceal = false;
    bool wrap = true;
    int saved_col = 1, saved_row = 1;
};

static AnsiDriver ansi;

uint8_t screen_ansi_attribute() {
    int fg = ansi.fg, bg = ansi.bg;
    if (ansi.reverse) std::swap(fg, bg);
    if (ansi.conceal) fg = bg;
    return uint8_t(fg | (ansi.bright ? 0x08 : 0) | (bg << 4) | (ansi.blink ? 0x80 : 0));
}

static void ansi_print(uint8_t c) {
    put_cell(screen.cursor_col, screen.cursor_row, c, screen_ansi_attribute());
    if (screen.cursor_col < screen_columns) {
        ++screen.cursor_col;
    } else if (ansi.wrap) {
        screen.cursor_col = 1;
        if (screen.cursor_row < screen_rows) {
            ++screen.cursor_row;
        } else {
            scroll_rows(1, screen_rows, screen_ansi_attribute());
        }
    }
}

static void ansi_line_feed() {
    if (screen.cursor_row < screen_rows) {
        ++screen.cursor_row;
    } else {
        scroll_rows(1, screen_rows, screen_ansi_attribute());
    }
}

// Controls act as the DOS console did; the others are shown as their glyphs.
static void ansi_control(uint8_t c) {
    switch (c) {
        case 7:
            screen.bell_pending = true;
            ++screen.bells;
            break;
        case 8:
            if (screen.cursor_col > 1) --screen.cursor_col;
            break;
        case 9:  // spaces to the next multiple of eight
            do ansi_print(' ');
            while ((screen.cursor_col - 1) % 8 != 0);
            break;
        case 10:
            ansi_line_feed();
            break;
        case 13:
            screen.cursor_col = 1;
            break;
        default:
            ansi_print(c);
    }
}

static void ansi_begin(uint8_t) {
    ansi.param_count = 0;
    ansi.odd = false;
    ansi.private_mark = 0;
    for (int& p : ansi.params) p = -1;
}

static void ansi_digit(uint8_t c) {
    if (ansi.param_count == 0) ansi.param_count = 1;
    if (ansi.param_count > max_params) return;
    int& p = ansi.params[ansi.param_count - 1];
    p = (p < 0 ? 0 : p) * 10 + (c - '0');
    if (p > 9999) p = 9999;
}

static void ansi_separator(uint8_t) {
    if (ansi.param_count == 0) ansi.param_count = 1;
    ++ansi.param_count;
}

static void ansi_private(uint8_t c) {
    if (ansi.param_count == 0 && ansi.private_mark == 0) {
        ansi.private_mark = c;
    } else {
        ansi.odd = true;
    }
}

static void ansi_intermediate(uint8_t) {
    ansi.odd = true;
}

static int param(int i, int fallback) {
    if (i >= ansi.param_count || i >= max_params || ansi.params[i] < 0) return fallback;
    return ansi.params[i];
}

// A count of 0 moves as far as a count of 1.
static int count_param() {
    int n = param(0, 1);
    return n < 1 ? 1 : n;
}

// The PC's colour order from the ANSI one.
static const int pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static void ansi_sgr() {
    int n =
        ansi.param_count == 0 ? 1 : (ansi.param_count > max_params ? max_params : ansi.param_count);
    for (int i = 0; i < n; ++i) {
        int p = param(i, 0);
        if (p == 0) {
            ansi.fg = 7;
            ansi.bg = 0;
            ansi.bright = ansi.blink = ansi.reverse = ansi.conceal = false;
        } else if (p == 1) {
            ansi.bright = true;
        } else if (p == 5) {
            ansi.blink = true;
        } else if (p == 7) {
            ansi.reverse = true;
        } else if (p == 8) {
            ansi.conceal = true;
        } else if (p >= 30 && p <= 37) {
            ansi.fg = pc_colour[p - 30];
        } else if (p >= 40 && p <= 47) {
            ansi.bg = pc_colour[p - 40];
        }
    }
}

static void ansi_erase_display(int mode) {
    int row = screen.cursor_row, col = screen.cursor_col;
    uint8_t attr = screen_ansi_attribute();
    if (mode == 0) {
        clear_cells(row, col, screen_columns, attr);
        for (int r = row + 1; r <= screen_rows; ++r) clear_cells(r, 1, screen_columns, attr);
    } else if (mode == 1) {
        for (int r = 1; r < row; ++r) clear_cells(r, 1, screen_columns, attr);
        clear_cells(row, 1, col, attr);
    } else if (mode == 2) {
        screen_clear_all(attr);
        screen_set_cursor(1, 1);
    }
}

static void ansi_erase_line(int mode) {
    int row = screen.cursor_row, col = screen.cursor_col;
    uint8_t attr = screen_ansi_attribute();
    if (mode == 0) clear_cells(row, col, screen_columns, attr);
    if (mode == 1) clear_cells(row, 1, col, attr);
    if (mode == 2) clear_cells(row, 1, screen_columns, attr);
}

static void ansi_dispatch(uint8_t final) {
    if (ansi.odd) return;
    if (ansi.private_mark != 0) {
        // Esc[=7h / Esc[=7l (also with ?) switch the wrap at column 80.
        bool wrap_mark = ansi.private_mark == '=' || ansi.private_mark == '?';
        if (wrap_mark && param(0, -1) == 7 && (final == 'h' || final == 'l')) {
            ansi.wrap = final == 'h';
        }
        return;
    }
    int col = screen.cursor_col, row = screen.cursor_row;
    switch (final) {
        case 'H':
        case 'f':
            screen_set_cursor(param(1, 1), param(0, 1));
            break;
        case 'A':
            screen_set_cursor(col, row - count_param());
            break;
        case 'B':
            screen_set_cursor(col, row + count_param());
            break;
        case 'C':
            screen_set_cursor(col + count_param(), row);
            break;
        case 'D':
            screen_set_cursor(col - count_param(), row);
            break;
        case 's':
            ansi.saved_col = col;
            ansi.saved_row = row;
            break;
        case 'u':
            screen_set_cursor(ansi.saved_col, ansi.saved_row);
            break;
        case 'J':
            ansi_erase_display(param(0, 0));
            break;
        case 'K':
            ansi_erase_line(param(0, 0));
            break;
        case 'm':
            ansi_sgr();
            break;
        default:  // key reassignment, status reports, modes: swallowed
            break;
    }
}

// One row per byte range in a state: what to do and where to go. The first
// matching row wins.
struct Transition {
    uint8_t first, last;
    void (*act)(uint8_t);
    AnsiState next;
};

static const Transition ground_table[] = {
    {0x1b, 0x1b, ansi_begin, AnsiState::escape},
    {0x00, 0x1f, ansi_control, AnsiState::ground},
    {0x20, 0xff, ansi_print, AnsiState::ground},
};

static const Transition escape_table[] = {
    {'[', '[', ansi_begin, AnsiState::csi},
    {0x1b, 0x1b, ansi_begin, AnsiState::escape},
    {0x00, 0x1f, ansi_control, AnsiState::escape},
    {0x20, 0xff, nullptr, AnsiState::ground},  // ESC and one byte: swallowed
};

static const Transition csi_table[] = {
    {'0', '9', ansi_digit, AnsiState::csi},
    {';', ';', ansi_separator, AnsiState::csi},
    {'"', '"', ansi_intermediate, AnsiState::csi_string},
    {0x3c, 0x3f, ansi_private, AnsiState::csi},
    {0x20, 0x2f, ansi_intermediate, AnsiState::csi},
    {0x3a, 0x3a, ansi_intermediate, AnsiState::csi},
    {0x40, 0x7e, ansi_dispatch, AnsiState::ground},
    {0x1b, 0x1b, ansi_begin, AnsiState::escape},
    {0x00, 0x1f, ansi_control, AnsiState::csi},
    {0x7f, 0xff, nullptr, AnsiState::ground},  // not a sequence: dropped with it
};

// A quoted text inside a sequence (a key reassignment) is skipped to its
// closing quote; a line end gives up on the sequence.
static const Transition csi_string_table[] = {
    {'"', '"', nullptr, AnsiState::csi},           {0x1b, 0x1b, ansi_begin, AnsiState::escape},
    {0x0a, 0x0a, ansi_control, AnsiState::ground}, {0x0d, 0x0d, ansi_control, AnsiState::ground},
    {0x00, 0xff, nullptr, AnsiState::csi_string},
};

struct StateTable {
    const Transition* rows;
    int count;
};

template <int N>
constexpr StateTable table_of(const Transition (&rows)[N]) {
    return {rows, N};
}

static const StateTable state_tables[] = {
    table_of(ground_table),
    table_of(escape_table),
    table_of(csi_table),
    table_of(csi_string_table),
};

// A run of printable bytes in the ground state, as ansi_print would place them
// one by one: straight into the cells of a row up to column 79, column 80 (and
// its wrap or scroll) through ansi_print. Gives the bytes taken.
static size_t ansi_print_run(const uint8_t* bytes, size_t count) {
    uint8_t attr = screen_ansi_attribute();
    size_t i = 0;
    while (i < count && bytes[i] >= 0x20) {
        int row = screen.cursor_row;
        int col = screen.cursor_col;
        ScreenCell* cells = screen.cells[row - 1];
        screen.row_dirty[row - 1] = true;
        while (i < count && bytes[i] >= 0x20 && col < screen_columns) {
            cells[col - 1] = {bytes[i], attr};
            ++col;
            ++i;
        }
        screen.cursor_col = col;
        if (i < count && bytes[i] >= 0x20) ansi_print(bytes[i++]);
    }
    return i;
}

void screen_ansi_write(std::string_view text) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t at = 0; at < text.size(); ++at) {
        uint8_t c = bytes[at];
        if (ansi.state == AnsiState::ground && c >= 0x20) {
            at += ansi_print_run(bytes + at, text.size() - at) - 1;
            continue;
        }
        const StateTable& t = state_tables[int(ansi.state)];
        for (int i = 0; i < t.count; ++i) {
            const Transition& row = t.rows[i];
            if (c < row.first || c > row.last) continue;
            if (row.act) row.act(c);
            ansi.state = row.next;
            break;
        }
    }
}

void screen_ansi_reset() {
    ansi = AnsiDriver();
}

void screen_reset() {
    screen = ScreenModel();
    mark_all_dirty();
    screen_ansi_reset();
}

// ---- dumps -------------------------------------------------------------------

std::string screen_row_text(int row) {
    std::string s;
    if (row < 1 || row > screen_rows) return s;
    for (const ScreenCell& cell : screen.cells[row - 1]) s += char(cell.ch);
    return s;
}

std::string screen_dump_rows(int first_row, int last_row) {
    std::string out;
    for (int r = first_row < 1 ? 1 : first_row; r <= last_row && r <= screen_rows; ++r) {
        std::string text = screen_row_text(r);
        size_t end = text.find_last_not_of(' ');
        text.resize(end == std::string::npos ? 0 : end + 1);
        out += '|';
        for (char b : text) {
            uint8_t c = uint8_t(b);
            if (c < 32 || c > 126) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += b;
            }
        }
        out += "|\n";
    }
    return out;
}

std::string screen_dump_attrs(int row) {
    std::string out;
    if (row < 1 || row > screen_rows) return out;
    const ScreenCell* cells = screen.cells[row - 1];
    for (int c = 0; c < screen_columns;) {
        int run = 1;
        while (c + run < screen_columns && cells[c + run].attr == cells[c].attr) ++run;
        char piece[16];
        std::snprintf(piece, sizeof piece, "%s%02Xx%d", out.empty() ? "" : " ", cells[c].attr, run);
        out += piece;
        c += run;
    }
    return out;
}

std::string screen_dump() {
    std::string out = screen_dump_rows(1, screen_rows);
    char line[48];
    std::snprintf(line, sizeof line, "cursor %d,%d window %d\n", screen.cursor_col,
                  screen.cursor_row, screen.window_bottom);
    out += line;
    for (int r = 1; r <= screen_rows; ++r) {
        std::snprintf(line, sizeof line, "attr %d: ", r);
        out += line + screen_dump_attrs(r) + "\n";
    }
    return out;
}
