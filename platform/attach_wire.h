// platform/attach_wire.h - the wire between a door and an attached sysop's
// console: messages of one type byte and a fixed body, some with a length
// byte and that many bytes after it.
//   door to sysop  'H' version, node (2 bytes, LE), activity, minutes left
//                      (2, LE, signed), name length (0-64), the caller's name
//                  'R' row (1-25), then 80 cells of character and attribute
//                  'C' column (1-80), row (1-25) of the cursor
//                  'B' a bell           'D' a frame is complete: draw it
//                  'T' length, bytes: what the sysop's shell wrote; the
//                      first (empty) says the shell has the sysop's terminal
//                  'E' the shell has ended: the terminal shows the door again
//   sysop to door  'S' send the screen (again: all of it)
//                  'K' ascii, scan: a key in PC form (ascii 0: extended)
//                  'W' rows, columns (2 bytes each, LE), name length (0-64),
//                      TERM: the sysop's terminal, which can take a shell
//                  'I' length, bytes: typed into the shell
// The door sends its hello at once and the screen only after 'S', so a
// listing costs a hello; keys count only after 'S'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

constexpr int attach_version = 1;
// Typed bytes a door has not taken yet are kept up to this many.
constexpr size_t attach_max_typed = 4096;

struct AttachHello {
    int version = 0;
    int node = 0;
    char activity = '0';
    int minutes_left = 0;
    std::string caller;  // at most 64 bytes on the wire
};
struct AttachMessageKind;
// Collects a stream's bytes into whole messages; once broken (a type byte of
// no message that side may send), the stream is given up.
struct AttachReader {
    uint8_t bytes[2 + 255];  // a shell's piece, the longest message
    int have = 0;
    const AttachMessageKind* kind = nullptr;  // of the message in bytes, while have > 0
    bool broken = false;
};

using AttachKeyTaker = void (*)(uint8_t ascii, uint8_t scan);
// What a client has asked of the door so far.
struct AttachAsked {
    bool watching = false;    // an 'S' came: its keys count from then on
    bool show = false;        // an 'S' came (again): send it all of the screen
    std::string typed;        // 'I' bytes, in order, not taken yet
    bool keys_typed = false;  // set by the door: plain keys go into typed too
    bool sized = false;       // a 'W' came; the last one's values:
    int rows = 0, columns = 0;
    std::string term;
};
// A client's bytes at the door: keys of a watching client go to take_key
// (a 0 with no scan code is dropped), or with keys_typed their characters
// into typed in the order they came with the 'I' bytes (extended keys
// dropped). False once the stream is broken.
bool attach_door_reads(AttachReader& r, const uint8_t* data, size_t size, AttachAsked& asked,
                       AttachKeyTaker take_key);

// A door's bytes at the sysop's side: rows, cursor and bells go into the
// model (the screen itself in `corvstr --attach`); frame_done is set at each
// 'D'; the shell's bytes collect in shell_output for the taker.
struct AttachView {
    AttachHello hello;
    bool have_hello = false;
    bool frame_done = false;
    bool shell_running = false;  // from the first 'T' to the 'E'
    bool shell_ended = false;    // an 'E' came (the taker clears it)
    std::string shell_output;
};
bool attach_client_reads(AttachReader& r, const uint8_t* data, size_t size, AttachView& view,
                         ScreenModel& model);

std::string attach_hello_bytes(const AttachHello& hello);
std::string attach_key_bytes(uint8_t ascii, uint8_t scan);
std::string attach_show_bytes();
std::string attach_size_bytes(int rows, int columns, const std::string& term);
std::string attach_typed_bytes(std::string_view typed);   // as many 'I' as it takes
std::string attach_shell_bytes(std::string_view output);  // as many 'T' as it takes

// ---- the door's side -----------------------------------------------------------
