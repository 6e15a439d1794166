// platform/process.h - how the door ends: exit hooks that put the terminal and
// the line back, and the one exit call.
#pragma once

// Hooks run in reverse order of registration by process_exit.
void process_on_exit(void (*hook)());
[[noreturn]] void process_exit(int code);
