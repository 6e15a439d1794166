// platform/terminal.h - the sysop's real terminal, when the door has one: the
// screen model drawn with ncurses and the terminal's keys turned into the PC
// BIOS's (0 plus the scan code for extended keys).
#pragma once

#include <cstdint>
#include <string_view>

// Opens the terminal on the door's own controlling tty when standard input
// and output are a terminal that is not the caller's line. False: no terminal.
bool terminal_open();
void terminal_close();  // gives the terminal back (also run at exit)
// Asked for every piece of output, so read inline.
extern bool terminal_is_active;
inline bool terminal_active() {
    return terminal_is_active;
}
// Draws what changed; the wait hook and timed flushes call it. A drawing the
// terminal does not take within about a second is dropped, and so is every
// one after it until the terminal takes output again (looked at about once a
// second); it then gets the whole screen.
void terminal_refresh();
// Draws at most every few milliseconds during long output.
void terminal_maybe_refresh();
// A key in PC form: ascii, and scan for extended keys (ascii 0).
bool terminal_key_waiting();
bool terminal_read_key(uint8_t& ascii, uint8_t& scan);
bool terminal_has_keyboard();  // false once the terminal's input has hung up
// Hands the terminal to an outside program and takes it back.
void terminal_suspend();
void terminal_resume();
// Rows 1 to `rows` of the screen as plain text on the terminal outside
// ncurses (trailing empty rows left out): the last screen at exit, and what
// the door said last above an outside program's output. Bounded as the
// drawing is; nothing while the terminal takes no output.
void terminal_print_rows(int rows);

// One key as ncurses gives it, in PC form. code is an ncurses KEY_ value when
// function_key, else the character (a Unicode code point); alt: it came after
// an ESC prefix or with the meta bit. False: the key means nothing to a PC.
bool terminal_map_key(int code, bool function_key, bool alt, uint8_t& ascii, uint8_t& scan);
// An escape sequence of a terminal (the bytes after ESC, "[1~") that its
// terminfo entry may lack, in PC form. False: not a key the door knows.
bool terminal_map_sequence(std::string_view bytes, uint8_t& ascii, uint8_t& scan);
// The character tables of the drawing: CP437 to Unicode, to the nearest
// ASCII, and back from Unicode (-1 when CP437 has no such character).
uint32_t terminal_unicode_of(uint8_t ch);
char terminal_ascii_of(uint8_t ch);
int terminal_cp437_of(uint32_t unicode);
