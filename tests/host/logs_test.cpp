// tests/host/logs_test.cpp - caller-log lines, the printer copy without
// escapes, the debug log, and the fatal-error path with its record, pause and
// exit code 99 (run in a child).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "callerio/console.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "support/utilities.h"
#include "sysop/sysop_keys.h"
#include "tests/support/bbs_fixture.h"

namespace {

// The expected record header below spells out this moment, as 12-22-26 10:30, so the two constants
// must change together.
const LocalTime test_time{2026, 12, 22, 10, 30, 0, 0};
const char* const header = "12-22-26 10:30 Vexlin 3.0 of 06-02-89";

// Shared set-up for these tests: a fixed clock, a door set up from a scratch BBS, and a plain file
// in the printer's place. The door, the screen, the key queue and the log switches are globals, so
// each test starts by putting them into a known state.
struct Logs : ::testing::Test {
    BbsFixture bbs;
    std::string printer;
    void SetUp() override {
        clock_use_fake(test_time);
        bbs.write();
        init_door_for(bbs);
        door.program_name = "Vexlin";
        door.caller_log_file = bbs.caller_log;
        // The number chooses which VEXLPT variable applies: "1" goes with VEXLPT1 below.
        // MissingPrinterDeviceIsNotCreated switches to "9" to get away from this file.
        door.dat.printer_number = "1";
        printer = bbs.dir.file("printer.out");
        setenv("VEXLPT1", printer.c_str(), 1);
        log_secret_mode = false;
        screen_reset();
        console_clear_keys();
    }
    void TearDown() override {
        unsetenv("VEXLPT1");
        // Cleared here as well as in SetUp, because an assertion that ends a test early would
        // otherwise leave starring on for whatever runs next in this process.
        log_secret_mode = false;
        clock_use_system();
    }
    void printer_flag(bool on) { set_flag(door.pcb_sys, pcbsys::printer_flag, on); }
};

TEST_F(Logs, EntryLineIsCutAtSixtyTwoButTheScreenShowsAll) {
    std::string text;
    for (int i = 0; i < 70; ++i) text += char('A' + i % 26);
    make_log_entry(text, true);
    // A caller-log line is 62 characters and CR LF, 64 bytes in all. An entry spends 6 of them on
    // its indent, so 56 of the 70 letters fit.
    EXPECT_EQ(read_file(bbs.caller_log), "      " + text.substr(0, 56) + "\r\n");
    EXPECT_NE(screen_dump().find(text), std::string::npos) << screen_dump();

    make_log_entry("short", false);
    // The second line starts at byte 64. It is padded to full width: 6 for the indent, 5 for the
    // word and 51 blanks make 62.
    EXPECT_EQ(read_file(bbs.caller_log).substr(64), "      short" + std::string(51, ' ') + "\r\n");
    EXPECT_EQ(screen_dump().find("short"), std::string::npos);
}

// The two destinations are switched independently, so all four combinations are run.
TEST_F(Logs, LogLineGoesToPrinterAndCallerLogBySettings) {
    struct Case {
        bool printer_on;
        bool caller_log;
        const char* printed;
        const char* logged;
    } cases[] = {
        {true, true, "    ONE\r\n", "ONE"},
        {false, true, "", "ONE"},
        {true, false, "    ONE\r\n", nullptr},
        {false, false, "", nullptr},
    };
    for (const auto& c : cases) {
        std::remove(printer.c_str());
        std::remove(bbs.caller_log.c_str());
        // The printer file is put back empty so that a case that prints nothing still has a file
        // to read. The caller log stays deleted, since its mere existence is what the last check
        // looks at.
        write_file(printer, "");
        printer_flag(c.printer_on);
        door.caller_log_file = c.caller_log ? bbs.caller_log : "";
        write_log_line("ONE");
        SCOPED_TRACE(std::to_string(c.printer_on) + std::to_string(c.caller_log));
        EXPECT_EQ(read_file(printer), c.printed);
        if (c.logged) {
            // No indent here, unlike make_log_entry: 3 letters and 59 blanks fill the 62 columns.
            EXPECT_EQ(read_file(bbs.caller_log),
                      std::string(c.logged) + std::string(59, ' ') + "\r\n");
        } else {
            EXPECT_FALSE(file_exists(bbs.caller_log));
        }
    }
}

TEST_F(Logs, LinesAppendInOrderAndAMissingLogIsCreated) {
    printer_flag(true);
    write_log_line("first");
    write_log_line(std::string(80, 'x'));
    std::string log = read_file(bbs.caller_log);
    // Two lines of 64 bytes. This has to be an ASSERT, because substr(64) throws on a log shorter
    // than that.
    ASSERT_EQ(log.size(), 128u);
    EXPECT_EQ(log.substr(0, 5), "first");
    EXPECT_EQ(log.substr(64), std::string(62, 'x') + "\r\n");
    // The printer copy has its own shape: a four-blank indent, no padding and no cut, so all 80
    // characters arrive where the log kept 62.
    EXPECT_EQ(read_file(printer), "    first\r\n    " + std::string(80, 'x') + "\r\n");
}

TEST_F(Logs, PrinterGetsNoEscapeSequences) {
    struct Case {
        // Some of these literals are split after the escape byte because a C++ hex escape takes in
        // every hex digit that follows, and "\x1b7" would be read as one number.
        const char* text;
        // A sequence that the text ends in the middle of is dropped too, while bytes from 0x80 up
        // and the line ending pass through unchanged.
        const char* printed;
    } cases[] = {
        {"\x1b[1;32m\x1b[0mHello", "Hello"},
        {"A\x1b[2JB", "AB"},
        {"\x1b"
         "7saved\x1b"
         "8",
         "saved"},
        {"x\x1b[", "x"},
        {"x\x1b", "x"},
        {"\x1b[12;40Hat\r\n", "at\r\n"},
        {"plain \x80\xb0 bytes", "plain \x80\xb0 bytes"},
    };
    for (const auto& c : cases) {
        write_file(printer, "");
        print_line(c.text);
        EXPECT_EQ(read_file(printer), c.printed);
    }
}

TEST_F(Logs, PrinterThatCannotBeOpenedIsSkipped) {
    // The parent directory does not exist, so the open fails even if it asks for the file to be
    // created.
    setenv("VEXLPT1", bbs.dir.file("no/such/dir/lp").c_str(), 1);
    print_line("lost");
    printer_flag(true);
    write_log_line("kept");
    EXPECT_EQ(read_file(bbs.caller_log).substr(0, 4), "kept");
}

// Without a printer attached, the printer copy is dropped silently: no plain
// file takes the device's place, and the sysop's screen gets no DOS error for
// every line.
TEST_F(Logs, MissingPrinterDeviceIsNotCreated) {
    // A VEXLPT9 inherited from the environment could point the printer at a file, and the test
    // would no longer be about the bare device name.
    unsetenv("VEXLPT9");
    door.dat.printer_number = "9";
    std::string device = host_path("LPT9");
    if (file_exists(device)) GTEST_SKIP() << device << " is attached here";
    printer_flag(true);
    write_log_line("kept");
    // The result is kept before the clean-up. A file left behind by a failing run would make the
    // next run take it for an attached printer and skip.
    bool created = file_exists(device);
    if (created) std::remove(device.c_str());
    EXPECT_FALSE(created) << device;
    EXPECT_EQ(screen_dump().find("DOS error"), std::string::npos) << screen_dump();
    EXPECT_EQ(read_file(bbs.caller_log).substr(0, 4), "kept");
}

TEST_F(Logs, DebugLogHoldsWhatWasShown) {
    door.debug_log_file = bbs.dir.file("DEBUG.OUT");
    open_debug_log();
    ASSERT_TRUE(door.debug_log_open);
    debug_log_write("\x1b[1;33mCard number: ");
    debug_log_write("\r\nDone\r\n");
    close_debug_log();
    EXPECT_FALSE(door.debug_log_open);
    // A write after the close must vanish without reopening the file; the comparison below covers
    // the whole content. Escape sequences stay in this log, unlike in the printer copy.
    debug_log_write("after close");
    EXPECT_EQ(read_file(bbs.dir.file("DEBUG.OUT")), "\x1b[1;33mCard number: \r\nDone\r\n");

    // The directory is missing, so the open fails, and the flag staying false is how that shows.
    door.debug_log_file = bbs.dir.file("missing/DEBUG.OUT");
    open_debug_log();
    EXPECT_FALSE(door.debug_log_open);
}

// What the caller types into a secret answer reaches the printer as stars.
TEST_F(Logs, SecretAnswerReachesThePrinterStarred) {
    printer_echo = true;
    log_secret_mode = true;
    // The colour sequence leaves nothing behind, not even stars. The five characters of "12/29"
    // become five stars, the blank stays a blank, and "ok" becomes two stars.
    disp("\x1b[32m12/29 ok");
    log_secret_mode = false;
    // The fixture does not reset printer_echo, so it has to be switched off here.
    printer_echo = false;
    EXPECT_EQ(read_file(printer), "***** **");
}

TEST_F(Logs, PauseEndsAtALocalKeyOrAfterFifteenSeconds) {
    int32_t start = msecs_now();
    console_push_key('\r');
    fatal_pause();
    // Exact equality works because the clock is fake: a waiting key means no time passes at all.
    EXPECT_EQ(msecs_now(), start);
    EXPECT_TRUE(key_waiting()) << "the key is not taken";
    // The first pause left its key in the queue, and with it there the second pause would end at
    // once too.
    console_clear_keys();
    fatal_pause();
    // Still measured from the first start, which is right because the first pause took no time.
    EXPECT_GE(msecs_now() - start, 15000);
}

// The whole fatal-error path in a child: the record, the lines on standard
// output, the caller log, and exit code 99.
struct FatalCase {
    const char* what;
    bool local_connect;
    bool caller_log;
    bool line_opened = true;  // false: a remote start that fails before open_port
    bool sys_read = true;     // false: before PCBOARD.SYS said where the caller is
};

TEST_F(Logs, FatalErrorRecordsShowsAndEndsWithNinetyNine) {
    const FatalCase cases[] = {
        {"local", true, true},
        {"remote", false, true},
        {"before PCBOARD.DAT", true, false},
        // The caller still hears of it, and no carrier loss is made up.
        {"remote, before the line opened", false, true, false},
        // VEXCOM1 names the caller's line before anything was read.
        {"before PCBOARD.SYS, the line set", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(bbs.caller_log.c_str());
        // Each case writes the same text, so a record left by the case before could pass for this
        // one's.
        std::remove((bbs.work_dir + "/$door.err").c_str());
        CallerLine line;
        ChildResult r = run_child(
            [&] {
                // These settings change in the child process, so they do not carry over into the
                // next case.
                door.local_connect = c.local_connect;
                door.pcb_sys_read = c.sys_read;
                if (c.line_opened) open_port();
                if (!c.caller_log) door.caller_log_file = "";
                fatal_error("Something broke");
            },
            bbs.work_dir);
        std::string caller_saw = line.received();
        EXPECT_EQ(r.exit_code, 99);
        EXPECT_EQ(read_file(bbs.work_dir + "/$door.err"),
                  std::string(header) + "\r\n Something broke\r\n");
        const std::string& out = r.stdout_text;
        size_t head = out.find(std::string(header) + "\r\n");
        // The search starts at the header, so the message counts only if it follows it. If the
        // header is missing, head is npos and this search gives npos as well, and the checks below
        // report it.
        size_t shown = out.find("Something broke", head);
        size_t pause = out.find("(15 second delay) Press (Enter): \a\a");
        EXPECT_NE(head, std::string::npos) << out;
        EXPECT_NE(shown, std::string::npos) << out;
        EXPECT_NE(pause, std::string::npos) << out;
        EXPECT_LT(head, shown);
        EXPECT_LT(shown, pause);
        bool returning = out.find("Fatal Error!  Returning to system...") != std::string::npos;
        // Until PCBOARD.SYS has been read, local_connect is not believed. The last case has
        // local_connect true and sys_read false, which makes it remote; the first has both true
        // and is local.
        bool remote = !c.local_connect || !c.sys_read;
        // Compared both ways: the local case must not show the line about returning to the system.
        EXPECT_EQ(returning, remote) << out;
        if (remote) {
            EXPECT_NE(caller_saw.find("Something broke"), std::string::npos) << caller_saw;
            EXPECT_NE(caller_saw.find("Fatal Error!  Returning to system..."), std::string::npos)
                << caller_saw;
        }
        if (c.caller_log) {
            // 6 blanks, 15 characters and 41 blanks make 62. Comparing the whole file also rules
            // out a further line, such as one about a lost carrier.
            EXPECT_EQ(read_file(bbs.caller_log),
                      "      Something broke" + std::string(41, ' ') + "\r\n");
        } else {
            EXPECT_FALSE(file_exists(bbs.caller_log));
        }
    }
}

// A fault inside the line's service routine: the BIOS-style service's local
// echo flushes the local copy there, and that write raises SIGXFSZ, which
// this handler (once) turns into a crash.
void crash_in_the_write(int) {
    // Ignored from here on, so later writes beyond the size limit fail with an error and do not
    // enter this handler again while the fatal path is running.
    signal(SIGXFSZ, SIG_IGN);
    raise(SIGSEGV);
}

// The fatal path on a line that takes nothing, or with the service routine's
// guard left set by a fault inside it, still ends with 99 and its record
// (on the fake clock at once: every bounded wait passes in no real time).
TEST_F(Logs, FatalPathNeverWaitsForEverOnTheLine) {
    struct Case {
        const char* what;
        bool bios;
        // Runs in the child once the port is open, and is expected not to return: it either calls
        // fatal_error or crashes.
        std::function<void(int caller, int door_end)> before;
        // Searched for within the record, since the address after PC= in a real crash cannot be
        // known beforehand.
        std::string message;
    };
    const Case cases[] = {
        {"caller's XOFF held", false,
         [](int caller, int) {
             ASSERT_EQ(write(caller, "\x13", 1), 1);
             // Lets the door take in the XOFF before it sends; the 2,550 bytes that follow then
             // meet a line that is already held.
             service_port();
             for (int i = 0; i < 10; ++i) send_text(std::string(255, 'x'));
             fatal_error("Held by XOFF");
         },
         " Held by XOFF\r\n"},
        {"caller stopped reading", true,
         [](int, int door_end) {
             // Without O_NONBLOCK the loop that fills the line would itself block once the line is
             // full, and fatal_error would not be reached.
             fcntl(door_end, F_SETFL, fcntl(door_end, F_GETFL) | O_NONBLOCK);
             std::string block(4096, 'f');
             while (write(door_end, block.data(), block.size()) > 0) {
             }
             fatal_error("Not read");
         },
         " Not read\r\n"},
        {"fault inside the service routine", true,
         [](int caller, int) {
             // Held for descriptor 1, so that the echo below makes it go.
             dos_out(std::string(local_copy_capacity - 192, 'l'));
             // Must be in place before the limit is lowered, as the default action of SIGXFSZ ends
             // the process.
             signal(SIGXFSZ, crash_in_the_write);
             rlimit small{4096, 4096};
             setrlimit(RLIMIT_FSIZE, &small);
             // The local copy has 192 bytes of room left, so echoing 500 overfills it and forces
             // the flush while service_port is still running.
             std::string typed(500, 'k');
             ASSERT_EQ(write(caller, typed.data(), typed.size()), ssize_t(typed.size()));
             service_port();
         },
         " Runtime error: 216 PC="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(bbs.caller_log.c_str());
        std::remove((bbs.work_dir + "/$door.err").c_str());
        CallerLine line;
        ChildResult r = run_child(
            [&] {
                // The crash case depends on these hooks: they turn the SIGSEGV into a fatal error
                // with a record and exit code 99.
                install_exit_hooks();
                door.local_connect = false;
                door.use_bios_serial = c.bios;
                door.mirror_locally = !c.bios;
                open_port();
                c.before(line.caller_fd, line.door_fd);
            },
            bbs.work_dir, 20000);
        EXPECT_EQ(r.exit_code, 99);
        std::string err = read_file(bbs.work_dir + "/$door.err");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // A line that is merely stuck must not be logged as a caller who hung up.
        EXPECT_EQ(read_file(bbs.caller_log).find("Carrier Lost"), std::string::npos);
    }
}

TEST_F(Logs, ErrorExitAddsBellsAndTheErrorWord) {
    ChildResult r = run_child([&] { error_exit("Can't do it"); }, bbs.work_dir);
    EXPECT_EQ(r.exit_code, 99);
    // Two bells and a line ending are exactly four bytes, so they must come before anything else
    // on standard output.
    EXPECT_EQ(r.stdout_text.substr(0, 4), "\a\a\r\n");
    EXPECT_NE(read_file(bbs.work_dir + "/$door.err").find("\r\n Error: Can't do it\r\n"),
              std::string::npos);
}

// Run-time errors and crashes become fatal errors through the reporter that
// install_exit_hooks sets.
TEST_F(Logs, RuntimeFaultsBecomeFatalErrors) {
    struct Case {
        const char* what;
        std::function<void()> fault;
        // The address is shown as two 16-bit halves in hex: 0x0001ABCD gives 0001:ABCD.
        // runtime_error has no address to give and shows zeros.
        std::string message;
    } cases[] = {
        {"with address", [] { report_runtime_fault(216, 0x0001ABCDu, true); },
         " Runtime error: 216 PC=0001:ABCD\r\n"},
        {"runtime_error", [] { runtime_error(203); }, " Runtime error: 203 PC=0000:0000\r\n"},
        {"crash", [] { raise(SIGSEGV); }, " Runtime error: 216 PC="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove((bbs.work_dir + "/$door.err").c_str());
        ChildResult r = run_child(
            [&] {
                install_exit_hooks();
                c.fault();
            },
            bbs.work_dir);
        EXPECT_EQ(r.exit_code, 99);
        std::string err = read_file(bbs.work_dir + "/$door.err");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

void crash_on_exit() {
    raise(SIGSEGV);
}

TEST_F(Logs, CrashOnTheWayOutDoesNotStartTheFatalErrorAgain) {
    ChildResult r = run_child(
        [&] {
            install_exit_hooks();
            // fatal_error runs this handler while the process is ending, so the crash comes after
            // the first record has been started and with the crash hooks installed.
            process_on_exit(crash_on_exit);
            fatal_error("first");
        },
        bbs.work_dir);
    EXPECT_EQ(r.exit_code, 99);
    // An exact match, because a second pass through the fatal path would show up as another record
    // or as a run-time error 216 in place of the first message.
    EXPECT_EQ(read_file(bbs.work_dir + "/$door.err"), std::string(header) + "\r\n first\r\n");
}

}  // namespace
