// fuzz/fuzz_support.h - what the fuzz targets share: a scratch directory for
// the input as a host file, a fresh remote door on the fake clock, and runs
// that end the door (process_exit) coming back to the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A scratch directory made once per process (removed at exit), and a path in it.
const std::string& fuzz_dir();
std::string fuzz_path(const char* name);
void fuzz_write(const std::string& path, const uint8_t* data, size_t size);
std::string fuzz_read(const std::string& path);

// A remote caller's door (command line CONFIG SYSTEM_DIR, both in the
// scratch directory) on the fake clock, with PCBOARD.SYS-like defaults, a
// keyboard time-out of one minute so that no wait can last, and an empty
// screen model, line counter and type-ahead.
void fuzz_fresh_door();

// Runs fn; -1 when it returned, else the exit code it ended the door with.
int fuzz_guarded(void (*fn)());

// Stops the run as a finding when the condition fails.
#define FUZZ_CHECK(cond)                                     \
    do {                                                     \
        if (!(cond)) fuzz_failed(#cond, __FILE__, __LINE__); \
    } while (0)
[[noreturn]] void fuzz_failed(const char* what, const char* file, int line);
