// platform/faults.cpp - run-time errors and crashes: a DOS-style error number
// (and, for a crash, the fault address) handed to the installed reporter.
#include "platform/faults.h"

#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include "platform/process.h"

extern "C" char __executable_start;

static RuntimeErrorReporter reporter = nullptr;

// "Runtime error: N" or "Runtime error: N PC=SSSS:OOOO" on stderr, exit 99.
static void default_reporter(int code, uint32_t fault_address, bool has_address) {
    if (has_address) {
        std::fprintf(stderr, "Runtime error: %d PC=%04X:%04X\n", code,
                     unsigned(fault_address >> 16), unsigned(fault_address & 0xFFFF));
    } else {
        std::fprintf(stderr, "Runtime error: %d\n", code);
    }
    process_exit(99);
}

static void report(int code, uint32_t fault_address, bool has_address) {
    if (reporter) reporter(code, fault_address, has_address);
    // A reporter that comes back still ends the door.
    default_reporter(code, fault_address, has_address);
    _exit(99);
}

void set_runtime_error_reporter(RuntimeErrorReporter r) {
    reporter = r;
}

[[noreturn]] void runtime_error(int code) {
    report(code, 0, false);
    _exit(99);
}

static uintptr_t fault_pc(siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    (void)uc;
#if defined(__x86_64__)
    if (uc) return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    if (uc) return uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    if (uc) return uintptr_t(uc->uc_mcontext.pc);
#endif
    return uintptr_t(info ? info->si_addr : nullptr);
}

// A crash while the first one is being reported (in the reporter or an exit
// hook) still ends the door with 99: the hooks left run once more, and a
// crash among them ends it at once.
static volatile sig_atomic_t crashes = 0;

static void on_crash(int sig, siginfo_t* info, void* context) {
    crashes = crashes + 1;
    if (crashes > 2) _exit(99);
    if (crashes == 2) process_exit(99);
    int code = sig == SIGFPE ? 200 : 216;
    uintptr_t pc = fault_pc(info, context);
    uintptr_t base = uintptr_t(&__executable_start);
    report(code, uint32_t(pc - base), true);
}

void install_crash_handler() {
    // Its own stack, so that a stack overflow is reported too; room enough
    // for the door's reporter (log lines, the message, the pause).
    static char alt_stack[512 * 1024];
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_crash;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}

void ignore_break_signals() {
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP}) signal(sig, SIG_IGN);
}

bool keep_memory_private() {
    // The soft limit only: outside programs inherit it, and the sysop's
    // shell may raise it again for itself.
    struct rlimit limit;
    bool limited = getrlimit(RLIMIT_CORE, &limit) == 0;
    limit.rlim_cur = 0;
    limited = limited && setrlimit(RLIMIT_CORE, &limit) == 0;
    bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}
