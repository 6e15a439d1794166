// fuzz/fuzz_support.cpp - the fuzz targets' scratch directory, their fresh
// door on the fake clock and the exit trap that brings a run that ends the
// door back to the target.
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <setjmp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/screen.h"

// Gives the fuzz targets a disposable place on disk and a repeatable door. The first request for a
// path makes the scratch directory, silences standard output and changes into that directory;
// later requests reuse it. Setting up a door goes through the same paths, so it can come first in
// a target. A guarded run stores the door's exit code and jumps back to its caller.
static std::string scratch;

static void remove_scratch() {
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

const std::string& fuzz_dir() {
    if (scratch.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvfuzz.XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
        if (!mkdtemp(pattern.data())) std::abort();
        scratch = pattern;
        std::atexit(remove_scratch);
        // What the door shows locally would flood the fuzzer's own output,
        // and what it writes to its current directory ("$door.err") belongs
        // in the scratch directory.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        if (chdir(scratch.c_str()) != 0) std::abort();
    }
    return scratch;
}

std::string fuzz_path(const char* name) {
    return fuzz_dir() + "/" + name;
}

void fuzz_write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    // An empty input skips fwrite and leaves an empty file.
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

std::string fuzz_read(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as empty.
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

void fuzz_fresh_door() {
    static std::string config, system_dir;
    // argv points into the static strings, so they outlive the call; the pointers are taken again
    // each time because assigning may move a buffer.
    static char* argv[4];
    config = fuzz_path("CORVSTR.CNF");
    system_dir = fuzz_dir();
    argv[0] = const_cast<char*>("corvstr");
    argv[1] = config.data();
    argv[2] = system_dir.data();
    argv[3] = nullptr;
    clock_use_fake(LocalTime{2026, 12, 22, 10, 0, 0, 0});
    screen_reset();
    init_door_state(3, argv);
    door.local_connect = false;
    door.call_mode = 'S';
    door.dat.keyboard_timeout_minutes = 1;
    door.dat.users_file = fuzz_path("USERS");
    set_sys_word(door.pcb_sys, pcbsys::user_record_number, 1);
    // Minute 600 is 10:00, the fake clock's time, so the call starts with no minutes used.
    set_sys_word(door.pcb_sys, pcbsys::logon_minute, 600);
    set_minutes_allowed(door.pcb_sys, 60);
    line_counter = 0;
    type_ahead.clear();
    cmdline.clear();
    par.clear();
}

static jmp_buf back;
static int trapped_code = 0;

static void trap(int code) {
    // The code travels in a static because longjmp cannot deliver 0: setjmp would return 1
    // instead.
    trapped_code = code;
    longjmp(back, 1);
}

int fuzz_guarded(void (*fn)()) {
    process_set_exit_trap(trap);
    if (setjmp(back) != 0) return trapped_code;
    fn();
    return -1;
}

void fuzz_failed(const char* what, const char* file, int line) {
    // Standard error still shows, since only descriptor 1 was redirected.
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}
