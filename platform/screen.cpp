// platform/screen.cpp - the screen model and its two drivers: the window
// driver of console_out and the ANSI interpreter of dos_out. Owns `screen`.
#include "platform/screen.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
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

// Eight blank cells at a time, then four, from a pattern in a register (the
// compiler's own fill builds it in memory and reads it back as a vector,
// which stalls).
static void clear_cells(int row, int first_col, int last_col, uint8_t attr) {
    ScreenCell* cells = screen.cells[row - 1];
    const ScreenCell blank{' ', attr};
    uint16_t one;
    std::memcpy(&one, &blank, sizeof one);
    int c = first_col;
#if defined(__SSE2__)
    const __m128i eight = _mm_set1_epi16(short(one));
    for (; c + 7 <= last_col; c += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + c - 1), eight);
#endif
    const uint64_t four = one * 0x0001000100010001ull;
    for (; c + 3 <= last_col; c += 4)
        std::memcpy(reinterpret_cast<uint8_t*>(cells + c - 1), &four, 8);
    for (; c <= last_col; ++c) cells[c - 1] = blank;
    screen.row_dirty[row - 1] = true;
}

// Rows 1 to last move up by one and row last is cleared in attr; the rows
// below it stay. The ring turns when that moves fewer rows: always for the
// whole screen, and for a window above the status line, whose two rows are
// then put back.
static void scroll_rows(int last, uint8_t attr) {
    if (screen_rows - last < last - 1) {
        screen.cells.turn();
        for (int r = screen_rows; r > last; --r)
            std::memcpy(screen.cells[r - 1], screen.cells[r - 2], sizeof(ScreenRows::Row));
    } else {
        for (int r = 1; r < last; ++r)
            std::memcpy(screen.cells[r - 1], screen.cells[r], sizeof(ScreenRows::Row));
    }
    std::memset(screen.row_dirty, true, size_t(last - 1));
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
    scroll_rows(screen.window_bottom, screen.console_attribute);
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
    uint8_t attribute = 0x07;  // from the colours and switches above, kept by ansi_sgr
};

static AnsiDriver ansi;

uint8_t screen_ansi_attribute() {
    return ansi.attribute;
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
            scroll_rows(screen_rows, screen_ansi_attribute());
        }
    }
}

static void ansi_line_feed() {
    if (screen.cursor_row < screen_rows) {
        ++screen.cursor_row;
    } else {
        scroll_rows(screen_rows, screen_ansi_attribute());
    }
}

