// platform/attach.h - the door's console offered on a Unix socket, so that a
// sysop can attach a terminal to any running door, headless or not: the run
// directory, the node's socket, the wire between door and sysop, the door's
// attached clients and the sysop's connection.
//
// The wire: messages of one type byte and a fixed body, some with a length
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

#include "platform/program.h"
#include "platform/screen.h"

constexpr int attach_version = 1;
constexpr int attach_max_clients = 4;

struct AttachHello {
    int version = 0;
    int node = 0;
    char activity = '0';
    int minutes_left = 0;
    std::string caller;  // at most 64 bytes on the wire
};

// VEXRUNDIR (made 0700 with its parents when missing), else a directory
// that must be ours alone (0700, not a link): $XDG_RUNTIME_DIR/corvane, else
// /run/corvane for root, else /tmp/corvane-<uid>, made when create is set.
// "" when there is none to be had.
std::string attach_run_dir(bool create);
std::string attach_socket_path(const std::string& dir, int node);  // dir/N.sock

// ---- the wire ----------------------------------------------------------------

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

using AttachDescribe = void (*)(AttachHello& hello);
// Listens on the node's socket (mode 0600) in the run directory; a stale
// socket of a door that died is replaced, a live door's is left alone
// (false: the door runs on without). The socket goes at exit.
bool attach_offer(int node, AttachDescribe describe, AttachKeyTaker take_key);
void attach_withdraw();            // clients dropped, the socket removed
const std::string& attach_path();  // "" while nothing is offered

// Clients that asked for the screen. Asked for by the output path on every
// piece, so read inline: with nobody watching nothing else is done.
extern int attach_watcher_count;
inline int attach_watchers() {
    return attach_watcher_count;
}
void attach_refresh();  // sends what changed on the screen to every watching client
void attach_refresh_if_due();
void attach_take_keys();
inline void attach_maybe_refresh() {  // at most every few milliseconds during output
    if (attach_watcher_count > 0) attach_refresh_if_due();
}
inline void attach_poll_keys() {  // keys that came meanwhile, without waiting
    if (attach_watcher_count > 0) attach_take_keys();
}

// ---- a shell on an attached sysop's terminal ----------------------------------

// The client whose key the door is handing to take_key just now; 0 at any
// other time. Ids count from 1 and are not given out twice.
int attach_key_sender();
// A pseudo-terminal for the watching client `id` that has told its
// terminal's size ('W'): the window that size, what runs on it sent to the
// client as 'T', the client's 'I' (and plain keys) typed into it, a new size
// applied. When the program starts (run_program's own_terminal) the client
// is sent the screen as it stands and an empty 'T'; if the client goes
// meanwhile the program is hung up (program_hang_up). False: no such
// client, or no pseudo-terminal to be had.
bool attach_shell_open(int id, ProgramTerminal& terminal);
// After the run: what the program left is sent, then 'E', and the
// pseudo-terminal is closed.
void attach_shell_close();

// ---- the sysop's side ----------------------------------------------------------

int attach_connect(const std::string& socket_path);  // -1: no door answers there
// Reads until the hello has come, at most timeout_ms.
bool attach_await_hello(int fd, AttachReader& r, AttachView& view, ScreenModel& model,
                        int timeout_ms);
bool attach_send(int fd, const std::string& bytes);
