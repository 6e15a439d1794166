// platform/process.cpp - the one way the door ends: the exit hooks (terminal,
// tty, line) in reverse order of registration, then the exit code; writing
// all of a buffer.
#include "platform/process.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

static constexpr int max_hooks = 16;
static void (*hooks[max_hooks])() = {};
static int hook_count = 0;
static bool exiting = false;
static void (*exit_trap)(int) = nullptr;

void process_set_exit_trap(void (*trap)(int code)) {
    exit_trap = trap;
}

void process_on_exit(void (*hook)()) {
    if (!hook) return;
    for (int i = 0; i < hook_count; ++i) {
        if (hooks[i] == hook) return;
    }
    if (hook_count < max_hooks) hooks[hook_count++] = hook;
}

// A hook is taken off before it runs, so one that ends the door itself (or
// faults) does not run again; a second exit from inside a hook runs the
// remaining hooks and ends at once.
[[noreturn]] void process_exit(int code) {
    bool nested = exiting;
    exiting = true;
    while (hook_count > 0) {
        void (*hook)() = hooks[--hook_count];
        hook();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (exit_trap) {
        exiting = false;
        exit_trap(code);
    }
    if (nested) _exit(code);
    std::exit(code);
}

bool write_all(int fd, const char* bytes, size_t count) {
    for (size_t done = 0; done < count;) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}
