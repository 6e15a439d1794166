// platform/charset.h - the caller's terminal profile, below the serial drivers:
// what the door sends (CP437) as the caller's terminal wants it, and what the
// caller types back as CP437. cp437 sends the door's bytes; utf8 sends every
// byte that the local screen shows as a glyph as its Unicode character. Both
// can follow a clear screen (ESC[2J) with ESC[H.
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
