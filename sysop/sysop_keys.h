// sysop/sysop_keys.h - the sysop's function keys and the status line on the
// bottom two rows of the local screen.
#pragma once

#include <cstdint>

extern bool printer_echo;       // everything shown is also printed
extern bool status_line_shown;  // the status line holds rows 24 and 25

void handle_sysop_key();
void sysop_key_action(uint8_t scan);
void show_status_line(int kind);
void init_status_line();
void remove_status_line();
void stuff_enter();
void pad_to_column(int column);
