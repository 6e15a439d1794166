// sysop/sysop_keys.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "sysop/sysop_keys.h"
#include <cstdlib>

bool printer_echo;
bool status_line_shown;
void handle_sysop_key() {}
void sysop_key_action(uint8_t scan) {}
void show_status_line(int kind) {}
void init_status_line() {}
void remove_status_line() {}
void stuff_enter() {}
void pad_to_column(int column) {}
