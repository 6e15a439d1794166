// platform/line.h - the caller's line: a tty, standard I/O, an inherited
// descriptor or a telnet socket, chosen by VEXCOM1/VEXCOM2, opened raw and
// non-blocking; the modem lines where the device has them.
#pragma once

#include <cstdint>
#include <string>

enum class LineKind { none, tty, stdio, fd, telnet };

// Opens the device for com_port (0 COM1, 1 COM2, -1 counts as COM1).
bool line_open(int com_port);
void line_close();  // the tty mode put back exactly
bool line_is_open();
LineKind line_kind();
int line_fd();      // the descriptor polled for input, -1 when closed
int line_out_fd();  // the descriptor written to; differs from line_fd() on stdio pipes
// The device text that VEXCOM1/VEXCOM2 give for com_port (the default when unset).
std::string line_device_name(int com_port);
// Non-blocking: bytes read (telnet framing taken out), 0 when none, -1 when
// the carrier is gone (end of file, EIO, hang-up, socket error).
int line_read(uint8_t* buffer, int max);
// Non-blocking: bytes of the given ones accepted (0xFF doubled on telnet),
// -1 when the carrier is gone.
int line_write(const uint8_t* bytes, int count);
// The same for two pieces in one system call (both halves of a ring).
int line_write2(const uint8_t* first, int first_count, const uint8_t* second, int second_count);
// Bytes the line layer itself still holds for sending (telnet answers, the
// rest of a doubled 0xFF); line_write sends them first.
int line_pending();
bool line_carrier();  // DCD, or the other end still open
bool line_lost();     // the loss seen (sticky until close), without looking again
bool line_cts();
void line_set_dtr(bool on);  // lowering DTR on a socket shuts it down
// Set by SIGHUP, SIGPIPE or SIGTERM: the carrier watch treats it as a loss.
extern volatile int line_hangup_signalled;
void line_install_signal_handlers();
// True when descriptor 1 is the caller's line (the local copy must not go there).
bool line_uses_stdout();
// Whether fd is (a copy of) the line's input or output descriptor.
bool line_is_descriptor(int fd);
bool line_is_socket();

// An outside program on the line: for the run the descriptors are blocking
// and in the door's raw mode; afterwards non-blocking again, the raw mode set
// again (a program may have changed it) and what the program left unread
// dropped.
void line_hand_over();
void line_take_back();
// Drops the bytes waiting on the line now.
void line_drop_input();
// Telnet: CR passes as data while the client sends binary (a file transfer).
void line_set_clean_input(bool on);
