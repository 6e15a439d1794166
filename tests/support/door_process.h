// tests/support/door_process.h - the door started the way a BBS package
// starts a native door: a descriptor of the test's on its standard I/O (a
// cooked pty, a socket, a pipe or /dev/null), others inherited, its own
// arguments, environment and directory; the caller's end read with
// deadlines, typed to and hung up.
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
                                   // unless given here
    int stdio_fd = -1;             // on descriptors 0 to 2 (made the controlling tty if one)
    std::vector<int> kept_fds;     // inherited as they are numbered
    std::string program = "";      // "" runs the built door; else this, with args
    int stdout_fd = -1;            // when given, on descriptors 1 and 2 instead
    int stderr_fd = -1;            // on descriptor 2 instead of stdio_fd, when not -1
};

struct DoorProcess {
    pid_t pid = -1;
    bool ended = false;
    int status = 0;   // the wait status once ended
    int caller = -1;  // the caller's end: the pty master or the other socket
    std::string got;  // everything the caller received so far
    size_t matched = 0;
    long peak_rss_kib = 0;  // the door's peak resident memory as last seen by running()

    DoorProcess() = default;
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;
    ~DoorProcess();

    void start(const DoorLaunch& launch);
    // The fixture's door in its work directory, VEXCOM1 and TERM=xterm set,
    // `kept_fd` inherited, `more_env` added; standard output and error on
    // stdout_fd when given.
    void start(const BbsFixture& bbs, int stdio_fd, int kept_fd, const std::string& vexcom1,
               const std::vector<std::string>& more_env = {}, int stdout_fd = -1,
               const std::vector<std::string>& extra_args = {});
    // The same with the caller on a socket pair handed over as `kind` (fd: or
    // telnet:) and standard input, output and error on /dev/null (or output
    // and error on stdout_fd). False when no socket pair could be made.
    bool start_on_socket(const BbsFixture& bbs,
                         const std::string& kind = "fd:", int stdout_fd = -1);
    // Reads until the caller has received `text` after what earlier calls
    // matched, or the deadline passed (a test failure then).
    bool expect(const std::string& text, int deadline_ms = 10000);
    // Reads what arrives within ms.
    void pump(int ms);
    void type(const std::string& keys);
    void hang_up();  // the caller's end closed
    // The exit code, or -1 (a test failure) when the door did not end by
    // the deadline or ended by a signal. The caller's end is read meanwhile.
    int wait_exit(int deadline_ms = 20000);
    bool running();
};

// A fresh 80 x 25 pty: the master (close-on-exec) is returned, -1 when none
// could be had; the slave's path is put in `slave_path`.
int open_pty(std::string& slave_path);

// A cooked pty, as a BBS package hands it to a door on standard I/O: the
// master (the caller's end) is returned, the slave put in `slave`.
int open_cooked_pty(int& slave);

// A caller's walk through a one-department store (write_store_screens):
// title, no help, the department screen, the price list, quit. Enter is the
// given keys (CR, or CR NUL from a telnet client).
void browse_to_prices_and_quit(DoorProcess& d, const std::string& enter);
