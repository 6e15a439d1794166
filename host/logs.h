// host/logs.h - the caller log (62-character lines, one locked append each),
// the printer copy, the debug log, and the door's one way of giving up:
// fatal_error with "$door.err", exit code 99.
#pragma once

#include <cstdint>
#include <string_view>

void make_log_entry(std::string_view text, bool show);
void write_log_line(std::string_view line);
void print_line(std::string_view text);
void open_debug_log();
void close_debug_log();
void debug_log_write(std::string_view text);
[[noreturn]] void fatal_error(std::string_view message);
[[noreturn]] void error_exit(std::string_view message);
[[noreturn]] void cant_open_exit();
void fatal_pause();
// The exit handler: a run-time error or crash becomes a fatal error.
void report_runtime_fault(int code, uint32_t fault_address, bool has_address);

// While on (a card number or expiry being typed), the debug log and the
// printer get '*' in place of every character the caller types.
extern bool log_secret_mode;