// Controls act as the DOS console did; the others are shown as their glyphs.
[[gnu::noinline]] static void ansi_control(uint8_t c) {
    switch (c) {
        case 7:
            screen.bell_pending = true;
            ++screen.bells;
            break;
        case 8:
            if (screen.cursor_col > 1) --screen.cursor_col;
            break;
        case 9:  // spaces to the next multiple of eight
            for (;;) {
                int col = screen.cursor_col, row = screen.cursor_row;
                ansi_print(' ');
                // With wrap off the last column is as far as a TAB goes.
                if (screen.cursor_col == col && screen.cursor_row == row) break;
                if ((screen.cursor_col - 1) % 8 == 0) break;
            }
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

static void ansi_begin() {
    ansi.param_count = 0;
    ansi.odd = false;
    ansi.private_mark = 0;
    std::memset(ansi.params, 0xff, sizeof ansi.params);  // every one -1: not given
}

static void ansi_private(uint8_t c) {
    if (ansi.param_count == 0 && ansi.private_mark == 0) {
        ansi.private_mark = c;
    } else {
        ansi.odd = true;
    }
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
        int p = ansi.params[i] < 0 ? 0 : ansi.params[i];  // one not given is 0
        switch (p) {
            case 0:
                ansi.fg = 7;
                ansi.bg = 0;
                ansi.bright = ansi.blink = ansi.reverse = ansi.conceal = false;
                break;
            case 1:
                ansi.bright = true;
                break;
            case 5:
                ansi.blink = true;
                break;
            case 7:
                ansi.reverse = true;
                break;
            case 8:
                ansi.conceal = true;
                break;
            default:
                if (p >= 30 && p <= 37) ansi.fg = pc_colour[p - 30];
                if (p >= 40 && p <= 47) ansi.bg = pc_colour[p - 40];
        }
    }
    int fg = ansi.fg, bg = ansi.bg;
    if (ansi.reverse) std::swap(fg, bg);
    if (ansi.conceal) fg = bg;
    ansi.attribute = uint8_t(fg | (ansi.bright ? 0x08 : 0) | (bg << 4) | (ansi.blink ? 0x80 : 0));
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

// Out of line, as is ansi_control: the loop over the bytes keeps its registers.
[[gnu::noinline]] static void ansi_dispatch(uint8_t final) {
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

// What a byte does in a state; ansi_act below carries it out.
enum class AnsiAct : uint8_t {
    none,
    begin,
    control,
    print,
    digit,
    separator,
    private_mark,
    intermediate,
    dispatch
};

// One row per byte range in a state: what to do and where to go. The first
// matching row wins.
struct Transition {
    uint8_t first, last;
    AnsiAct act;
    AnsiState next;
};

static constexpr Transition ground_table[] = {
    {0x1b, 0x1b, AnsiAct::begin, AnsiState::escape},
    {0x00, 0x1f, AnsiAct::control, AnsiState::ground},
    {0x20, 0xff, AnsiAct::print, AnsiState::ground},
};

static constexpr Transition escape_table[] = {
    {'[', '[', AnsiAct::begin, AnsiState::csi},
    {0x1b, 0x1b, AnsiAct::begin, AnsiState::escape},
    {0x00, 0x1f, AnsiAct::control, AnsiState::escape},
    {0x20, 0xff, AnsiAct::none, AnsiState::ground},  // ESC and one byte: swallowed
};

static constexpr Transition csi_table[] = {
    {'0', '9', AnsiAct::digit, AnsiState::csi},
    {';', ';', AnsiAct::separator, AnsiState::csi},
    {'"', '"', AnsiAct::intermediate, AnsiState::csi_string},
    {0x3c, 0x3f, AnsiAct::private_mark, AnsiState::csi},
    {0x20, 0x2f, AnsiAct::intermediate, AnsiState::csi},
    {0x3a, 0x3a, AnsiAct::intermediate, AnsiState::csi},
    {0x40, 0x7e, AnsiAct::dispatch, AnsiState::ground},
    {0x1b, 0x1b, AnsiAct::begin, AnsiState::escape},
    {0x00, 0x1f, AnsiAct::control, AnsiState::csi},
    {0x7f, 0xff, AnsiAct::none, AnsiState::ground},  // not a sequence: dropped with it
};

// A quoted text inside a sequence (a key reassignment) is skipped to its
// closing quote; a line end gives up on the sequence.
static constexpr Transition csi_string_table[] = {
    {'"', '"', AnsiAct::none, AnsiState::csi},
    {0x1b, 0x1b, AnsiAct::begin, AnsiState::escape},
    {0x0a, 0x0a, AnsiAct::control, AnsiState::ground},
    {0x0d, 0x0d, AnsiAct::control, AnsiState::ground},
    {0x00, 0xff, AnsiAct::none, AnsiState::csi_string},
};

struct StateTable {
    const Transition* rows;
    int count;
};

template <int N>
constexpr StateTable table_of(const Transition (&rows)[N]) {
    return {rows, N};
}

static constexpr StateTable state_tables[] = {
    table_of(ground_table),
    table_of(escape_table),
    table_of(csi_table),
    table_of(csi_string_table),
};

constexpr int state_count = int(sizeof state_tables / sizeof state_tables[0]);

struct AnsiStep {
    AnsiAct act = AnsiAct::none;
    AnsiState next = AnsiState::ground;
};

// The tables spelled out for every state and byte (the first matching row),
// so that a byte costs one look-up rather than a search of its table. A byte
// no row takes does nothing and leaves the state as it is.
static constexpr auto steps = [] {
    std::array<std::array<AnsiStep, 256>, state_count> all{};
    for (int s = 0; s < state_count; ++s) {
        const StateTable& t = state_tables[s];
        for (int c = 0; c < 256; ++c) {
            all[s][c] = {AnsiAct::none, AnsiState(s)};
            for (int i = 0; i < t.count; ++i) {
                if (c >= t.rows[i].first && c <= t.rows[i].last) {
                    all[s][c] = {t.rows[i].act, t.rows[i].next};
                    break;
                }
            }
        }
    }
    return all;
}();

// The runs below take bytes as these rows of the tables would, one by one.
static_assert(steps[int(AnsiState::ground)]['A'].act == AnsiAct::print);
static_assert(steps[int(AnsiState::ground)]['A'].next == AnsiState::ground);
static_assert(steps[int(AnsiState::csi)]['0'].next == AnsiState::csi);
static_assert(steps[int(AnsiState::csi)][';'].next == AnsiState::csi);
static_assert(steps[int(AnsiState::ground)][0x1b].act == AnsiAct::begin);
static_assert(steps[int(AnsiState::ground)][0x1b].next == AnsiState::escape);
static_assert(steps[int(AnsiState::escape)]['['].act == AnsiAct::begin);
static_assert(steps[int(AnsiState::escape)]['['].next == AnsiState::csi);

// A run of parameter bytes inside a sequence (the csi rows with digit and
// separator), the parameter being read kept at hand. A digit adds to the
// current parameter (up to 9999), a separator begins the next; the first of
// either begins parameter 1; beyond the 16th they are counted and dropped.
// Gives the bytes taken.
static size_t ansi_parameter_run(const uint8_t* bytes, size_t count) {
    int n = ansi.param_count;
    int p = n >= 1 && n <= max_params ? ansi.params[n - 1] : -1;
    size_t i = 0;
    for (; i < count; ++i) {
        AnsiAct act = steps[int(AnsiState::csi)][bytes[i]].act;
        if (act == AnsiAct::digit) {
            if (n == 0) n = 1;
            if (n <= max_params) {
                p = (p < 0 ? 0 : p) * 10 + (bytes[i] - '0');
                if (p > 9999) p = 9999;
            }
        } else if (act == AnsiAct::separator) {
            if (n == 0) n = 1;
            if (n <= max_params) ansi.params[n - 1] = p;
            ++n;
            p = -1;
        } else {
            break;
        }
    }
    if (n >= 1 && n <= max_params) ansi.params[n - 1] = p;
    ansi.param_count = n;
    return i;
}

static void ansi_act(AnsiAct act, uint8_t c) {
    switch (act) {
        case AnsiAct::none:
            break;
        case AnsiAct::begin:
            ansi_begin();
            break;
        case AnsiAct::control:
            ansi_control(c);
            break;
        case AnsiAct::print:
            ansi_print(c);
            break;
        case AnsiAct::digit:
        case AnsiAct::separator:
            ansi_parameter_run(&c, 1);
            break;
        case AnsiAct::private_mark:
            ansi_private(c);
            break;
        case AnsiAct::intermediate:
            ansi.odd = true;
            break;
        case AnsiAct::dispatch:
            ansi_dispatch(c);
            break;
    }
}

// How many of the first count bytes are printable (20h and up), looked at
// sixteen at a time where the machine has the vectors, then eight at a time
// where its byte order allows.
static size_t printable_prefix(const uint8_t* bytes, size_t count) {
    size_t n = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    for (; n + 16 <= count; n += 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n));
        // A byte at least 20h is its own maximum with 20h.
        unsigned printable = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(b, space), b)));
        if (printable != 0xFFFF) return n + size_t(std::countr_zero(~printable));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ones = 0x0101010101010101ULL;
        for (; n + 8 <= count; n += 8) {
            uint64_t w;
            std::memcpy(&w, bytes + n, 8);
            // The top bit of the first byte below 20h is set (and perhaps of
            // later ones, by the borrow).
            uint64_t below = (w - ones * 0x20) & ~w & (ones * 0x80);
            if (below != 0) return n + size_t(std::countr_zero(below) / 8);
        }
    }
    while (n < count && bytes[n] >= 0x20) ++n;
    return n;
}

