// tests/support/door_process.h - the door started the way a BBS package
// starts a native door: a descriptor of the test's on its standard I/O (a
// cooked pty, a socket or /dev/null), others inherited, its own arguments,
// environment and directory; the caller's end read with deadlines.
//
//   DoorProcess d;
//   d.caller = open_cooked_pty(slave);
//   d.start(bbs, slave, -1, "stdio");
//   d.expect("Press (Enter) to continue:");
//   d.type("\r");
//   EXPECT_EQ(d.wait_exit(), 0);
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"

struct DoorLaunch {
    std::vector<std::string> args;  // after the program name
    std::string cwd;
    std::vector<std::string> env;  // NAME=value; PATH, TMPDIR and sanitizer options are added
    int stdio_fd = -1;             // on descriptors 0 to 2 (made the controlling tty if one)
    std::vector<int> kept_fds;     // inherited as they are numbered
    std::string program = "";      // "" runs the built door; else this, with args
    int stderr_fd = -1;            // on descriptor 2 instead of stdio_fd, when not -1
};

struct DoorProcess {
    pid_t pid = -1;
    int caller = -1;  // the caller's end: the pty master or the other socket
    std::string got;  // everything the caller received so far
    size_t matched = 0;

    DoorProcess() = default;
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;
    ~DoorProcess();

    void start(const DoorLaunch& launch);
    // The fixture's door in its work directory, VEXCOM1 and TERM=xterm set.
    void start(const BbsFixture& bbs, int stdio_fd, int kept_fd, const std::string& vexcom1,
               const std::vector<std::string>& more_env = {});
    // Reads until the caller has received `text` after what earlier calls
    // matched, or the deadline passed (a test failure then).
    bool expect(const std::string& text, int deadline_ms = 10000);
    void type(const std::string& keys);
    void hang_up();  // the caller's end closed
    // The exit code, or -1 when the door did not end in time.
    int wait_exit(int deadline_ms = 20000);
};

// A cooked pty, as a BBS package hands it to a door on standard I/O: the
// master (the caller's end) is returned, the slave put in `slave`.
int open_cooked_pty(int& slave);

// A caller's walk through a one-department store (write_store_screens):
// title, no help, the department screen, the price list, quit. Enter is the
// given keys (CR, or CR NUL from a telnet client).
void browse_to_prices_and_quit(DoorProcess& d, const std::string& enter);
