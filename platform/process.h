// platform/process.h - how the door ends: exit hooks that put the terminal and
// the line back, and the one exit call; a blocking write of all of a buffer.
#pragma once

#include <cstddef>

// Hooks run in reverse order of registration by process_exit.
void process_on_exit(void (*hook)());
[[noreturn]] void process_exit(int code);
// For fuzz targets, which must go on after a run that ends the door: once
// the hooks have run, process_exit calls the trap instead of ending; a trap
// jumps back to its harness (one that returns still ends the door).
void process_set_exit_trap(void (*trap)(int code));

// Writes all count bytes to fd, going on after a signal; stops at an error
// or a write that takes nothing (false). Only system calls: safe in a hook.
bool write_all(int fd, const char* bytes, size_t count);
