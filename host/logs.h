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
// Whether fatal_error is under way (its waits are the way out's).
bool fatal_error_running();
// At start: $door.err gets room for a record now, so that a full disk
// later cannot keep the record of a fatal error out.
void prepare_fatal_record();

// Whether the last lock wait ended without the lock: held elsewhere past
// the bound, or the call ended meanwhile.
bool lock_refused();
// After such a wait: "<what>, locked by process N: <name>" on the local
// screen and descriptor 1, and in the caller log unless that is the file.
void note_lock_failure(std::string_view what, std::string_view name, bool to_caller_log = true);
// A fatal error for a file whose lock could not be had: "Error: Locked by
// process N: <name>".
[[noreturn]] void locked_exit(std::string_view name);
// A host file that could not be written back whole, the old content kept:
// said on the local screen, descriptor 1 and in the caller log.
void note_not_written(std::string_view name);
// An order or a comment that did not reach its file: the caller is told
// (caller_text, in red), the sysop learns of a lock that kept it out, and
// the door ends with the run-time error io_result.
[[noreturn]] void record_not_written(std::string_view caller_text, std::string_view what,
                                     std::string_view name, int io_result);

// While on (a card number or expiry being typed), the debug log and the
// printer get '*' in place of every character the caller types.
extern bool log_secret_mode;
