// callerio/console.h - the sysop's screen and keyboard as the door sees them:
// the two output streams (console_out through the window driver, dos_out
// through the DOS console's ANSI driver), the key reader with its pending
// extended key, the cursor, the window and the attribute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/screen.h"

void install_console();
// The window driver; messages for the sysop alone, the status line.
void console_out(std::string_view text);
// The local copy of the caller's output; without a terminal, off_terminal
// (text, or a secret answer in it as stars) goes to descriptor 1, unless
// that is the caller's line.
void dos_out(std::string_view text, std::string_view off_terminal);
inline void dos_out(std::string_view text) {
    dos_out(text, text);
}
// Writes what dos_out holds for descriptor 1; the door does it before it
// blocks and at exit, and must before an outside program runs, or when more
// than this would be held.
void console_flush();
constexpr size_t local_copy_capacity = 65536;
uint8_t read_key();  // 0 then the scan code for an extended key
bool key_waiting();
// The keyboard look of the output path: key_waiting, except that the terminal,
// whose reading costs a system call, is read at most once a millisecond (of
// clock_monotonic_ms, which the fake clock moves when told or by a wait).
bool key_waiting_in_output();
// 1 to 80 and 1 to 25; read for every piece of output, so kept inline.
inline int cursor_column() {
    return screen.cursor_col;
}
inline int cursor_row() {
    return screen.cursor_row;
}
void set_cursor(int column, int row);
void full_window();
void set_window_bottom(int n);
void clear_console();
void clear_to_line_end();
void scroll_window();
void attr_bright();   // 0Fh
void attr_reverse();  // 70h
void attr_blink();    // F0h

// Keys that read_key gives before the terminal's (ascii, scan): an attached
// sysop's, whose client id is the source, and the tests'.
void console_push_key(uint8_t ascii, uint8_t scan = 0, int source = 0);
void console_clear_keys();
// Where the key read_key gave last came from: a pushed key's source, 0 for
// the door's own terminal.
int console_key_source();

extern uint8_t pending_extended_key;  // scan code of a half-given key, 0 none
