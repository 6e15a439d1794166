// tests/support/line_door.h - the whole door started as a BBS package starts
// it, with the caller on any kind of line: a pty named in VEXCOM1, a socket
// (fd:N), a telnet socket (telnet:N, the caller's client agreeing to binary
// mode) or standard I/O through a cooked pty; or a local door (LOCAL) whose
// own terminal is the pty, the sysop's keyboard and screen. The caller's end is read only
// when the test asks, with deadlines, so that it can be lent to a receiving
// program for a file transfer:
//
//   LineDoor d(bbs, Wire::socket);
//   d.expect("Enter your Choice > ");
//   d.type("3\r");
//   ...
//   EXPECT_EQ(d.receive({"rz", "-u"}, into), 0);   // rz on the caller's end
//
// The door's standard error goes to a file (but on standard I/O the cooked
// pty is all three descriptors, as a BBS package gives it); its local screen
// is read from the VEXSCREENDUMP file. The process is a DoorProcess.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/door_process.h"

enum class Wire { pty, socket, telnet, stdio, local };
const char* wire_name(Wire wire);

// Starts argv (found on PATH) in dir with fd as its standard input and output
// and standard error on /dev/null; -1 when it could not be started.
pid_t spawn_on(const std::vector<std::string>& argv, const std::string& dir, int fd);

class LineDoor {
   public:
    LineDoor(const BbsFixture& bbs, Wire wire, const std::vector<std::string>& env = {});
    ~LineDoor() = default;  // a door still running is killed
    LineDoor(const LineDoor&) = delete;
    LineDoor& operator=(const LineDoor&) = delete;

    // Reads the line until the caller has received text after what earlier
    // expects matched; on the deadline adds a test failure and gives false.
    bool expect(const std::string& text, int deadline_ms = 10000);
    // Waits until the local screen shows text.
    bool expect_screen(const std::string& text, int deadline_ms = 10000);
    void type(const std::string& keys);
    // Runs argv in dir with the caller's end as its standard input and
    // output (behind a telnet layer on a telnet line) until it ends: its exit
    // code, or -1 when it ended by a signal or was killed at the deadline.
    int receive(const std::vector<std::string>& argv, const std::string& dir,
                int deadline_ms = 30000);
    void hang_up();  // the caller's end closed
    // The door's exit code; -1 (and a test failure) when it did not end.
    int wait_exit(int deadline_ms = 20000);

    std::string screen() const;
    std::string door_stderr() const;
    const std::string& received() const { return door_.got; }

   private:
    Wire wire_;
    ScratchDir dir_;
    DoorProcess door_;
};
