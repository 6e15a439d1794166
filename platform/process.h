// platform/process.h - how the door ends: exit hooks that put the terminal and
// the line back, and the one exit call.
#pragma once

// Hooks run in reverse order of registration by process_exit.
void process_on_exit(void (*hook)());
[[noreturn]] void process_exit(int code);
// For fuzz targets, which must go on after a run that ends the door: once
// the hooks have run, process_exit calls the trap instead of ending; a trap
// jumps back to its harness (one that returns still ends the door).
void process_set_exit_trap(void (*trap)(int code));
