// support/utilities.h - text, number and time helpers that the whole door
// leans on: number readers and texts, the clock values, waits, text trimming
// and replacing, environment switches, saved texts and flag bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/text.h"

// Numbers and number texts
int32_t long_value_of(std::string_view text);   // digits only, first 128 chars
int16_t value_of(std::string_view text);        // low 16 bits, signed
uint16_t word_value_of(std::string_view text);  // low 16 bits, unsigned
Text<8> int_text(int16_t n);
Text<8> long_text(int32_t n);  // a longer text keeps its first 8 characters
int32_t mbf_to_long(const uint8_t bytes[8]);
void mbf_from_double(double v, uint8_t bytes[8]);  // the inverse of mbf_to_long
Text<4> hex_word(uint32_t n);
Text<2> two_digits(uint16_t n);

// Dates and times, all from the platform clock
Text<2> day_text();
Text<2> month_text();
Text<2> year_text();
Text<8> date_text();    // MM-DD-YY
Text<8> time_text();    // HH:MM
Text<6> yymmdd_text();  // today as YYMMDD, the form of the user record's dates
int32_t seconds_now();
int16_t minutes_now();
int32_t msecs_now();
// Waits; a wait that spans midnight ends at midnight.
void delay_ms(int32_t ms);
// Blocks until the door has input or the next whole second of the clock.
void give_up_time();

// Texts
void upper_bytes(char* s, int n);
std::string upper_string(std::string_view text);  // a-z only, the whole text
template <int N>
void upper_case(Text<N>& t) {
    char buf[N];
    std::memcpy(buf, t.data(), size_t(t.length()));
    upper_bytes(buf, t.length());
    t.assign(std::string_view(buf, size_t(t.length())));
}
template <int N>
void strip_trailing(Text<N>& t) {
    int n = t.length();
    while (n > 0 && t.byte(n - 1) <= 32) --n;
    t.cut(n);
}
template <int N>
void strip_leading(Text<N>& t) {
    int n = 0;
    while (n < t.length() && t.byte(n) <= 32) ++n;
    t.erase_front(n);
}
Text<80> pad_right(std::string_view text, int width);
// The text without the blanks and control bytes (up to 32) at either end.
std::string_view trimmed_view(std::string_view text);
Text<50> make_path(std::string_view directory, std::string_view name);
Text<50> join_three(std::string_view first, std::string_view second, std::string_view third);
void replace_text(Text<255>& text, std::string_view old_text, std::string_view new_text);

// The door's own environment lookup, names without regard to case (an entry
// named exactly in upper case first); empty when none matches.
Text<255> env_value(std::string_view name);
bool env_is_on(std::string_view name);

// Saved texts: a heap block of L + 2 bytes, length, characters, guard length.
using SavedText = uint8_t*;
void savestr(SavedText& p, std::string_view text);
void append_saved(SavedText& p, std::string_view text);
void free_saved(SavedText& p);
Text<255> saved_text(const SavedText p);

// Flag bits
void set_flag_bits(uint8_t& flags, uint8_t mask, bool on);
bool test_flag_bits(uint8_t flags, uint8_t mask);

extern uint8_t multitasker_kind;  // 3 until the first give_up_time looks
