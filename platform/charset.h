// platform/charset.h - the caller's terminal profile, below the serial drivers:
// what the door sends (CP437) as the caller's terminal wants it, and what the
// caller types back as CP437. cp437 sends the door's bytes; utf8 sends every
// byte that the local screen shows as a glyph as its Unicode character. Both
// can follow a clear screen (ESC[2J) with ESC[H. The reader of the
// terminal's cursor-position reports tells the two apart on a raw line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class Charset : uint8_t { cp437, utf8 };

// One line's conversion, with what is half through: an escape sequence being
// sent, a UTF-8 character being received.
struct CharsetState {
    Charset profile = Charset::cp437;
    bool home_after_clear = false;  // ESC[H after every ESC[2J
    bool off = false;               // raw bytes both ways (a transfer program on the line)
    uint8_t out_state = 0;          // the output's escape-sequence parser
    int16_t out_param = -1;         // the sequence's one parameter so far, -1 none
    bool out_lone_param = true;     // no second parameter, private mark or intermediate
    uint8_t held_count = 0;         // the start of a character cut off by the end of a read
    uint8_t held[3] = {};
};

// "cp437", "utf8" or "utf-8", in any case; false for anything else.
bool charset_named(std::string_view name, Charset& profile);
// "auto", in any case: the profile is found out from the caller's terminal.
bool charset_auto_named(std::string_view name);
// The profile a telnet terminal type asks for (any case): the usual UTF-8
// terminals (xterm and kin, screen, tmux, linux, putty, vt100, vt220, ...)
// get utf8; ANSI-BBS terminals (syncterm, ansi, ansi-bbs) and names not
// known get cp437.
Charset charset_for_terminal(std::string_view terminal_type);
// VEXCLEARHOME: "off" (any case) turns the homing off; unset or anything
// else keeps it on.
bool charset_home_setting(const char* value);

// Both directions back to their start: no sequence half sent or received.
void charset_restart(CharsetState& s);
// False when output passes as it is (cp437 without homing, or off).
bool charset_changes_output(const CharsetState& s);
// Appends the door's bytes to `to` as the caller's terminal wants them.
void charset_encode(CharsetState& s, const uint8_t* bytes, int count, std::string& to);
// Turns the caller's bytes into CP437 in place: a well-formed UTF-8 character
// becomes its CP437 byte ('?' when there is none); a byte that begins no
// character, or whose character breaks off, stays as it is. The utf8
// profile holds a character cut off by the end of a read for the next one;
// cp437 passes such a tail at once. The buffer must have room for count +
// charset_held(s) bytes: the held start comes out in front. Returns the count.
int charset_decode(CharsetState& s, uint8_t* bytes, int count);
int charset_held(const CharsetState& s);
// The CP437 byte that the screen shows as this character (the glyphs of the
// control codes and of 127 included, not the controls that act), -1 if none.
int charset_cp437_of(uint32_t unicode);

// A terminal's answers to ESC[6n, ESC [ row ; column R, taken out of what the
// caller sends; every other byte passes, in order. A report cut off by the
// end of a read is held until the next read completes or breaks it.
struct CursorReportReader {
    uint8_t state = 0;
    uint16_t number[2] = {};  // row and column so far
    uint8_t digits = 0;       // of the number being read
    uint8_t held_count = 0;   // the bytes of a report begun
    uint8_t held[12] = {};
    int reports = 0;                         // reports taken so far
    uint16_t rows[2] = {}, columns[2] = {};  // the first two
};

// Reads the caller's bytes: reports are taken, everything else is appended
// to `passed`.
void cursor_reports_read(CursorReportReader& r, const uint8_t* bytes, int count,
                         std::string& passed);
// The start of a report that never ended, given back to `passed`.
void cursor_reports_release(CursorReportReader& r, std::string& passed);

// The probe of a raw line: a report of where the cursor stands, a character
// of three UTF-8 bytes, another report, after the cursor is saved. A UTF-8 terminal moves one
// column (two where it draws it wide), a CP437 terminal three, one for each byte.
extern const char* const charset_probe;
// The profile the two reports tell; false when they tell nothing (fewer than
// two, another row, another width).
bool charset_from_reports(const CursorReportReader& r, Charset& profile);
// What takes the probe off the caller's screen again: back to where the first
// report placed the cursor (without one, where the probe saved it) and the
// rest of the row erased.
std::string charset_probe_erase(const CursorReportReader& r);
