// platform/terminal.h - the sysop's real terminal, when the door has one: the
// screen model drawn with ncurses and the terminal's keys turned into the PC
// BIOS's (0 plus the scan code for extended keys).
#pragma once

#include <cstdint>

// Opens the terminal on the door's own controlling tty when standard input
// and output are a terminal that is not the caller's line. False: no terminal.
bool terminal_open();
void terminal_close();  // gives the terminal back (also run at exit)
bool terminal_active();
// Draws what changed; the wait hook and timed flushes call it.
void terminal_refresh();
// Draws at most every few milliseconds during long output.
void terminal_maybe_refresh();
// A key in PC form: ascii, and scan for extended keys (ascii 0).
bool terminal_key_waiting();
bool terminal_read_key(uint8_t& ascii, uint8_t& scan);
// Hands the terminal to an outside program and takes it back.
void terminal_suspend();
void terminal_resume();
