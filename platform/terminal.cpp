// platform/terminal.cpp - the screen model drawn on the sysop's terminal with
// ncurses (CP437 as Unicode or the nearest ASCII, PC colours), batched, every
// drawing bounded (a terminal that takes nothing is drawn again whole when it
// does), and the terminal's keys read into a small queue in the PC BIOS's form.
#include "platform/terminal.h"
#include "platform/clock.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/line.h"
#include "platform/local_out.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/wait.h"

// Has to stand before curses.h, which declares the wide-character calls used below (setcchar,
// mvadd_wch, wget_wch, unget_wch) under this macro.
#define NCURSES_WIDECHAR 1
#include <curses.h>

// ---- character tables --------------------------------------------------------

static const uint16_t unicode_of[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// The nearest ASCII of the characters below 32 and above 126.
static const char ascii_low[33] = " @@****.#o#*****><|!PS_|^v><L-^v";
// Indexed by ch - 128, 16 characters to a line. A character lost or added in one line shifts every
// entry after it.
static const char ascii_high[129] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--24!<>"   // A0
    "###|++++++|+++++"   // B0
    "++++-++++++++-++"   // C0
    "+++++++++++#####"   // D0
    "aBGpSsutFTOd8fen"   // E0
    "=+><||/=o..vn2# ";  // F0

uint32_t terminal_unicode_of(uint8_t ch) {
    return unicode_of[ch];
}

char terminal_ascii_of(uint8_t ch) {
    if (ch < 32) return ascii_low[ch];
    // 127 lies between the two tables and has its own case.
    if (ch == 127) return '^';
    if (ch > 127) return ascii_high[ch - 128];
    return char(ch);
}

// Finds the CP437 byte for a typed character. The glyphs at 0 to 31 and 127 are not searched, so
// U+263A gives -1 and not 1, which would read as Ctrl-A. U+00E9 is found at 130 (0x82).
int terminal_cp437_of(uint32_t unicode) {
    if (unicode >= 32 && unicode < 127) return int(unicode);
    for (int ch = 128; ch < 256; ++ch) {
        if (unicode_of[ch] == unicode) return ch;
    }
    return -1;
}

// ---- keys ------------------------------------------------------------------

// PC scan codes of Alt-A to Alt-Z.
static const uint8_t alt_letter_scan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

struct FunctionKey {
    int code;
    uint8_t scan;
};

static const FunctionKey function_keys[] = {
    {KEY_UP, 0x48},   {KEY_DOWN, 0x50},   {KEY_LEFT, 0x4B},  {KEY_RIGHT, 0x4D}, {KEY_HOME, 0x47},
    {KEY_END, 0x4F},  {KEY_PPAGE, 0x49},  {KEY_NPAGE, 0x51}, {KEY_IC, 0x52},    {KEY_DC, 0x53},
    {KEY_BTAB, 0x0F}, {KEY_A1, 0x47},     {KEY_A3, 0x49},    {KEY_C1, 0x4F},    {KEY_C3, 0x51},
    {KEY_FIND, 0x47}, {KEY_SELECT, 0x4F},
};

// Escape sequences of common terminals that their terminfo entry may not
// name (what follows the ESC).
struct SequenceKey {
    const char* bytes;
    uint8_t scan;
};

static const SequenceKey sequence_keys[] = {
    {"[A", 0x48},     {"[B", 0x50},     {"[C", 0x4D},     {"[D", 0x4B},     {"[H", 0x47},
    {"[F", 0x4F},     {"OA", 0x48},     {"OB", 0x50},     {"OC", 0x4D},     {"OD", 0x4B},
    {"OH", 0x47},     {"OF", 0x4F},     {"[1~", 0x47},    {"[7~", 0x47},    {"[4~", 0x4F},
    {"[8~", 0x4F},    {"[2~", 0x52},    {"[3~", 0x53},    {"[5~", 0x49},    {"[6~", 0x51},
    {"OP", 0x3B},     {"OQ", 0x3C},     {"OR", 0x3D},     {"OS", 0x3E},     {"[11~", 0x3B},
    {"[12~", 0x3C},   {"[13~", 0x3D},   {"[14~", 0x3E},   {"[15~", 0x3F},   {"[17~", 0x40},
    {"[18~", 0x41},   {"[19~", 0x42},   {"[20~", 0x43},   {"[21~", 0x44},   {"[[A", 0x3B},
    {"[[B", 0x3C},    {"[[C", 0x3D},    {"[[D", 0x3E},    {"[[E", 0x3F},    {"[1;2P", 0x54},
    {"[1;2Q", 0x55},  {"[1;2R", 0x56},  {"[1;2S", 0x57},  {"[15;2~", 0x58}, {"[17;2~", 0x59},
    {"[18;2~", 0x5A}, {"[19;2~", 0x5B}, {"[20;2~", 0x5C}, {"[21;2~", 0x5D}, {"[Z", 0x0F},
};

// Compares the whole string after the ESC. A scan of 0 means not found, so no table entry may use
// it. "[15;2~" gives 0x58, Shift-F5.
bool terminal_map_sequence(std::string_view bytes, uint8_t& ascii, uint8_t& scan) {
    ascii = 0;
    scan = 0;
    for (const SequenceKey& k : sequence_keys) {
        if (bytes == k.bytes) scan = k.scan;
    }
    return scan != 0;
}

// On success exactly one of ascii and scan is non-zero: a character has scan 0, a special or Alt
// key has ascii 0. On failure both are 0.
bool terminal_map_key(int code, bool function_key, bool alt, uint8_t& ascii, uint8_t& scan) {
    ascii = 0;
    scan = 0;
    if (function_key) {
        if (code >= KEY_F(1) && code <= KEY_F(10)) {
            // The scan codes run on from F1: F3 gives 0x3B + 2 = 0x3D. F11 and F12 match neither
            // range nor the table below and yield no key.
            scan = uint8_t(0x3B + code - KEY_F(1));
        } else if (code >= KEY_F(13) && code <= KEY_F(22)) {  // Shift-F1 to F10
            scan = uint8_t(0x54 + code - KEY_F(13));
        } else if (code == KEY_BACKSPACE) {
            ascii = 8;
        } else if (code == KEY_ENTER) {
            ascii = 13;
        } else {
            for (const FunctionKey& k : function_keys) {
                if (k.code == code) scan = k.scan;
            }
        }
        return ascii != 0 || scan != 0;
    }
    if (alt) {
        // Alt-a and Alt-A are the same key: 97 becomes 65, index 0, scan 0x1E.
        if (code >= 'a' && code <= 'z') code -= 32;
        if (code >= 'A' && code <= 'Z') {
            scan = alt_letter_scan[code - 'A'];
        } else if (code >= '1' && code <= '9') {
            // Alt-1 is 0x78 and Alt-9 is 0x80. Zero follows nine in the scan codes, not in ASCII,
            // hence its own case.
            scan = uint8_t(0x78 + code - '1');
        } else if (code == '0') {
            scan = 0x81;
        }
        return scan != 0;
    }
    if (code == 127) {  // the Backspace key of most terminals
        ascii = 8;
        return true;
    }
    // Control codes pass unchanged, Ctrl-C as 3 and ESC as 27. Code 0 falls past this test, is not
    // found in CP437 and yields no key.
    if (code > 0 && code < 127) {
        ascii = uint8_t(code);
        return true;
    }
    int ch = terminal_cp437_of(uint32_t(code));
    if (ch < 0) return false;
    ascii = uint8_t(ch);
    return true;
}

// ---- state -------------------------------------------------------------------

struct PcKey {
    uint8_t ascii, scan;
};

constexpr int key_capacity = 64;

static SCREEN* term;
bool terminal_is_active;
// A reference, not a copy: setting active changes the flag that is visible outside this file.
static bool& active = terminal_is_active;  // the short name inside this file
static bool suspended, keyboard_gone, unicode, exit_hook_set;
static bool colours;
static PcKey keys[key_capacity];
// The queue is a ring with its oldest key at keys_first. It is empty when keys_count is 0,
// wherever keys_first stands.
static int keys_first, keys_count;
static int64_t last_draw_ms;

// ncurses draws on a copy of descriptor 1 of its own (draw_fd), which is
// /dev/null while the terminal takes nothing (stalled); terminal_fd is
// another copy, kept for the way back. A spell lasts from the first drawing
// that did not get through to the first whole redraw that did.
static int draw_fd = -1, terminal_fd = -1;
static FILE* draw_file;
static bool stalled, in_spell;
static int64_t last_try_ms;
static termios shell_mode;  // the terminal's mode before ncurses, for an exit it cut short
static bool shell_mode_saved;

// ---- drawing -----------------------------------------------------------------

static const short ansi_of_pc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair 0 is light grey on black, the most common cell; black on black takes
// its place in the numbering.
static short pair_of(int fg, int bg) {
    // Light grey on blue is 1 * 8 + 7 = 15. Swapping 0 and 7 keeps the 64 numbers distinct; on a
    // terminal with fewer pairs, those past its limit are drawn in pair 0.
    int n = bg * 8 + fg;
    if (n == 7)
        n = 0;
    else if (n == 0)
        n = 7;
    return n < COLOR_PAIRS ? short(n) : 0;
}

static void set_up_colours() {
    colours = has_colors();
    if (!colours) return;
    start_color();
    // Sets the colours of pair 0, which init_pair cannot do; the loop below therefore leaves that
    // pair out.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 8; ++fg) {
            short pair = pair_of(fg, bg);
            if (pair != 0) init_pair(pair, ansi_of_pc[fg], ansi_of_pc[bg]);
        }
    }
}

