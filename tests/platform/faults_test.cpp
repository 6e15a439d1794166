// Tests of run-time errors and crash reports: the codes, the fault address
// relative to the program, the reporter, and the ignored break signals.
#include "platform/faults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/process.h"

// Checks the exit code and the error text with which run-time errors, crashes and break signals
// end a process. Each EXPECT_EXIT body runs in a child process, so the reporters and signal
// handlers it installs do not reach other tests. The reporters print what they were given and
// leave through _exit, or crash on purpose to test the last resort. This symbol comes from the
// linker and marks where the program begins; its address is what counts, not its value.
extern "C" char __executable_start;

// An exit status holds eight bits, hence the remainder; 200 and 216 fit and come through
// unchanged.
static void exit_with_code_reporter(int code, uint32_t, bool has_address) {
    std::fprintf(stderr, "reported %d %s\n", code, has_address ? "with address" : "plain");
    _exit(code % 256);
}

// The crash lands inside this function; the reporter checks the address.
static volatile uintptr_t bad_address = 16;
// Being volatile, it must be read at each depth, so the compiler cannot take the recursion for
// endless.
static volatile int deepest = -1;  // never reached

// Kept out of line so that the faulting instruction lies within this function's own code, where
// the reporter looks for it.
__attribute__((noinline)) static void crash_by_bad_write() {
    *reinterpret_cast<volatile int*>(bad_address) = 1;
}

static void address_checking_reporter(int code, uint32_t fault_address, bool has_address) {
    uint32_t start = uint32_t(reinterpret_cast<uintptr_t>(&crash_by_bad_write) -
                              reinterpret_cast<uintptr_t>(&__executable_start));
    // Accepts the 4096 bytes from the function's start, as the exact offset of the write depends
    // on the build. Both outcomes exit with 3, so the printed word is what tells them apart.
    bool inside = has_address && fault_address >= start && fault_address < start + 4096;
    std::fprintf(stderr, "code %d %s\n", code, inside ? "inside" : "elsewhere");
    _exit(3);
}

__attribute__((noinline)) static int recurse(int depth) {
    // Makes each frame take at least 1 KB, so the stack runs out soon. Adding pad[0] after the
    // inner call keeps that call from becoming a loop.
    volatile char pad[1024];
    pad[0] = char(depth);
    if (depth == deepest) return 0;
    return recurse(depth + 1) + pad[0];
}

TEST(FaultsDeathTest, DefaultReportIsRuntimeErrorAndExit99) {
    EXPECT_EXIT(runtime_error(203), ::testing::ExitedWithCode(99), "^Runtime error: 203\n$");
}

TEST(FaultsDeathTest, InstalledReporterGetsTheCode) {
    EXPECT_EXIT(
        {
            set_runtime_error_reporter(exit_with_code_reporter);
            runtime_error(200);
        },
        ::testing::ExitedWithCode(200), "reported 200 plain");
}

TEST(FaultsDeathTest, CrashesAreRuntimeErrorsWithTheirAddress) {
    struct Case {
        int sig;
        const char* want;
    };
    // SIGFPE maps to 200 and the other three to 216. The first pattern also checks the form of the
    // address.
    const Case cases[] = {
        {SIGSEGV, "Runtime error: 216 PC=[0-9A-F]{4}:[0-9A-F]{4}\n"},
        {SIGBUS, "Runtime error: 216 PC="},
        {SIGILL, "Runtime error: 216 PC="},
        {SIGFPE, "Runtime error: 200 PC="},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                install_crash_handler();
                raise(c.sig);
            },
            ::testing::ExitedWithCode(99), c.want)
            << c.sig;
    }
}

TEST(FaultsDeathTest, BadWriteIsReportedAtTheFaultingCode) {
    EXPECT_EXIT(
        {
            set_runtime_error_reporter(address_checking_reporter);
            install_crash_handler();
            crash_by_bad_write();
        },
        ::testing::ExitedWithCode(3), "code 216 inside");
}

// With the stack used up, the handler can only run on a stack of its own.
TEST(FaultsDeathTest, StackOverflowIsCaught) {
    EXPECT_EXIT(
        {
            set_runtime_error_reporter(exit_with_code_reporter);
            install_crash_handler();
            recurse(0);
        },
        ::testing::ExitedWithCode(216), "reported 216 with address");
}

static void crashing_reporter(int, uint32_t, bool) {
    crash_by_bad_write();
}

static void crashing_hook() {
    crash_by_bad_write();
}

// The hook crashes during process_exit, so the status must become 99 instead of the 5 asked for.
static void reporter_that_exits_through_a_crashing_hook(int, uint32_t, bool) {
    process_on_exit(crashing_hook);
    process_exit(5);
}

// The BBS must see 99, not a death by signal, whatever crashes on the way out.
TEST(FaultsDeathTest, CrashWhileReportingACrashStillEndsWith99) {
    struct Case {
        const char* what;
        RuntimeErrorReporter reporter;
    };
    const Case cases[] = {
        {"the reporter crashes", crashing_reporter},
        {"an exit hook crashes", reporter_that_exits_through_a_crashing_hook},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                set_runtime_error_reporter(c.reporter);
                install_crash_handler();
                crash_by_bad_write();
            },
            ::testing::ExitedWithCode(99), "")
            << c.what;
    }
}

// Code 7 is reached only if all three signals are ignored; by default SIGINT and SIGQUIT would end
// the child and SIGTSTP would stop it.
TEST(FaultsDeathTest, BreakSignalsAreIgnored) {
    EXPECT_EXIT(
        {
            ignore_break_signals();
            raise(SIGINT);
            raise(SIGQUIT);
            raise(SIGTSTP);
            _exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}
