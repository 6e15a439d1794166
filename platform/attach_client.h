// platform/attach_client.h - the sysop's side of the console socket: the
// connection to a door (refused when someone else serves the socket), its
// hello, what goes to it and comes from it, a door's marker, and this
// terminal while a door's shell runs on it.
#pragma once

#include <string>

#include "platform/attach_wire.h"
#include "platform/screen.h"

enum class AttachAnswer { door, nobody, impostor };
struct AttachPeer {
    AttachAnswer answer = AttachAnswer::nobody;
    unsigned uid = 0;  // of the process that serves the socket
};
// Connects and, before anything is sent, checks who listens: a door of this
// user, or, for root, of the user who owns the socket's directory. -1 when
// nobody answers (within a bound) or someone else does; peer says which.
int attach_connect(const std::string& socket_path, AttachPeer* peer = nullptr);
void attach_close(int fd);
// Reads until the hello has come, at most timeout_ms.
bool attach_await_hello(int fd, AttachReader& r, AttachView& view, ScreenModel& model,
                        int timeout_ms);
bool attach_send(int fd, const std::string& bytes);
// Reads what the door sent meanwhile, without waiting; false once the door
// has closed the connection or broken the wire.
bool attach_receive(int fd, AttachReader& r, AttachView& view, ScreenModel& model);
// The door's connection among the sources that wait_for_events looks at:
// what the door sends is read into view and model as it comes, and gone is
// set once it has closed the connection or broken the wire.
void attach_follow(int fd, AttachReader& r, AttachView& view, ScreenModel& model, bool& gone);
void attach_unfollow();

// Whether the door that left this marker still runs (it holds it locked),
// and the reason it wrote there.
bool attach_marker_live(const std::string& path, std::string& reason);

// This terminal's size (descriptor 1); false when it tells none.
bool attach_terminal_size(int& rows, int& columns);
// While a door's shell runs on this terminal: the terminal raw (as far as it
// is one) and its new sizes noted, until attach_relay_end puts both back.
void attach_relay_begin();
void attach_relay_end();
bool attach_relay_resized();  // since it was last asked
// Waits at most timeout_ms for the door's socket or this terminal's input:
// what was typed is added to typed, door_ready says the socket has bytes (or
// has closed). False once the terminal's input has ended.
bool attach_relay_wait(int fd, int timeout_ms, std::string& typed, bool& door_ready);
