// tests/support/caller.h - drives the whole door from outside: starts corvstr
// on a pty of its own (its terminal in local mode), types keys, waits with a
// deadline for texts on its local screen, and waits for its exit code. A
// remote start puts the caller on a second pty (VEXCOM1), whose raw bytes the
// caller side reads.
//
//   Caller c = start_door(bbs);
//   c.expect("Press (Enter) to continue:");
//   c.type("\r");
//   EXPECT_EQ(c.wait_exit(), 0);
//
// The local screen is read from the screen dump that the door writes to
// VEXSCREENDUMP whenever it is about to wait (headless too: the screen is
// kept in memory with no terminal to draw it on).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"

struct DoorRun {
    std::vector<std::string> args;  // after the program name
    std::string cwd;                // the door's current directory ("" keeps ours)
    std::vector<std::string> env;   // NAME=value, added to a small clean environment
    bool remote = false;            // the caller on a line pty given as VEXCOM1
    bool socket_line = false;       // remote: the line a socket (VEXCOM1=fd:N) instead
    bool headless = false;          // no terminal: descriptors 0 to 2 on /dev/null
};

struct CallerState;

class Caller {
   public:
    explicit Caller(std::unique_ptr<CallerState> state);
    Caller(Caller&&) noexcept;
    Caller& operator=(Caller&&) noexcept;
    ~Caller();  // a door still running is killed

    // Waits until the local screen shows text; on the deadline adds a test
    // failure with the screen and gives false.
    bool expect(const std::string& text, int timeout_ms = 10000);
    // The same for a text that must leave the screen.
    bool expect_gone(const std::string& text, int timeout_ms = 10000);
    // Remote start: waits until the bytes sent to the caller since the last
    // expect_sent hold text, and moves past it.
    bool expect_sent(const std::string& text, int timeout_ms = 10000);
    // Keys: to the caller's line on a remote start, else to the door's terminal.
    void type(const std::string& keys);
    // Keys at the sysop's keyboard (the door's terminal), also on a remote start.
    void type_local(const std::string& keys);
    pid_t pid() const;
    // Remote start: the caller hangs up (the line's other end closes).
    void hang_up();
    // The exit code; -1 (and a test failure) when it did not end in time or
    // ended by a signal.
    int wait_exit(int timeout_ms = 20000);
    // The last screen dump the door wrote; everything it wrote to its own
    // terminal; everything it sent to the caller's line.
    std::string screen() const;
    std::string output() const;
    std::string sent() const;
    bool running();

   private:
    std::unique_ptr<CallerState> s_;
};

Caller start_door(const DoorRun& run);
// Another program (an installed door, a script that starts it) run the same way.
Caller start_program(const std::string& program, const DoorRun& run);
// The door on a fixture BBS (written already), in its work directory.
Caller start_door(const BbsFixture& bbs, const std::vector<std::string>& extra = {"LOCAL"},
                  const std::vector<std::string>& env = {});
// A remote start on the fixture BBS: the caller on the line.
Caller start_remote_door(const BbsFixture& bbs, const std::vector<std::string>& extra = {},
                         const std::vector<std::string>& env = {});

// The rows of a screen dump (the text between the '|' marks), 1-based.
std::string screen_row(const std::string& dump, int row);