// Bits 0 to 2 of the attribute are the foreground, bit 3 bright, bits 4 to 6 the background, bit 7
// blink. 1Fh is thus foreground 7 on background 1, pair 15, with A_BOLD.
static void draw_cell(int row, int col, const ScreenCell& cell) {
    attr_t a = A_NORMAL;
    if (cell.attr & 0x08) a |= A_BOLD;
    if (cell.attr & 0x80) a |= A_BLINK;
    short pair = 0;
    if (colours) {
        pair = pair_of(cell.attr & 7, (cell.attr >> 4) & 7);
    } else if (cell.attr & 0x70) {
        // With no colours, a background other than black shows as reverse video, so highlighted
        // text still stands out.
        a |= A_REVERSE;
    }
    if (unicode) {
        // setcchar expects a zero-terminated wide string, hence the second element.
        wchar_t wc[2] = {wchar_t(unicode_of[cell.ch]), 0};
        cchar_t cc;
        setcchar(&cc, wc, a, pair, nullptr);
        mvadd_wch(row, col, &cc);
    } else {
        mvaddch(row, col, chtype(uint8_t(terminal_ascii_of(cell.ch))) | a | COLOR_PAIR(pair));
    }
}

static void draw_changes() {
    int rows = LINES < screen_rows ? LINES : screen_rows;
    int cols = COLS < screen_columns ? COLS : screen_columns;
    for (int r = 0; r < screen_rows; ++r) {
        if (!screen.row_dirty[r]) continue;
        screen.row_dirty[r] = false;
        if (r >= rows) continue;
        for (int c = 0; c < cols; ++c) draw_cell(r, c, screen.cells[r][c]);
    }
    int cur_row = screen.cursor_row - 1, cur_col = screen.cursor_col - 1;
    move(cur_row < rows ? cur_row : rows - 1, cur_col < cols ? cur_col : cols - 1);
    if (screen.bell_pending) {
        beep();
        screen.bell_pending = false;
    }
    wnoutrefresh(stdscr);
    doupdate();
    last_draw_ms = clock_real_ms();
}

