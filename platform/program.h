// platform/program.h - outside programs (PKZIP, DSZ, the sysop's shell):
// run_program starts one with posix_spawn, never through a shell, hands it
// the caller's line or the sysop's terminal, waits for it in poll() and
// takes everything back.
//
//   int e = run_program(tools + "DSZ.com ", " port 1  sz C:\\DEPT1\\ORDER1.ZIP");
//   if (e != 0) ... "DOS Error  #" e ...
//
// The program file is a DOS name (a trailing blank is ignored) that goes
// through host_path; the tail is split at blanks (spaces, tabs, NULs) into the
// arguments, with no quoting; the environment and the current directory are
// the door's. The result is 0 when the program started (its exit code is not
// looked at), else the DOS error of the start: 2 file not found, 3 path not
// found, 5 access denied (not executable, a directory), 8 not enough memory,
// 10 arguments too long, 11 not a program; any other errno as its number.
//
// In the first two hand-overs below the program's standard error is the
// door's descriptor 2, and any of its three standard descriptors that would
// be the caller's line where the line does not belong is /dev/null instead,
// so nothing meant for the sysop reaches the caller; no other descriptor of
// the door is inherited. When the door draws on a terminal, ncurses is
// suspended for the run (for the shell, the door's last rows written above
// it) and the screen redrawn afterwards. The signals the door ignores or
// catches are at their defaults in the program.
#pragma once

#include <string>
#include <string_view>

enum class ProgramHandOver {
    // The caller's line as standard input and output: a file transfer. The
    // door's line driver stops servicing the line for the run (its hook
    // below sends what is queued first). A tty, pty, socket or standard I/O
    // line is given to the program itself, blocking and in the door's raw
    // mode, and set back to the door's mode afterwards, with the bytes the
    // program left unread dropped. On a telnet line (telnet:N, or a telnet
    // connection out) the program gets one end of a socketpair and the door
    // relays both ways (IAC doubled out, commands taken out in, CR as plain
    // data once the client sends binary, the caller's terminal profile off),
    // so the program sees an 8-bit clean stream. The door watches the
    // carrier meanwhile: once it is gone the program has a few seconds to
    // end by itself, then gets SIGTERM, then SIGKILL; the loss stays marked
    // on the line for the door's carrier watch afterwards. With no caller
    // (local mode) the line is the local terminal: the door's descriptors 0
    // and 1, raw for the run.
    caller_line,
    // The sysop's terminal (the door's descriptors 0 and 1): the shell. The
    // caller's line stays open and with the door: the door's wait sources
    // keep being served (the line driver queues what the caller types and
    // notes a lost carrier), and the run ends only when the program ends.
    local_terminal,
    // A terminal the door made (the pseudo-terminal of a sysop attached from
    // elsewhere, named by run_program's terminal): the program's descriptors
    // 0 to 2 and, in a session of its own, its controlling terminal, with
    // TERM as that sysop's terminal has it. Served as local_terminal is;
    // ncurses is left alone.
    own_terminal,
};

struct ProgramTerminal {
    std::string path;  // the terminal device
    std::string type;  // TERM for the program ("": the door's own)
};

// What the layers above do around every run: `before` once the program file
// is found, just before the start (send queued output, stop servicing the
// line); `after` once the program has ended or could not be started.
// Befores run in registration order, afters in reverse; either may be null.
using ProgramHook = void (*)(ProgramHandOver how);
void program_on_run(ProgramHook before, ProgramHook after);

int run_program(std::string_view file_name, std::string_view tail,
                ProgramHandOver how = ProgramHandOver::caller_line,
                const ProgramTerminal* terminal = nullptr);

// Asks the program of a local_terminal or own_terminal run to end, as a
// terminal that hangs up does: SIGHUP at once, SIGTERM a few seconds later
// and SIGKILL after a few more (to its process group when it has a session
// of its own), so that the run ends in bounded time. Nothing while no such
// run is going on.
void program_hang_up();

// The sysop's shell when COMSPEC is empty: $SHELL, else the shell of the
// user's passwd entry, else /bin/sh.
std::string user_shell();
