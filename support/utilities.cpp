// support/utilities.cpp - number readers and texts, clock values and waits,
// text operations, the door's environment lookup, saved texts and flag bits.
// Owns multitasker_kind.
#include "support/utilities.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/wait.h"

extern char** environ;

uint8_t multitasker_kind = 3;

// Numbers and number texts

int32_t long_value_of(std::string_view text) {
    if (text.size() > 128) text = text.substr(0, 128);
    int64_t value = 0;
    bool any = false;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        any = true;
        value = value * 10 + (c - '0');
        if (value > 2147483647) return 0;
    }
    return any ? int32_t(value) : 0;
}

int16_t value_of(std::string_view text) {
    return int16_t(uint16_t(long_value_of(text)));
}

uint16_t word_value_of(std::string_view text) {
    return uint16_t(long_value_of(text));
}

Text<8> int_text(int16_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", int(n));
    return Text<8>(buf);
}

Text<8> long_text(int32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%ld", long(n));
    return Text<8>(buf);
}

// Bytes 2 to 6 are the mantissa (sign in bit 7 of byte 6, the leading 1
// implied), byte 7 the exponent with a bias of 128. Values beyond 32 bits
// are held at the nearest end of the range.
int32_t mbf_to_long(const uint8_t bytes[8]) {
    int exponent = bytes[7];
    if (exponent == 0) return 0;
    bool negative = (bytes[6] & 0x80) != 0;
    uint64_t mantissa = (uint64_t(bytes[6] | 0x80) << 32) | (uint64_t(bytes[5]) << 24) |
                        (uint64_t(bytes[4]) << 16) | (uint64_t(bytes[3]) << 8) | bytes[2];
    // value = mantissa * 2^(exponent - 128 - 40)
    int shift = exponent - 168;
    uint64_t whole;
    if (shift >= 0) {
        if (shift > 8) return negative ? INT32_MIN : INT32_MAX;
        whole = mantissa << shift;
    } else {
        whole = -shift >= 64 ? 0 : mantissa >> -shift;
    }
    if (negative) return whole >= 2147483648ULL ? INT32_MIN : -int32_t(whole);
    return whole > 2147483647ULL ? INT32_MAX : int32_t(whole);
}

// Zero, a negative value and one too large for the exponent byte are all
// written as zero.
void mbf_from_double(double v, uint8_t bytes[8]) {
    std::memset(bytes, 0, 8);
    if (v <= 0) return;
    int e = 0;
    double m = std::frexp(v, &e);  // v = m x 2^e, m in [0.5, 1)
    if (e + 128 > 255) return;
    uint64_t bits = uint64_t(std::ldexp(m * 2 - 1, 55));
    bytes[7] = uint8_t(e + 128);
    bytes[6] = uint8_t((bits >> 48) & 0x7F);
    for (int i = 0; i < 6; ++i) bytes[i] = uint8_t(bits >> (8 * i));
}

Text<4> hex_word(uint32_t n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", unsigned(n & 0xFFFF));
    return Text<4>(buf);
}

Text<2> two_digits(uint16_t n) {
    char buf[2] = {char('0' + n / 10 % 10), char('0' + n % 10)};
    return Text<2>(std::string_view(buf, 2));
}

// Dates and times

Text<2> day_text() {
    return two_digits(uint16_t(clock_now().day));
}
Text<2> month_text() {
    return two_digits(uint16_t(clock_now().month));
}
Text<2> year_text() {
    return two_digits(uint16_t(clock_now().year - 1900));
}

Text<8> date_text() {
    LocalTime t = clock_now();
    Text<8> r = two_digits(uint16_t(t.month));
    r += "-";
    r += two_digits(uint16_t(t.day));
    r += "-";
    r += two_digits(uint16_t(t.year - 1900));
    return r;
}

Text<8> time_text() {
    LocalTime t = clock_now();
    Text<8> r = two_digits(uint16_t(t.hour));
    r += ":";
    r += two_digits(uint16_t(t.minute));
    return r;
}

Text<6> yymmdd_text() {
    LocalTime t = clock_now();
    Text<6> r = two_digits(uint16_t(t.year - 1900));
    r += two_digits(uint16_t(t.month));
    r += two_digits(uint16_t(t.day));
    return r;
}