// n cells from n characters, all in attr.
static void put_cells(ScreenCell* cells, const uint8_t* chars, size_t n, uint8_t attr) {
#if defined(__SSE2__)
    // Sixteen and eight at a time, the last few as four, two and one, from
    // the attribute in a whole register (a byte stored and read back as a
    // vector stalls).
    static_assert(sizeof(ScreenCell) == 2 && offsetof(ScreenCell, attr) == 1);
    uint8_t* to = reinterpret_cast<uint8_t*>(cells);
    const __m128i attrs = _mm_set1_epi32(int(attr * 0x01010101u));
    size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        __m128i ch = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k), _mm_unpacklo_epi8(ch, attrs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k + 16), _mm_unpackhi_epi8(ch, attrs));
    }
    if (n - k >= 8) {
        __m128i ch = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chars + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k), _mm_unpacklo_epi8(ch, attrs));
        k += 8;
    }
    const uint64_t high = attr * 0x0100010001000100ull;  // the attribute of four cells
    if (n - k >= 4) {
        uint32_t four;
        std::memcpy(&four, chars + k, 4);
        uint64_t x = four;
        x = (x | x << 16) & 0x0000FFFF0000FFFFull;
        x = (x | x << 8) & 0x00FF00FF00FF00FFull;
        x |= high;
        std::memcpy(to + 2 * k, &x, 8);
        k += 4;
    }
    if (n - k >= 2) {
        uint32_t x = chars[k] | uint32_t(chars[k + 1]) << 16 | uint32_t(high);
        std::memcpy(to + 2 * k, &x, 4);
        k += 2;
    }
    if (k < n) cells[k] = {chars[k], attr};
