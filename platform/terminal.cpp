// platform/terminal.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/terminal.h"
#include <cstdlib>

bool terminal_open() { return {}; }
void terminal_close() {}
bool terminal_active() { return {}; }
void terminal_refresh() {}
void terminal_maybe_refresh() {}
bool terminal_key_waiting() { return {}; }
bool terminal_read_key(uint8_t& ascii, uint8_t& scan) { return {}; }
void terminal_suspend() {}
void terminal_resume() {}
