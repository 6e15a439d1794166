// host/logs.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/logs.h"
#include <cstdlib>

void make_log_entry(std::string_view text, bool show) {}
void write_log_line(std::string_view line) {}
void print_line(std::string_view text) {}
void open_debug_log() {}
void close_debug_log() {}
void debug_log_write(std::string_view text) {}
[[noreturn]] void fatal_error(std::string_view message) { std::abort(); }
[[noreturn]] void error_exit(std::string_view message) { std::abort(); }
[[noreturn]] void cant_open_exit() { std::abort(); }
void fatal_pause() {}
void report_runtime_fault(int code, uint32_t fault_address, bool has_address) {}
bool log_secret_mode;