// The terminal's mode as the door found it and the whole screen, after a
// spell (ncurses resumes the terminal and clears it).
static void draw_again() {
    reset_prog_mode();
    draw_changes();
}

static void begin_stall() {
    stalled = true;
    last_try_ms = clock_monotonic_ms();
    if (!in_spell) local_out_note_spell(LocalSpell::terminal);
    in_spell = true;
}

// Runs ncurses' code that writes within the bound; a terminal that did not
// take it all starts (or goes on with) a spell. True when it got through.
static bool bounded(int bound_ms, void (*draw)()) {
    local_out_guard_begin(draw_fd, bound_ms);
    draw();
    if (!local_out_guard_end()) return true;
    begin_stall();
    return false;
}

// A stalled terminal is looked at about once a second. When it takes output
// again, ncurses forgets what it thought the terminal showed (endwin while it
// still draws on /dev/null), and a sequence that the spell cut off is
// cancelled (CAN); the caller draws the whole screen then.
static bool rejoin() {
    int64_t now = clock_monotonic_ms();
    if (now - last_try_ms < local_out_retry_ms && now >= last_try_ms) return false;
    last_try_ms = now;
    if (!local_out_ready(terminal_fd)) return false;
    endwin();
    dup3(terminal_fd, draw_fd, O_CLOEXEC);
    stalled = false;
    if (local_out_bounded_write(terminal_fd, "\x18", 1, local_out_rejoin_ms).end !=
        LocalOutEnd::done) {
        local_out_discard(draw_fd);
        begin_stall();
        return false;
    }
    for (bool& d : screen.row_dirty) d = true;
    erase();
    clearok(curscr, TRUE);
    return true;
}

