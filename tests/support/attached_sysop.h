// tests/support/attached_sysop.h - a sysop attached to a running door's
// console socket from the test: the door's screen decoded into a model of
// its own, keys sent as the sysop's, a shell on its terminal, waits with
// deadlines; where a fixture's door puts its socket; and another user's
// process listening where a door's socket should be.
//
//   AttachedSysop sysop(door_socket_path(run_dir, bbs));
//   sysop.expect("Press (Enter) to continue:");
//   sysop.key(0, 0x44);  // F10
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/attach_client.h"
#include "platform/screen.h"
#include "tests/support/bbs_fixture.h"

class AttachedSysop {
   public:
    // Connects (waiting up to the deadline for the socket to answer), reads
    // the hello and asks for the screen.
    explicit AttachedSysop(const std::string& socket_path, int timeout_ms = 10000);
    ~AttachedSysop();
    bool connected() const { return fd_ >= 0; }
    const AttachHello& hello() const { return view_.hello; }

    // Waits until the attached screen shows (or no longer shows) text; on
    // the deadline adds a test failure with the screen and gives false.
    bool expect(const std::string& text, int timeout_ms = 10000);
    bool expect_gone(const std::string& text, int timeout_ms = 10000);
    void key(uint8_t ascii, uint8_t scan = 0);
    void type(const std::string& keys);
    void detach();
    // Says this console has a terminal of that size and type, so that F5
    // pressed here runs the shell here; then what the shell writes collects
    // (waited for with expect_shell) and type_into_shell types into it.
    void offer_terminal(int rows, int columns, const std::string& term);
    bool expect_shell(const std::string& text, int timeout_ms = 10000);
    void type_into_shell(const std::string& bytes);
    // Whether the door said the shell has ended, waiting up to the deadline.
    bool shell_ended(int timeout_ms = 10000);
    // The screen as it stands: the dump of platform/screen.h, and one row's
    // text between the '|' marks or its attributes.
    std::string dump() const;
    std::string row(int n) const;
    std::string attrs(int n) const;
    // Whether the door has closed the connection (it ended), reading what came.
    bool door_gone(int timeout_ms = 10000);

   private:
    bool read_for(int timeout_ms);
    // Reads until done() holds, the door has gone or timeout_ms have passed;
    // gives done() then.
    bool read_until(const std::function<bool()>& done, int timeout_ms);
    int fd_ = -1;
    bool gone_ = false;
    AttachReader reader_;
    AttachView view_;
    ScreenModel model_;
};

// The socket of the fixture's door on that node in the run directory.
std::string door_socket_path(const std::string& run_dir, const BbsFixture& bbs, int node = 1);

// An impostor: a child binds a socket at path (as root, so anywhere), takes
// another user's uid and listens there, as a local user would who got at
// the run directory. It greets whoever connects with a door's hello and
// notes how many bytes each sent before going. Needs root: started() is
// false otherwise.
class ForeignListener {
   public:
    explicit ForeignListener(const std::string& path, unsigned uid = 65534);
    ~ForeignListener();
    bool started() const { return pid_ > 0; }
    // The bytes the next client that goes had sent; false when none went
    // within the deadline.
    bool next_client(size_t& bytes_sent, int timeout_ms = 10000);

   private:
    pid_t pid_ = -1;
    int report_fd_ = -1;
};
