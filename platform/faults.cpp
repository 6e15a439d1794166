// platform/faults.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/faults.h"
#include <cstdlib>

void set_runtime_error_reporter(RuntimeErrorReporter reporter) {}
[[noreturn]] void runtime_error(int code) { std::abort(); }
void install_crash_handler() {}
void ignore_break_signals() {}