#else
    for (size_t k = 0; k < n; ++k) cells[k] = {chars[k], attr};
#endif
}

// A run of printable bytes in the ground state, as ansi_print would place them
// one by one: straight into the cells of a row up to column 79, column 80 (and
// its wrap or scroll) through ansi_print. Gives the bytes taken.
static size_t ansi_print_run(const uint8_t* bytes, size_t count) {
    uint8_t attr = screen_ansi_attribute();
    size_t i = 0;
    while (i < count && bytes[i] >= 0x20) {
        int row = screen.cursor_row;
        int col = screen.cursor_col;
        size_t room = size_t(screen_columns - col);  // the cells before column 80
        size_t n = printable_prefix(bytes + i, count - i < room ? count - i : room);
        put_cells(screen.cells[row - 1] + (col - 1), bytes + i, n, attr);
        screen.row_dirty[row - 1] = true;
        screen.cursor_col = col + int(n);
        i += n;
        if (i < count && bytes[i] >= 0x20) ansi_print(bytes[i++]);
    }
    return i;
}

void screen_ansi_write(std::string_view text) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = at + text.size();
    // The state stays in a register while the bytes go through; no action
    // looks at it.
    AnsiState state = ansi.state;
    while (at < end) {
        if (state == AnsiState::ground && *at >= 0x20) {
            at += ansi_print_run(at, size_t(end - at));
            continue;
        }
        if (state == AnsiState::ground && end - at >= 2 && at[0] == 0x1b && at[1] == '[') {
            ansi_begin();  // as the ESC row and then the "[" row do
            at += 2;
            state = AnsiState::csi;
        }
        if (state == AnsiState::csi) {
            at += ansi_parameter_run(at, size_t(end - at));
            if (at == end) break;
        }
        uint8_t c = *at++;
        AnsiStep step = steps[int(state)][c];
        if (step.act != AnsiAct::none) ansi_act(step.act, c);
        state = step.next;
    }
    ansi.state = state;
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

std::string screen_row_text(const ScreenModel& model, int row) {
    std::string s;
    if (row < 1 || row > screen_rows) return s;
    for (const ScreenCell& cell : model.cells[row - 1]) s += char(cell.ch);
    return s;
}

std::string screen_dump_rows(const ScreenModel& model, int first_row, int last_row) {
    std::string out;
    for (int r = first_row < 1 ? 1 : first_row; r <= last_row && r <= screen_rows; ++r) {
        std::string text = screen_row_text(model, r);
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

std::string screen_dump_attrs(const ScreenModel& model, int row) {
    std::string out;
    if (row < 1 || row > screen_rows) return out;
    const ScreenCell* cells = model.cells[row - 1];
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

std::string screen_dump(const ScreenModel& model) {
    std::string out = screen_dump_rows(model, 1, screen_rows);
    char line[48];
    std::snprintf(line, sizeof line, "cursor %d,%d window %d\n", model.cursor_col, model.cursor_row,
                  model.window_bottom);
    out += line;
    for (int r = 1; r <= screen_rows; ++r) {
        std::snprintf(line, sizeof line, "attr %d: ", r);
        out += line + screen_dump_attrs(model, r) + "\n";
    }
    return out;
}
