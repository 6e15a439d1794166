// platform/screen.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/screen.h"
#include <cstdlib>

ScreenModel screen;
void screen_reset() {}
void screen_window_write(std::string_view bytes) {}
void screen_ansi_write(std::string_view bytes) {}
void screen_ansi_reset() {}
void screen_scroll_window() {}
void screen_clear_all(uint8_t attr) {}
void screen_clear_to_line_end(uint8_t attr) {}
uint8_t screen_ansi_attribute() { return {}; }
std::string screen_dump_rows(int first_row, int last_row) { return {}; }
std::string screen_dump() { return {}; }
std::string screen_dump_attrs(int row) { return {}; }
std::string screen_row_text(int row) { return {}; }