void terminal_refresh() {
    if (!active || suspended) return;
    if (!stalled) {
        if (bounded(local_out_bound_ms, draw_changes)) in_spell = false;
        return;
    }
    screen.bell_pending = false;  // a bell rung during a spell is not rung late
    if (rejoin() && bounded(local_out_rejoin_ms, draw_again)) in_spell = false;
}

void terminal_maybe_refresh() {
    // Limits drawing to about 50 times a second. A skipped call leaves the rows dirty, so another
    // call has to follow once the output stops.
    if (active && clock_real_ms() - last_draw_ms >= 20) terminal_refresh();
}

static void redraw_all() {
    for (bool& d : screen.row_dirty) d = true;
    erase();
    // Makes the next update repaint the whole terminal. ncurses otherwise sends only what differs
    // from its own record, which no longer holds after a resize or after another program has
    // written there.
    clearok(curscr, TRUE);
    terminal_refresh();
}

// ---- reading keys -------------------------------------------------------------

static void queue_key(uint8_t ascii, uint8_t scan) {
    if (keys_count == key_capacity) return;  // a full buffer drops keys, as the BIOS's did
    // With keys_first 60 and 10 keys waiting, the new key goes to slot 70 % 64 = 6.
    keys[(keys_first + keys_count) % key_capacity] = {ascii, scan};
    ++keys_count;
}

// One key from ncurses: false when none is there.
static bool next_code(int& code, bool& function_key) {
    // Function key codes overlap with Unicode characters, so the wide call reports them by its
    // return value. The narrow call needs no such flag, since KEY_MIN lies above every byte value.
    if (unicode) {
        wint_t wc = 0;
        int r = wget_wch(stdscr, &wc);
        if (r == ERR) return false;
        code = int(wc);
        function_key = r == KEY_CODE_YES;
        return true;
    }
    int c = wgetch(stdscr);
    if (c == ERR) return false;
    code = c;
    function_key = c >= KEY_MIN;
    return true;
}

static bool alt_able(int code) {
    return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
           (code >= '0' && code <= '9');
}

