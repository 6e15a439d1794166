// platform/line.h - the caller's line: a tty, standard I/O, an inherited
// descriptor, a telnet socket or a connection out to a BBS's server, chosen
// by VEXCOM1/VEXCOM2, opened raw and non-blocking; the modem lines where the
// device has them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/charset.h"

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
// Non-blocking: bytes read (telnet framing taken out, the caller's profile
// turned into CP437), 0 when none, -1 when the carrier is gone (end of file,
// EIO, hang-up, socket error). A UTF-8 character held from the last read
// comes out in front, so up to 3 fewer bytes than max are read then.
int line_read(uint8_t* buffer, int max);
// Non-blocking, in one system call: bytes of the given ones accepted (in the
// caller's profile, 0xFF doubled on telnet), -1 when the carrier is gone.
// Only what the descriptor takes is accepted (and encoded for good); the
// rest stays the caller's. What the line layer holds goes out first; a call
// with no bytes offers the descriptor just that.
int line_write(const uint8_t* bytes, int count);
// The same for two pieces in one system call (both halves of a ring).
int line_write2(const uint8_t* first, int first_count, const uint8_t* second, int second_count);
// line_write2, except that on a socket that took everything it was offered
// last time the bytes are gathered (encoded, all accepted) and go out with
// the ones that follow once line_gather_size bytes have gathered, or with the
// next line_write or line_write2.
constexpr int line_gather_size = 65536;
int line_gather2(const uint8_t* first, int first_count, const uint8_t* second, int second_count);
// All of the bytes, encoded now: what the descriptor does not take waits in
// the line layer (the relay of an outside program keeps nothing of its own).
// count, or -1 when the carrier is gone.
int line_write_all(const uint8_t* bytes, int count);
// Bytes the line layer itself still holds for sending, offered to the
// descriptor and not taken yet (telnet answers, the rest of one character,
// or of a gathering, that the descriptor took only in part); line_write
// sends them first.
int line_pending();
// Bytes gathered on a socket and not offered to the descriptor yet.
int line_gathered();
bool line_carrier();  // DCD, or the other end still open
// A loss as the line's own events have shown it (end of file, EIO, a failed
// write, SIGHUP or SIGTERM; on a serial line DCD, read at most every 10 ms),
// without a system call of its own otherwise: the look of every new line.
bool line_loss_seen();
// The door's writes to the caller so far (each write or writev counts one).
uint64_t line_write_count();
bool line_lost();  // the loss seen (sticky until close), without looking again
bool line_cts();
// A serial tty with modem lines (not a pty, socket or pipe).
bool line_is_serial();
// Waits at most ms (real time) until the line's output descriptor takes
// bytes; false when it did not (or there is no line).
bool line_wait_writable(int ms);
// Bytes the kernel still holds for the caller (sent, not yet taken by the
// other end); 0 where the device cannot tell.
int line_kernel_pending();
// Lowering DTR on a socket ends the connection, except on an fd: socket,
// which the door only lets go of (the BBS keeps the call).
void line_set_dtr(bool on);
// Whether descriptor n is open in this process (a handle that a drop file names).
bool line_descriptor_open(int n);
// Before the line is open: whether the descriptor that the setting for
// com_port names (fd:N, telnet:N, stdio) shows the caller gone already; a
// device path is not looked at.
bool line_gone_before_open(int com_port);
// Set by SIGHUP or SIGTERM: the carrier watch treats it as a loss. SIGPIPE
// only makes the failed write fail (EPIPE), which on the line is a loss too.
extern volatile int line_hangup_signalled;
// Installed at start-up (and again when a line opens), over any of ncurses.
void line_install_signal_handlers();
// The caller's terminal profile, chosen at open: VEXCHARSET, else the one a
// drop file named through line_choose_charset (before or after the open),
// else on a telnet line the client's terminal type, else cp437. VEXCLEARHOME
// sets the homing after a clear screen.
void line_choose_charset(Charset profile);
void line_forget_charset_choice();  // as if no drop file had named one
// On: bytes pass as they are both ways (telnet framing stays), for a
// program that the door runs on the line; off again: the profile is back,
// nothing half converted carried over.
void line_set_charset_off(bool off);
// True when descriptor 1 is the caller's line (the local copy must not go there).
bool line_uses_stdout();
// Whether fd is (a copy of) the line's input or output descriptor.
bool line_is_descriptor(int fd);
// Whether two descriptors are the same one or open the same file.
bool descriptors_same_file(int a, int b);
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