int32_t seconds_now() {
    LocalTime t = clock_now();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

int16_t minutes_now() {
    LocalTime t = clock_now();
    return int16_t(t.hour * 60 + t.minute);
}

int32_t msecs_now() {
    LocalTime t = clock_now();
    return t.hour * 3600000 + t.minute * 60000 + t.second * 1000 + t.hundredths * 10;
}

// The clock moves in hundredths, so the wait asks for one step past the end;
// a clock that goes back (midnight) ends it too.
void delay_ms(int32_t ms) {
    int32_t start = msecs_now();
    int64_t end = int64_t(start) + ms;
    for (;;) {
        int64_t rest = end - msecs_now() + 10;
        if (rest < 0) rest = 0;
        if (rest > 1000) rest = 1000;
        wait_for_events(int(rest));
        int32_t now = msecs_now();
        if (now > end || now < start) return;
    }
}

// No DOS multitasker exists here: the first look settles on "none", and the
// time slice goes back to the system by blocking in poll() until input or
// the next whole second.
void give_up_time() {
    if (multitasker_kind == 3) multitasker_kind = 2;
    int to_next_second = 1000 - clock_now().hundredths * 10;
    if (to_next_second > 1000) to_next_second = 1000;
    if (to_next_second < 10) to_next_second = 10;
    wait_for_events(to_next_second);
}

// Texts

void upper_bytes(char* s, int n) {
    for (int i = 0; i < n; ++i) {
        if (s[i] >= 'a' && s[i] <= 'z') s[i] = char(s[i] - 'a' + 'A');
    }
}

std::string upper_string(std::string_view text) {
    std::string u(text);
    upper_bytes(u.data(), int(u.size()));
    return u;
}

Text<80> pad_right(std::string_view text, int width) {
    if (width <= 0) return Text<80>();
    if (width > 80) width = 80;
    Text<80> r(text);
    while (r.length() < width) r += ' ';
    r.cut(width);
    return r;
}

std::string_view trimmed_view(std::string_view text) {
    while (!text.empty() && uint8_t(text.front()) <= 32) text.remove_prefix(1);
    while (!text.empty() && uint8_t(text.back()) <= 32) text.remove_suffix(1);
    return text;
}

Text<50> make_path(std::string_view directory, std::string_view name) {
    Text<50> dir(directory);
    Text<50> file(name);
    Text<255> r(dir.view());
    if (dir.last() != '\\') r += '\\';
    r += file.view();
    return Text<50>(r.view());
}

Text<50> join_three(std::string_view first, std::string_view second, std::string_view third) {
    Text<255> r(Text<50>(first).view());
    r += Text<50>(second).view();
    r += Text<50>(third).view();
    return Text<50>(r.view());
}

// An empty old text is never found, so it replaces nothing.
void replace_text(Text<255>& text, std::string_view old_text, std::string_view new_text) {
    Text<65> from(old_text);
    Text<65> to(new_text);
    if (from.empty()) return;
    int p = text.find(from.view());
    for (int count = 10; p >= 0 && count > 0; --count) {
        Text<255> r(text.view().substr(0, size_t(p)));
        r += to.view();
        r += text.view().substr(size_t(p + from.length()));
        text = r;
        p = text.find(from.view());
    }
}

// An entry whose name is exactly the upper-case name wins; otherwise the
// first whose name matches it without regard to case (vexdebug=on counts).
Text<255> env_value(std::string_view name) {
    Text<255> key(name);
    upper_case(key);
    const char* loose = nullptr;
    for (char** e = environ; e && *e; ++e) {
        const char* entry = *e;
        const char* eq = std::strchr(entry, '=');
        if (!eq || eq - entry != key.length()) continue;
        if (std::strncmp(entry, key.c_str(), size_t(key.length())) == 0) return Text<255>(eq + 1);
        if (!loose && strncasecmp(entry, key.c_str(), size_t(key.length())) == 0) loose = eq + 1;
    }
    return loose ? Text<255>(loose) : Text<255>();
}

bool env_is_on(std::string_view name) {
    Text<20> value(env_value(Text<20>(name).view()).view());
    upper_case(value);
    return value == "ON";
}

// Saved texts

// The free heap cannot be measured here, so the low-heap warning never shows;
// a refused allocation is the heap overflow (203).
void savestr(SavedText& p, std::string_view text) {
    Text<255> t(text);
    free_saved(p);
    int n = t.length();
    auto* block = static_cast<uint8_t*>(std::malloc(size_t(n) + 2));
    if (!block) runtime_error(203);
    block[0] = uint8_t(n);
    std::memcpy(block + 1, t.data(), size_t(n));
    block[n + 1] = uint8_t(n);
    p = block;
}

void append_saved(SavedText& p, std::string_view text) {
    Text<255> joined = saved_text(p);
    joined += Text<128>(text).view();
    savestr(p, joined.view());
}

void free_saved(SavedText& p) {
    if (!p) return;
    if (p[p[0] + 1] != p[0]) runtime_error(200);
    std::free(p);
    p = nullptr;
}

Text<255> saved_text(const SavedText p) {
    if (!p) return Text<255>();
    return Text<255>(std::string_view(reinterpret_cast<const char*>(p + 1), p[0]));
}

// Flag bits

void set_flag_bits(uint8_t& flags, uint8_t mask, bool on) {
    if (on) {
        flags = uint8_t(flags | mask);
    } else {
        flags = uint8_t(flags & (255 - mask));
    }
}

bool test_flag_bits(uint8_t flags, uint8_t mask) {
    return (flags & mask) != 0;
}
