// callerio/output.cpp - everything the caller is meant to see leaves through
// disp(): to the line, the debug log, the printer and the local screen.
// Owns line_counter, type_ahead, last_colour, log_copies_paused and the
// colour table.
#include "callerio/output.h"

#include <array>

#include "callerio/console.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "support/short_copy.h"
#include "support/utilities.h"
#include "sysop/sysop_keys.h"

int16_t line_counter = 0;
Text<255> type_ahead;
Text<8> last_colour = "none";
bool log_copies_paused = false;
const char* const colour_codes[9] = {"0",    "1;31", "1;32", "1;33", "1;34",
                                     "1;35", "1;36", "1;37", "0"};

constexpr uint8_t key_extended = 0;
constexpr uint8_t key_ctrl_k = 11;
constexpr uint8_t key_gone = 227;

// One look at the local keyboard: sysop keys act, Ctrl-K aborts, anything
// else waits in type_ahead (and is lost when that is full). The terminal
// itself is read at most once a millisecond: often enough for a person, and
// a long display does not pay a system call for every text.
void look_at_keyboard() {
    if (!key_waiting_in_output()) return;
    uint8_t key = read_key();
    if (key == key_extended) {
        handle_sysop_key();
    } else if (key == key_ctrl_k) {
        abort_output();
    } else if (key != key_gone) {
        type_ahead.push_back(char(key));
    }
}

static bool local_copy_on() {
    return flag_on(door.pcb_sys, pcbsys::display_flag) && door.mirror_locally;
}

static bool alarm_off() {
    return door.pcb_sys.bytes[pcbsys::alarm_flag] == ' ';
}

// Where the secret mask stands in an escape sequence: ESC "[" up to the first
// byte from "A" on, or ESC and one other byte. Kept across pieces, since the
// split rule may cut a sequence.
enum class MaskState : uint8_t { text, escape, bracket };
static MaskState mask_state = MaskState::text;

static char masked_byte(char c) {
    uint8_t b = uint8_t(c);
    switch (mask_state) {
        case MaskState::text:
            if (b == 27) {
                mask_state = MaskState::escape;
                return c;
            }
            return b > 32 ? '*' : c;
        case MaskState::escape:
            mask_state = b == '[' ? MaskState::bracket : MaskState::text;
            return c;
        case MaskState::bracket:
            if (b >= 'A') mask_state = MaskState::text;
            return c;
    }
    return c;
}

// The debug log and the printer get text as it is, or the stars of a
// secret answer.
static void log_copies(std::string_view text) {
    if (log_copies_paused || (!door.debug_log_open && !printer_echo)) return;
    if (door.debug_log_open) debug_log_write(text);
    if (printer_echo) print_line(text);
}

// The local copy of a piece; col and row are where the local cursor stood
// before it. off_terminal is what descriptor 1 gets when no terminal shows
// the screen: the piece, or the stars of a secret answer.
static void copy_locally(std::string_view text, std::string_view off_terminal, int col, int row) {
    if (row > 23 && status_line_shown) {
        // Back into the window, scrolling it, so the status line stays put.
        set_cursor(col, 23);
        console_out("\n");
    }
    if (text.front() == '\n') {
        console_out("\n");
        return;
    }
    if (text.front() == '\a' && alarm_off()) {
        text.remove_prefix(1);
        off_terminal.remove_prefix(1);
    }
    if (!text.empty()) dos_out(text, off_terminal);
}

// A piece of at most 255 bytes to every destination; col and row are where
// the local cursor stood before the piece. A secret answer reaches the
// caller and the sysop's terminal as typed, every other copy as stars (its
// colour escapes kept).
static void hand_on(std::string_view text, int col, int row) {
    if (!door.local_connect) send_text(text);
    std::string_view copy = text;
    char masked[255];
    if (log_secret_mode) {
        for (size_t i = 0; i < text.size(); ++i) masked[i] = masked_byte(text[i]);
        copy = std::string_view(masked, text.size());
    }
    log_copies(copy);
    if (local_copy_on()) copy_locally(text, copy, col, row);
}

static void disp_own(std::string_view text);

// Near the bottom of the screen a text that would run past column 80 goes out
// as the part up to column 79, the character for column 80 by itself, and the
// rest, so that the local copy wraps where the status line can be kept. Each
// part is a disp of its own; they are parts of disp's own copy already.
static void show(std::string_view rest) {
    while (!rest.empty()) {
        int col = cursor_column();
        int row = cursor_row();
        int length = int(rest.size());
        if (row > 20 && length >= 2 && length + col > 80) {
            size_t n = size_t(col < 80 ? 80 - col : 0);
            disp_own(rest.substr(0, n));
            disp_own(rest.substr(n, 1));
            rest.remove_prefix(n + 1);
            continue;
        }
        hand_on(rest, col, row);
        return;
    }
}