// The rest of an escape sequence that ncurses did not know, after ESC and
// its '[' or 'O': up to the final byte. False when it broke off.
static bool read_sequence(std::string& bytes) {
    int code;
    bool function_key;
    while (bytes.size() < 12 && next_code(code, function_key)) {
        if (function_key || code < 0x20 || code > 0x7E) return false;
        bytes += char(code);
        // The second '[' is 0x5B and would pass for a final byte below; the letter after it would
        // then be read as a typed key.
        if (bytes == "[[") continue;  // the Linux console's F1 to F5
        if (bytes.size() == 2 && bytes[0] == 'O') return true;
        // Digits and ';' lie below 0x40 and carry on, a letter or '~' ends the sequence: "[1;2P"
        // is complete at the P.
        if (bytes.size() >= 2 && code >= 0x40) return true;
    }
    return false;
}

// Moves everything ncurses has into the queue. It runs from the wait callback and from both key
// functions, so keys are picked up even when the program does not wait.
static void read_terminal_keys() {
    if (!active || suspended) return;
    int code;
    bool function_key;
    while (next_code(code, function_key)) {
        if (function_key && code == KEY_RESIZE) {
            redraw_all();
            continue;
        }
        uint8_t ascii, scan;
        bool alt = false;
        if (!function_key && code == 27) {  // ESC and a letter at once: Alt-letter
            int next;
            bool next_function;
            // When nothing follows, code stays 27 and is queued below as the Esc key.
            if (next_code(next, next_function)) {
                if (!next_function && (next == '[' || next == 'O')) {
                    std::string bytes(1, char(next));
                    // an escape sequence nobody knows is dropped whole
                    if (read_sequence(bytes) && terminal_map_sequence(bytes, ascii, scan)) {
                        queue_key(ascii, scan);
                    }
                    continue;
                }
                if (!next_function && alt_able(next)) {
                    alt = true;
                    code = next;
                } else if (next_function) {
                    // The key after the ESC is neither a sequence nor an Alt key, so it goes back
                    // and is read on the next turn. ESC then Enter gives two keys.
                    ungetch(next);
                } else {
                    unget_wch(wchar_t(next));
                }
            }
        } else if (!unicode && !function_key && code >= 128 && alt_able(code & 0x7F)) {
            alt = true;  // the meta bit
            code &= 0x7F;
        }
        if (terminal_map_key(code, function_key, alt, ascii, scan)) queue_key(ascii, scan);
    }
}

static short keyboard_wanted() {
    // The poll events wanted on descriptor 0: none while the terminal is closed, suspended or hung
    // up.
    return active && !suspended && !keyboard_gone ? POLLIN : 0;
}

static void keyboard_ready(short revents) {
    // Keys typed before the hang-up are still collected, as read_terminal_keys does not look at
    // this flag.
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) keyboard_gone = true;
    read_terminal_keys();
}

bool terminal_has_keyboard() {
    return active && !keyboard_gone;
}

bool terminal_key_waiting() {
    read_terminal_keys();
    return keys_count > 0;
}

// Takes the oldest key. When there is none, ascii and scan keep whatever the caller had in them.
bool terminal_read_key(uint8_t& ascii, uint8_t& scan) {
    read_terminal_keys();
    if (keys_count == 0) return false;
    ascii = keys[keys_first].ascii;
    scan = keys[keys_first].scan;
    keys_first = (keys_first + 1) % key_capacity;
    --keys_count;
    return true;
}

// ---- opening and closing ----------------------------------------------------------

static void restore_shell_mode() {
    if (shell_mode_saved) tcsetattr(terminal_fd, TCSANOW, &shell_mode);
}

static void forget_terminal() {
    if (draw_file) std::fclose(draw_file);
    if (terminal_fd >= 0) close(terminal_fd);
    draw_file = nullptr;
    draw_fd = terminal_fd = -1;
    stalled = in_spell = false;
}

static void set_modes() {
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    set_escdelay(50);
    set_up_colours();
}

