// platform/attach.h - the door's console offered on a Unix socket, so that a
// sysop can attach a terminal to any running door, headless or not: the
// node's socket, the door's attached clients (each sent what changed on the
// screen) and a shell on an attached sysop's terminal. The wire is in
// platform/attach_wire.h, the run directory in platform/attach_dir.h, the
// sysop's side in platform/attach_client.h.
#pragma once

#include <string>

#include "platform/attach_dir.h"
#include "platform/attach_wire.h"
#include "platform/program.h"

constexpr int attach_max_clients = 4;

using AttachDescribe = void (*)(AttachHello& hello);
// Listens on the socket of the store's node (mode 0600) in the run
// directory; a stale socket of a door that died is replaced, one that
// something listens on is never taken over. False: the door runs on without
// a console (attach_refusal says why), and its marker is left in the run
// directory when it can be. The socket or the marker goes at exit.
bool attach_offer(const std::string& store, int node, AttachDescribe describe,
                  AttachKeyTaker take_key);
AttachRefusal attach_refusal();
const std::string& attach_refusal_path();  // the run directory or socket refused
void attach_withdraw();                    // clients dropped, the socket or marker removed
const std::string& attach_path();          // "" while nothing is offered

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