// disp of a text of at most 255 bytes that nothing but this disp can change.
static void disp_own(std::string_view text) {
    look_at_keyboard();
    show(text);
}

// Takes the next piece of at most 255 bytes off the front of text.
static std::string_view take_piece(std::string_view& text, char (&copy)[255]) {
    size_t n = text.size() < sizeof copy ? text.size() : sizeof copy;
    copy_short(copy, text.data(), n);
    text.remove_prefix(n);
    return std::string_view(copy, n);
}

// The text is copied before the keyboard look, so a sysop key handled there
// may change whatever the caller's text lives in. A text longer than 255
// bytes goes on in pieces of 255, none of it lost.
void disp(std::string_view text) {
    char copy[255];
    std::string_view piece = take_piece(text, copy);
    look_at_keyboard();
    for (;;) {
        show(piece);
        if (text.empty()) return;
        piece = take_piece(text, copy);
    }
}

void disp_char(char c) {
    disp(std::string_view(&c, 1));
}

// CR and LF reach the line and the logs together, and the local copy as two
// pieces, exactly as disp of each would give them (neither is ever split).
void newline() {
    if (!door.local_connect) wait_transmit_room();
    look_at_keyboard();
    if (!door.local_connect) send_text("\r\n");
    log_copies("\r\n");
    if (local_copy_on()) {
        copy_locally("\r", "\r", cursor_column(), cursor_row());
        copy_locally("\n", "\n", cursor_column(), cursor_row());
    }
    line_counter = int16_t(uint16_t(line_counter) + 1u);
    // The look of every line costs nothing until a loss has shown.
    if (carrier_loss_seen()) check_carrier();
}

void displn(std::string_view text) {
    disp(text);
    newline();
}

void ring_bell() {
    disp_char('\a');
}

static constexpr auto blanks = [] {
    std::array<char, 255> b{};
    b.fill(' ');
    return b;
}();

void disp_spaces(int count) {
    disp(std::string_view(blanks.data(), size_t(count & 0xFF)));
}

void disp_space() {
    disp_spaces(1);
}

void erase_line(int width) {
    if (door.ansi_graphics) {
        disp("\r\x1b[K");
    } else {
        disp_char('\r');
        disp_spaces(width & 0xFF);
        disp_char('\r');
    }
    color_default();
}

void position(int column, int row) {
    Text<20> escape = "\x1b[";
    escape += int_text(int16_t(row & 0xFF));
    escape += ';';
    escape += int_text(int16_t(column & 0xFF));
    escape += 'f';
    disp(escape);
}

// The clear takes the sysop's status rows too: they are drawn again at once.
void clear_screen() {
    disp("\x1b[2J");
    if (status_line_shown && local_copy_on()) show_status_line(0);
}

Text<20> colour_code(int index) {
    if (index < 0 || index > 8) return {};
    Text<20> code;
    if (door.ansi_graphics) {
        code = "\x1b[";
        code += colour_codes[index];
        code += 'm';
    }
    if (code == last_colour) return {};
    last_colour = code;
    return code;
}

Text<20> color_red() {
    return colour_code(1);
}
Text<20> color_green() {
    return colour_code(2);
}
Text<20> color_yellow() {
    return colour_code(3);
}
Text<20> color_magenta() {
    return colour_code(5);
}
Text<20> color_cyan() {
    return colour_code(6);
}
Text<20> color_white() {
    return colour_code(7);
}
Text<20> color_gray() {
    return colour_code(8);
}

static void disp_coloured(int index, std::string_view text) {
    Text<255> line = colour_code(index);
    line += text;
    disp(line);
}

void disp_red(std::string_view text) {
    disp_coloured(1, text);
}
void disp_green(std::string_view text) {
    disp_coloured(2, text);
}
void disp_yellow(std::string_view text) {
    disp_coloured(3, text);
}
void disp_magenta(std::string_view text) {
    disp_coloured(5, text);
}
void disp_cyan(std::string_view text) {
    disp_coloured(6, text);
}
void disp_white(std::string_view text) {
    disp_coloured(7, text);
}

void color_default() {
    disp(colour_code(0));
}

void abort_output() {
    drop_transmit_queue();
    line_counter = 2000;
    type_ahead = "\r";
}
