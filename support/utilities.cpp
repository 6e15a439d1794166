// support/utilities.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "support/utilities.h"
#include <cstdlib>

int32_t long_value_of(std::string_view text) { return {}; }
int16_t value_of(std::string_view text) { return {}; }
uint16_t word_value_of(std::string_view text) { return {}; }
Text<8> int_text(int16_t n) { return {}; }
Text<8> long_text(int32_t n) { return {}; }
int32_t mbf_to_long(const uint8_t bytes[8]) { return {}; }
Text<4> hex_word(uint32_t n) { return {}; }
Text<2> two_digits(uint16_t n) { return {}; }
Text<2> day_text() { return {}; }
Text<2> month_text() { return {}; }
Text<2> year_text() { return {}; }
Text<8> date_text() { return {}; }
Text<8> time_text() { return {}; }
Text<6> yymmdd_text() { return {}; }
int32_t seconds_now() { return {}; }
int16_t minutes_now() { return {}; }
int32_t msecs_now() { return {}; }
void delay_ms(int32_t ms) {}
void give_up_time() {}
void upper_bytes(char* s, int n) {}
Text<80> pad_right(std::string_view text, int width) { return {}; }
Text<50> make_path(std::string_view directory, std::string_view name) { return {}; }
Text<50> join_three(std::string_view first, std::string_view second, std::string_view third) { return {}; }
void replace_text(Text<255>& text, std::string_view old_text, std::string_view new_text) {}
Text<255> env_value(std::string_view name) { return {}; }
bool env_is_on(std::string_view name) { return {}; }
void savestr(SavedText& p, std::string_view text) {}
void append_saved(SavedText& p, std::string_view text) {}
void free_saved(SavedText& p) {}
Text<255> saved_text(const SavedText p) { return {}; }
void set_flag_bits(uint8_t& flags, uint8_t mask, bool on) {}
bool test_flag_bits(uint8_t flags, uint8_t mask) { return {}; }
uint8_t multitasker_kind;
