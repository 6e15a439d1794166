// tests/support/fixtures.h - scratch directories and file helpers for tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed by the
// destructor.
// True in tests cross-built to run under qemu-user (scripts/test --arch
// arm64), where a few facts of the kernel are the emulator's.
#if defined(CORV_USER_MODE_EMULATION)
constexpr bool user_mode_emulation = true;
#else
constexpr bool user_mode_emulation = false;
#endif

struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Starts one test helper program (from the helper directory) per argument
// list, all at once, and waits for every one; how many did not exit with 0.
int run_helpers_at_once(const std::string& helper,
                        const std::vector<std::vector<std::string>>& args);

// The milliseconds until `end`, 0 once it has passed.
int ms_left(std::chrono::steady_clock::time_point end);

// A running program's own peak resident memory in KiB (VmHWM of its image),
// 0 when it cannot be read: a child's rusage would count the test program it
// was forked from.
long vm_hwm_kib(pid_t pid);

// A pipe for a descriptor of a door's: the test's read end non-blocking, both
// ends closed with it. A full one is filled up first through a description
// of its own (the write end stays blocking), so that a writer waits until
// the test reads.
struct TestPipe {
    int read_end = -1, write_end = -1;
    explicit TestPipe(bool full = false);
    ~TestPipe();
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;
    std::string drain() const;  // what the pipe holds now
};

// An executable shell script at path: "#!/bin/sh", then body; gives path.
std::string write_script(const std::string& path, const std::string& body);
// What a shell command prints on its standard output.
std::string run_output(const std::string& command);