bool terminal_open() {
    if (active) return true;
    if (!isatty(0) || !isatty(1) || line_uses_stdout()) return false;
    const char* name = std::getenv("TERM");
    if (!name || !*name) return false;
    // Only the character type follows the sysop's locale: numbers keep the C form.
    std::setlocale(LC_CTYPE, "");
    unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    draw_fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    terminal_fd = draw_fd >= 0 ? fcntl(1, F_DUPFD_CLOEXEC, 3) : -1;
    draw_file = terminal_fd >= 0 ? fdopen(draw_fd, "w") : nullptr;
    if (!draw_file) {
        if (draw_fd >= 0) close(draw_fd);
        forget_terminal();
        return false;
    }
    shell_mode_saved = tcgetattr(terminal_fd, &shell_mode) == 0;
    term = newterm(nullptr, draw_file, stdin);
    if (!term) {
        forget_terminal();
        return false;
    }
    set_term(term);
    if (!tigetstr("cup") || tigetstr("cup") == (char*)-1) {  // no cursor addressing
        bounded(local_out_bound_ms, [] { endwin(); });
        delscreen(term);
        term = nullptr;
        forget_terminal();
        return false;
    }
    bounded(local_out_bound_ms, set_modes);
    active = true;
    suspended = false;
    keyboard_gone = false;
    keys_count = 0;
    wait_register({0, keyboard_wanted, keyboard_ready});
    if (!exit_hook_set) {
        process_on_exit(terminal_close);
        exit_hook_set = true;
    }
    redraw_all();
    return true;
}

// Three bytes are enough, as the table's values have 16 bits. 0x00E9 becomes C3 A9, 0x2591 becomes
// E2 96 91.
static void append_utf8(std::string& out, uint32_t u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

void terminal_print_rows(int rows) {
    std::string out;
    size_t shown = 0;
    for (int r = 0; r < std::min(rows, screen_rows); ++r) {
        int end = screen_columns;
        while (end > 0 &&
               (screen.cells[r][end - 1].ch == ' ' || screen.cells[r][end - 1].ch == 0)) {
            --end;
        }
        for (int c = 0; c < end; ++c) {
            uint8_t ch = screen.cells[r][c].ch;
            if (unicode) {
                append_utf8(out, unicode_of[ch]);
            } else {
                out += terminal_ascii_of(ch);
            }
        }
        out += '\n';
        if (end > 0) shown = out.size();
    }
    out.resize(shown);
    if (!stalled) local_out_bounded_write(1, out.data(), out.size(), local_out_bound_ms);
}

// At exit a terminal that takes nothing gets no last screen; its mode is
// put back all the same.
void terminal_close() {
    if (!active) return;
    wait_unregister(0);
    bool shown = true;
    if (stalled && local_out_ready(terminal_fd)) {
        dup3(terminal_fd, draw_fd, O_CLOEXEC);
        stalled = false;
        shown = local_out_bounded_write(terminal_fd, "\x18", 1, local_out_rejoin_ms).end ==
                LocalOutEnd::done;
    }
    if (stalled) {
        shown = false;
        if (!suspended) endwin();  // ncurses still draws on /dev/null
        restore_shell_mode();
    } else if (!suspended && !bounded(local_out_bound_ms, [] { endwin(); })) {
        shown = false;
        restore_shell_mode();
    }
    // The door's last screen stays on the terminal as plain text, as DOS
    // left the screen at exit: usage lines and fatal errors remain readable.
    if (shown) terminal_print_rows(screen_rows);
    delscreen(term);
    term = nullptr;
    forget_terminal();
    active = false;
    suspended = false;
}

// An outside program gets the terminal as it is, a spell or not; the
// drawing after it starts from a cleared screen anyway.
void terminal_suspend() {
    if (!active || suspended) return;
    if (stalled) {
        dup3(terminal_fd, draw_fd, O_CLOEXEC);
        stalled = false;
    }
    def_prog_mode();
    if (!bounded(local_out_bound_ms, [] { endwin(); })) restore_shell_mode();
    suspended = true;
}

void terminal_resume() {
    if (!active || !suspended) return;
    if (stalled) {
        dup3(terminal_fd, draw_fd, O_CLOEXEC);
        stalled = false;
    }
    bounded(local_out_bound_ms, [] { reset_prog_mode(); });
    suspended = false;
    redraw_all();
}
