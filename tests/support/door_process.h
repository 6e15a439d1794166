// tests/support/door_process.h - the door started the way a BBS package
// starts a native door: its standard I/O on a cooked pty, /dev/null or a
// pipe, the caller's line inherited (a socket) or on standard I/O; the
// caller's end read with deadlines, typed to and hung up.
//
//   DoorProcess d;
//   int slave = -1;
//   d.caller = open_cooked_pty(slave);
//   d.start(bbs, slave, -1, "stdio");
//   d.expect("Do you need help?");
//   d.hang_up();
//   EXPECT_EQ(d.wait_exit(), 0);
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"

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

    // corvstr on the fixture BBS in its work directory: `stdio_fd` on its
    // descriptors 0 to 2 (stdout_fd, when given, on 1 and 2 instead),
    // `kept_fd` inherited, VEXCOM1 as given, `env` added.
    void start(const BbsFixture& bbs, int stdio_fd, int kept_fd, const std::string& vexcom1,
               const std::vector<std::string>& env = {}, int stdout_fd = -1,
               const std::vector<std::string>& extra_args = {});
    // The same with the caller on a socket pair handed over as `kind` (fd: or
    // telnet:) and standard input, output and error on /dev/null (or output
    // and error on stdout_fd). False when no socket pair could be made.
    bool start_on_socket(const BbsFixture& bbs,
                         const std::string& kind = "fd:", int stdout_fd = -1);
    // Reads until the caller has received `text` after what earlier calls
    // matched, or the deadline passed (a test failure).
    bool expect(const std::string& text, int deadline_ms = 10000);
    // Reads what arrives within ms.
    void pump(int ms);
    void type(const std::string& keys);
    void hang_up();
    // The exit code, or -1 (a test failure) when the door did not end by
    // the deadline or ended by a signal. The caller's end is read meanwhile.
    int wait_exit(int deadline_ms = 20000);
    bool running();
};

// A cooked pty, as a BBS package hands it to a door on standard I/O; the
// master is returned, the slave in `slave`.
int open_cooked_pty(int& slave);
