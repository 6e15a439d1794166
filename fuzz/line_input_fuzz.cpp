// fuzz/line_input_fuzz.cpp - hostile bytes from a caller at the door's
// prompts: the bytes arrive on a socket line (the first byte chooses the
// driver, telnet framing, seven bits, the local echo and the terminal
// profile), the door reads command lines and yes/no answers until the caller
// hangs up, and ends the call as a lost carrier. The profile is named, so a
// telnet line does not wait a second for a terminal type.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "callerio/input.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "fuzz/fuzz_support.h"
#include "host/door_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 60000) return 0;
    uint8_t how = data[0];
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    int big = 1 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    std::string device = std::string(how & 1 ? "telnet:" : "fd:") + std::to_string(sv[0]);
    setenv("VEXCOM1", device.c_str(), 1);
    setenv("VEXCHARSET", how & 64 ? "utf8" : "cp437", 1);
    fuzz_fresh_door();
    door.com_port = 0;
    door.use_bios_serial = how & 2;
    door.mirror_locally = !(how & 4);
    door.seven_bit = how & 8;
    door.dat.allow_all_chars = how & 16;
    door.ansi_graphics = how & 32;
    open_port();
    // The caller types everything, then hangs up.
    for (size_t done = 1; done < size;) {
        ssize_t n = write(sv[1], data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    shutdown(sv[1], SHUT_WR);
    for (int turn = 0; turn < 1000 && !door.logged_off; ++turn) {
        if (turn % 3 == 2) {
            ask_yes_no("Sure?", turn % 2 == 0);
        } else {
            get_cmdline();
        }
        FUZZ_CHECK(cmdline.length() <= 255);
        while (!cmdline.empty()) get_nextpar();
        // Reading what the door sends keeps the line from filling up.
        char sink[4096];
        while (recv(sv[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    FUZZ_CHECK(door.logged_off);
    close_port();
    close(sv[1]);
    close(sv[0]);
    return 0;
}
