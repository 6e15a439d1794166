// callerio/console.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "callerio/console.h"
#include <cstdlib>

void install_console() {}
void console_out(std::string_view text) {}
void dos_out(std::string_view text) {}
uint8_t read_key() { return {}; }
bool key_waiting() { return {}; }
int cursor_column() { return {}; }
int cursor_row() { return {}; }
void set_cursor(int column, int row) {}
void full_window() {}
void set_window_bottom(int n) {}
void clear_console() {}
void clear_to_line_end() {}
void scroll_window() {}
void attr_bright() {}
void attr_reverse() {}
void attr_blink() {}
void console_push_key(uint8_t ascii, uint8_t scan) {}
void console_clear_keys() {}
uint8_t pending_extended_key;
