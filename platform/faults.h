// platform/faults.h - run-time errors and crashes: one path that turns a DOS
// style error number (and a fault address) into the door's report.
#pragma once

#include <cstdint>

// Who reports a run-time error; until the door installs its own, the default
// prints "Runtime error: " N and ends with exit code 99.
using RuntimeErrorReporter = void (*)(int code, uint32_t fault_address, bool has_address);
void set_runtime_error_reporter(RuntimeErrorReporter reporter);
[[noreturn]] void runtime_error(int code);
// SIGSEGV 216, SIGBUS 216, SIGFPE 200, SIGILL 216 with the faulting address
// relative to the program's load address.
void install_crash_handler();
// SIGINT, SIGQUIT and SIGTSTP are ignored.
void ignore_break_signals();
// For the whole run: no core file (RLIMIT_CORE's soft limit 0) and not
// dumpable, so that no core and no other process of the same user
// (ptrace, /proc/PID/mem) sees the card data the door holds. The crash
// handler still reports faults. False when either call was refused.
bool keep_memory_private();
