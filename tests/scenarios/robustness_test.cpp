// tests/scenarios/robustness_test.cpp - the whole door ended from outside:
// the caller hangs up at every prompt the store has, on a socket, on
// standard I/O through a cooked pty, and with a PCBOARD.SYS as Synchronet
// writes it; SIGTERM and SIGHUP in local and remote mode; a standard output
// whose reader went away, or stopped reading (and a sysop's terminal that
// stopped taking output); start-up faults told to the caller (a read-only
// USERS file among them; the files' other troubles are in
// file_robustness_test.cpp). Every run ends with exit 0 (99 for the faults)
// well within the 5 seconds after which a BBS follows its SIGHUP with
// SIGTERM, with the host files written as a lost carrier writes them and the
// BBS's descriptors as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/door_process.h"
#include "tests/support/file_trouble.h"
#include "tests/support/fixtures.h"
#include "tests/support/store_calls.h"
#include "tests/support/tmux_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// After the caller has gone (or the signal came): the carrier watch's
// second look two seconds later, then the logoff work and the write-back.
constexpr int exit_deadline_ms = 4500;

const std::string synchronet_tail("\x01\x00\x02\x00SBBS-EXTRA\x00\x03", 16);

enum class Way { socket, stdio, synchronet, stalled_stdout };
enum class Prompt {
    ansi_question,
    title,
    help,
    department_menu,
    department_screen,
    product_menu,
    more_page,
    half_typed_line,
    xoff_long_display,
};

const char* way_name(Way w) {
    switch (w) {
        case Way::socket:
            return "socket";
        case Way::stdio:
            return "stdio";
        case Way::synchronet:
            return "synchronet";
        case Way::stalled_stdout:
            return "stalled_stdout";
    }
    return "?";
}

const char* prompt_name(Prompt p) {
    switch (p) {
        case Prompt::ansi_question:
            return "ansi_question";
        case Prompt::title:
            return "title";
        case Prompt::help:
            return "help";
        case Prompt::department_menu:
            return "department_menu";
        case Prompt::department_screen:
            return "department_screen";
        case Prompt::product_menu:
            return "product_menu";
        case Prompt::more_page:
            return "more_page";
        case Prompt::half_typed_line:
            return "half_typed_line";
        case Prompt::xoff_long_display:
            return "xoff_long_display";
    }
    return "?";
}

// A two-department store whose caller logged on just now; department 1 has
// descriptions longer than a page and a long price list.
struct StoreBbs {
    BbsFixture bbs;
    std::string sys_before;
    StoreBbs(bool ansi, bool synchronet, const std::string& first_line) {
        bbs.config.first_line = first_line;
        bbs.config.departments = {{"Books", bbs.dir.path + "/DEPT1"},
                                  {"Music", bbs.dir.path + "/DEPT2"}};
        bbs.users[0].option_bits = 0xFF;
        bbs.sys.graphics_mode = ansi ? 'Y' : 'N';
        if (synchronet) {
            bbs.sys.connect_speed = "Telne";
            bbs.sys.port_speed = "38400";
        }
        log_caller_on_now(bbs.sys, 120);
        bbs.write();
        write_store_screens(bbs, 2);
        std::string descriptions, prices;
        for (int i = 1; i <= 60; ++i)
            descriptions += "DESCRIPTION LINE " + std::to_string(i) + "\r\n";
        for (int i = 1; i <= 4000; ++i)
            prices += "PRICE LINE " + std::to_string(i) + std::string(60, '.') + "\r\n";
        write_file(bbs.department_dir(1) + "/describ.lst", descriptions);
        write_file(bbs.department_dir(1) + "/prices.lst", prices);
        if (synchronet) write_file(bbs.pcboard_sys, read_file(bbs.pcboard_sys) + synchronet_tail);
        sys_before = read_file(bbs.pcboard_sys);
    }

    int log_lines_with(const std::string& text) const {
        std::string log = read_file(bbs.caller_log);
        int n = 0;
        for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at) ++n;
        return n;
    }
    int carrier_lost_lines() const { return log_lines_with("Carrier Lost ..."); }
    // The user record as the logoff writes it: the logon time as last on.
    void expect_user_record_written() const {
        EXPECT_EQ(user_field(bbs, 93, 5), sys_before.substr(56, 5));
    }
};

// ---- a local screen that takes nothing: descriptor 1 --------------------------

const std::string copy_spell_line = "Standard output took no local copy: dropped meanwhile";
const std::string terminal_spell_line = "Local screen took no output: redrawn when it does";

// Walks the store to the prompt, the caller's keys going out as typed.
void go_to(DoorProcess& d, Prompt p) {
    if (p == Prompt::ansi_question) {
        ASSERT_TRUE(d.expect("Do you want ANSI graphics?"));
        return;
    }
    ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
    if (p == Prompt::title) return;
    d.type("\r");
    ASSERT_TRUE(d.expect("Do you need help?"));
    if (p == Prompt::help) return;
    d.type("\r");
    ASSERT_TRUE(d.expect("Enter the Department #"));
    if (p == Prompt::department_menu) return;
    d.type("1\r");
    ASSERT_TRUE(d.expect("DEPT SCREEN 1"));
    ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
    if (p == Prompt::department_screen) return;
    d.type("\r");
    ASSERT_TRUE(d.expect("Enter your Choice > "));
    if (p == Prompt::product_menu) return;
    switch (p) {
        case Prompt::more_page:
            d.type("1\r");
            ASSERT_TRUE(d.expect("More:"));
            break;
        case Prompt::half_typed_line:
            d.type("2");
            ASSERT_TRUE(d.expect("2"));
            break;
        case Prompt::xoff_long_display:
            d.type("2\r");
            ASSERT_TRUE(d.expect("PRICE LINE 1."));
            d.type("\x13");  // XOFF, and no XON ever; nothing more is read
            break;
        default:
            break;
    }
}

// With `locked`, another process holds the caller log and the USERS file
// when the caller hangs up: the logoff's lines and record are left out, and
// the end comes as soon.
struct HangUp : ::testing::TestWithParam<std::tuple<Way, Prompt, bool>> {};

TEST_P(HangUp, EndsAsALostCarrier) {
    auto [way, prompt, locked] = GetParam();
    bool xoff = prompt == Prompt::xoff_long_display;
    StoreBbs s(prompt != Prompt::ansi_question, way == Way::synchronet,
               way == Way::socket || way == Way::stalled_stdout || xoff ? "I" : "NONE");
    DoorProcess d;
    int slave = -1, flags_before = -1;
    TestPipe stalled(way == Way::stalled_stdout);  // full (for that way), never read
    if (way == Way::socket) {
        ASSERT_TRUE(d.start_on_socket(s.bbs));
    } else if (way == Way::stalled_stdout) {
        ASSERT_TRUE(d.start_on_socket(s.bbs, "fd:", stalled.write_end));
    } else {
        d.caller = open_cooked_pty(slave);
        flags_before = fcntl(slave, F_GETFL);
        d.start(s.bbs, slave, -1, "stdio");
    }
    go_to(d, prompt);
    if (HasFatalFailure()) return;
    if (xoff) {
        // The door holds its output, and the caller's end fills up unread.
        for (int i = 0; i < 50; ++i) d.pump(10);
    }
    std::string users_before = read_file(s.bbs.users_file);
    std::unique_ptr<LockHeld> log_held, users_held;
    if (locked) {
        log_held = std::make_unique<LockHeld>(s.bbs.caller_log);
        users_held = std::make_unique<LockHeld>(s.bbs.users_file);
        ASSERT_TRUE(log_held->held && users_held->held);
    }
    auto hung_up = Clock::now();
    d.hang_up();
    int code = d.wait_exit(exit_deadline_ms);
    long ms =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hung_up).count());
    RecordProperty("exit_ms", int(ms));
    std::printf("hang-up at %s on %s%s: exit %d after %ld ms, peak %ld KiB\n", prompt_name(prompt),
                way_name(way), locked ? ", locks held" : "", code, ms, d.peak_rss_kib);
    EXPECT_EQ(code, 0);
    expect_logged_off_drop_file(s.bbs, s.sys_before);
    if (locked) {
        // Nothing of the logoff reached the files held locked (a stalled
        // copy's line may have been written before the lock was taken).
        EXPECT_EQ(read_file(s.bbs.users_file), users_before);
        EXPECT_EQ(s.carrier_lost_lines(), 0);
        EXPECT_LE(s.log_lines_with(copy_spell_line), way == Way::stalled_stdout ? 1 : 0);
    } else {
        s.expect_user_record_written();
        EXPECT_EQ(s.carrier_lost_lines(), 1) << read_file(s.bbs.caller_log);
        EXPECT_EQ(s.log_lines_with(copy_spell_line), way == Way::stalled_stdout ? 1 : 0);
    }
    if (slave >= 0) {
        // The BBS reads its descriptor next: blocking, as it gave it.
        EXPECT_EQ(fcntl(slave, F_GETFL), flags_before);
        close(slave);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryPrompt, HangUp,
    ::testing::Combine(
        ::testing::Values(Way::socket, Way::stdio, Way::synchronet, Way::stalled_stdout),
        ::testing::Values(Prompt::ansi_question, Prompt::title, Prompt::help,
                          Prompt::department_menu, Prompt::department_screen, Prompt::product_menu,
                          Prompt::more_page, Prompt::half_typed_line, Prompt::xoff_long_display),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(way_name(std::get<0>(info.param))) + "_" +
               prompt_name(std::get<1>(info.param)) + (std::get<2>(info.param) ? "_locked" : "");
    });

// SIGTERM from a BBS that shuts down, SIGHUP from a terminal or connection
// gone: in a remote call a lost carrier; in local mode the end of the
// sysop's session, with the user record written.
struct Signalled : ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(Signalled, EndsTheCallCleanly) {
    auto [local, sig] = GetParam();
    StoreBbs s(true, false, "NONE");
    if (local) {
        Caller c = start_door(s.bbs);
        ASSERT_TRUE(c.expect("Press (Enter) to continue:"));
        c.type("\r");
        ASSERT_TRUE(c.expect("Do you need help?"));
        c.send_signal(sig);
        EXPECT_EQ(c.wait_exit(exit_deadline_ms), 0);
        // Only the user record is written in local mode (with the single-key
        // option cleared by the store).
        EXPECT_EQ(uint8_t(user_field(s.bbs, 392, 1)[0]), 0xFB);
        EXPECT_EQ(read_file(s.bbs.pcboard_sys), s.sys_before);
        EXPECT_EQ(s.carrier_lost_lines(), 0);
        return;
    }
    DoorProcess d;
    ASSERT_TRUE(d.start_on_socket(s.bbs));
    go_to(d, Prompt::help);
    if (HasFatalFailure()) return;
    kill(d.pid, sig);
    EXPECT_EQ(d.wait_exit(exit_deadline_ms), 0);
    expect_logged_off_drop_file(s.bbs, s.sys_before);
    s.expect_user_record_written();
    EXPECT_EQ(s.carrier_lost_lines(), 1);
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, Signalled,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(SIGTERM, SIGHUP)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "local_" : "remote_") +
                                    (std::get<1>(info.param) == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

// The door's standard output on a pipe whose reader went away (a logger that
// died): the caller on the socket goes on and quits normally.
TEST(Robustness, BrokenStandardOutputIsNotAHangUp) {
    StoreBbs s(true, false, "I");
    DoorProcess d;
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    close(out[0]);
    ASSERT_TRUE(d.start_on_socket(s.bbs, "fd:", out[1]));
    close(out[1]);
    go_to(d, Prompt::product_menu);
    // 2 NS is non-stop: the whole list without page prompts.
    ASSERT_TRUE(play(d, {{"", "2 NS\r"},
                         {"PRICE LINE 4000", "\r"},
                         {"Enter your Choice > ", "Q\r"},
                         {"Enter the Department #", "Q\r"},
                         {"Closing the Door! ", ""}}));
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_FALSE(file_exists(s.bbs.caller_log)) << read_file(s.bbs.caller_log);
    EXPECT_EQ(read_file(s.bbs.pcboard_sys).substr(9, 20), s.sys_before.substr(9, 20));
}

// A remote start that fails before its line is open: the caller is told,
// and the caller log gets the error without a made-up carrier loss. The
// sysop's key ends the 15-second pause.
TEST(Robustness, StartUpFaultsReachTheCaller) {
    struct Case {
        const char* what;
        void (*spoil)(BbsFixture&);
        const char* message;
    };
    const Case cases[] = {
        {"USERS shorter than the record",
         [](BbsFixture& b) { write_file(b.users_file, read_file(b.users_file).substr(0, 300)); },
         "Error: Error reading USER record"},
        {"record 0",
         [](BbsFixture& b) {
             b.sys.user_record_number = 0;
             write_file(b.pcboard_sys, pcboard_sys_image(b.sys));
         },
         "Error: Error reading USER record"},
        {"no configuration file", [](BbsFixture& b) { std::remove(b.config_file.c_str()); },
         "Error: Can't open: "},
        // Named as what it is, not as a file that is missing.
        {"USERS read-only", nullptr, "Error: File is read-only: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBbs s(true, false, "NONE");
        std::unique_ptr<ReadOnlyFile> read_only;
        if (c.spoil) {
            c.spoil(s.bbs);
        } else {
            read_only = std::make_unique<ReadOnlyFile>(s.bbs.users_file);
            ASSERT_TRUE(read_only->done);
        }
        Caller door = start_remote_door(s.bbs);
        ASSERT_TRUE(door.expect_sent(c.message));
        ASSERT_TRUE(door.expect_sent("Fatal Error!  Returning to system..."));
        ASSERT_TRUE(door.expect("(15 second delay)"));
        door.type_local("\r");
        EXPECT_EQ(door.wait_exit(exit_deadline_ms), 99);
        std::string log = read_file(s.bbs.caller_log);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(log.find("Carrier Lost"), std::string::npos) << log;
    }
}

// ---- a local screen that takes nothing during the call ------------------------

// Department 1's price list, long enough that a caller who stops reading
// holds the door in the middle of it.
void write_long_price_list(const StoreBbs& s) {
    std::string prices;
    for (int i = 1; i <= 20000; ++i)
        prices += "PRICE LINE " + std::to_string(i) + std::string(60, '.') + "\r\n";
    write_file(s.bbs.department_dir(1) + "/prices.lst", prices);
}

enum class During { hang_up, sigterm, ctrl_k };

const char* during_name(During w) {
    static const char* const names[] = {"hang_up", "sigterm", "ctrl_k"};
    return names[int(w)];
}

// What a call ended from outside leaves: exit 0 in time, the host files as a
// lost carrier writes them.
void expect_ended_as_lost_carrier(const StoreBbs& s) {
    expect_logged_off_drop_file(s.bbs, s.sys_before);
    s.expect_user_record_written();
    EXPECT_EQ(s.carrier_lost_lines(), 1) << read_file(s.bbs.caller_log);
}

// Descriptor 1 full from the start and never read: the caller is served
// through a long display, and the door acts on a hang-up, SIGTERM or the
// caller's Ctrl-K in the middle of it.
struct StalledStdout : ::testing::TestWithParam<During> {};

TEST_P(StalledStdout, CallerServedDuringALongDisplay) {
    StoreBbs s(true, false, "I");
    write_long_price_list(s);
    TestPipe out(true);  // full, and never read
    DoorProcess d;
    ASSERT_TRUE(d.start_on_socket(s.bbs, "fd:", out.write_end));
    go_to(d, Prompt::product_menu);
    if (HasFatalFailure()) return;
    d.type("2 NS\r");
    // The caller reads no more: the door waits for the line mid-list.
    ASSERT_TRUE(d.expect("PRICE LINE 1."));
    switch (GetParam()) {
        case During::hang_up:
            d.hang_up();
            EXPECT_EQ(d.wait_exit(exit_deadline_ms), 0);
            expect_ended_as_lost_carrier(s);
            break;
        case During::sigterm:
            kill(d.pid, SIGTERM);
            EXPECT_EQ(d.wait_exit(exit_deadline_ms), 0);
            expect_ended_as_lost_carrier(s);
            break;
        case During::ctrl_k:
            d.type("\x0b");
            ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
            EXPECT_EQ(d.got.find("PRICE LINE 20000"), std::string::npos);
            ASSERT_TRUE(play(
                d,
                {{"", "\r"}, {"Enter your Choice > ", "Q\r"}, {"Enter the Department #", "Q\r"}}));
            EXPECT_EQ(d.wait_exit(), 0);
            EXPECT_EQ(s.carrier_lost_lines(), 0);
            break;
    }
    EXPECT_EQ(s.log_lines_with(copy_spell_line), 1) << read_file(s.bbs.caller_log);
}

INSTANTIATE_TEST_SUITE_P(HangUpSigtermCtrlK, StalledStdout,
                         ::testing::Values(During::hang_up, During::sigterm, During::ctrl_k),
                         [](const auto& info) { return std::string(during_name(info.param)); });

// The pieces of a stream between its line ends (CR or LF).
std::vector<std::string> pieces_of(const std::string& bytes) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') continue;
        if (i > start) pieces.push_back(bytes.substr(start, i - start));
        start = i + 1;
    }
    return pieces;
}

// A reader of descriptor 1 that stops mid-display and reads again later: what
// it gets is whole lines of what the caller got (the line it was cut off in
// finished first), the middle left out; the call never waits for it.
TEST(StalledStdoutReader, GetsWholeLinesWhenItReadsAgain) {
    StoreBbs s(true, false, "I");
    TestPipe out;
    DoorProcess d;
    ASSERT_TRUE(d.start_on_socket(s.bbs, "fd:", out.write_end));
    go_to(d, Prompt::product_menu);
    if (HasFatalFailure()) return;
    // The list is more than the pipe holds; nobody reads the pipe meanwhile.
    ASSERT_TRUE(play(d, {{"", "2 NS\r"},
                         {"PRICE LINE 4000", ""},
                         {"Press (Enter) to continue:", "\r"},
                         {"Enter your Choice > ", ""}}));
    std::string seen = out.drain();
    EXPECT_EQ(seen.find("PRICE LINE 4000"), std::string::npos) << "nothing was dropped";
    // The reader reads again; the door joins it again within a second or so,
    // the next time it has something to show.
    std::string again;
    auto end = Clock::now() + std::chrono::seconds(10);
    while (again.empty() && Clock::now() < end) {
        ASSERT_TRUE(play(
            d, {{"", "H\r"}, {"Press (Enter) to continue:", "\r"}, {"Enter your Choice > ", ""}}));
        pollfd copied{out.read_end, POLLIN, 0};
        poll(&copied, 1, 100);
        again = out.drain();
    }
    ASSERT_FALSE(again.empty()) << "the copy never came back";
    seen += again;
    // The caller's clear screens are homed as well (ESC [H), the local copy's not.
    std::string sent;
    for (size_t at = 0, home; at < d.got.size(); at = home + 3) {
        home = std::min(d.got.find("\x1b[H", at), d.got.size());
        sent.append(d.got, at, home - at);
    }
    std::vector<std::string> caller_pieces = pieces_of(sent);
    std::set<std::string> whole(caller_pieces.begin(), caller_pieces.end());
    std::vector<std::string> local = pieces_of(seen);
    for (size_t i = 0; i < local.size(); ++i) {
        bool last = i + 1 == local.size() && !seen.empty() && seen.back() != '\r';
        bool found = whole.count(local[i]) > 0;
        if (!found && last) {
            for (const std::string& w : whole) found = found || w.rfind(local[i], 0) == 0;
        }
        EXPECT_TRUE(found) << "piece " << i << " of " << local.size() << " is torn: \"" << local[i]
                           << "\"";
    }
    ASSERT_TRUE(play(d, {{"", "Q\r"}, {"Enter the Department #", "Q\r"}}));
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_EQ(s.log_lines_with(copy_spell_line), 1) << read_file(s.bbs.caller_log);
}

// ---- the sysop's terminal that takes nothing --------------------------------------

// The door in tmux, as a sysop starts it from a shell, with the caller on a
// pty line. The terminal stops taking output when the tmux server is stopped
// and the pane's tty is filled up.
struct TerminalCall {
    StoreBbs s{true, false, "I"};
    ScratchDir run;
    std::string dump;
    DoorProcess caller;  // only its caller's end: the door is tmux's child
    std::unique_ptr<TmuxScreen> t;
    pid_t server = -1, door = -1;
    std::string pane_tty;

    TerminalCall() {
        std::string line_tty;
        caller.caller = open_pty(line_tty);
        dump = s.bbs.dir.file("screen.dump");
        std::string command = "cd " + s.bbs.work_dir + " && exec " CORVSTR_PATH;
        for (const std::string& arg : s.bbs.command_line()) {
            if (arg != "corvstr") command += " " + arg;
        }
        std::string launcher = write_script(s.bbs.dir.file("door.sh"), command + "\n");
        t = std::make_unique<TmuxScreen>(80, 25,
                                         "TERM=xterm-256color LANG=C.UTF-8 VEXCHARSET=cp437 "
                                         "VEXCOM1=" +
                                             line_tty + " VEXSCREENDUMP=" + dump +
                                             " VEXRUNDIR=" + run.path,
                                         launcher);
        auto ask = [&](const char* format) {
            std::string v = run_output(t->tmux() + " display-message -p -t t '" + format + "'");
            while (!v.empty() && v.back() == '\n') v.pop_back();
            return v;
        };
        server = pid_t(std::atoi(ask("#{pid}").c_str()));
        door = pid_t(std::atoi(ask("#{pane_pid}").c_str()));
        pane_tty = ask("#{pane_tty}");
    }
    ~TerminalCall() {
        if (server > 0) kill(server, SIGCONT);
    }
    void stop_terminal() {
        kill(server, SIGSTOP);
        int fd = open(pane_tty.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        const std::string junk(4096, 'x');
        while (fd >= 0 && write(fd, junk.data(), junk.size()) > 0) {
        }
        if (fd >= 0) close(fd);
    }
    void resume_terminal() { kill(server, SIGCONT); }
    // Whether the door has ended (a zombie while its parent, tmux, is stopped).
    bool door_ended(int deadline_ms) const {
        auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
        for (;;) {
            std::string stat = read_file("/proc/" + std::to_string(door) + "/stat");
            size_t paren = stat.rfind(')');
            if (paren == std::string::npos || stat.compare(paren + 1, 3, " Z ") == 0) return true;
            if (Clock::now() >= end) return false;
            poll(nullptr, 0, 20);
        }
    }
    // The pane shows every row of the door's screen.
    bool pane_shows_screen(int deadline_ms = 10000) const {
        auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
        std::string pane, sysop;
        while (Clock::now() < end) {
            pane = t->capture(false);
            sysop = read_file(dump);
            bool same = sysop.find("cursor ") != std::string::npos;
            for (int row = 1; same && row <= 25; ++row)
                same = TmuxScreen::row(pane, row) == as_unicode(screen_row(sysop, row));
            if (same) return true;
            poll(nullptr, 0, 20);
        }
        ADD_FAILURE() << "the pane shows:\n" << pane << "\nthe door's screen is:\n" << sysop;
        return false;
    }
    // The caller at the product menu of a long price list, the terminal
    // having stopped at the title.
    void stall_at_product_menu() {
        ASSERT_TRUE(t->started);
        ASSERT_TRUE(t->wait_for("Press (Enter) to continue:")) << t->last;
        ASSERT_TRUE(caller.expect("Press (Enter) to continue:"));
        write_long_price_list(s);
        stop_terminal();
        ASSERT_TRUE(play(caller, {{"", "\r"},
                                  {"Do you need help?", "\r"},
                                  {"Enter the Department #", "1\r"},
                                  {"DEPT SCREEN 1", ""},
                                  {"Press (Enter) to continue:", "\r"},
                                  {"Enter your Choice > ", ""}}));
    }
};

// The caller goes on while the terminal takes nothing (a long display, a
// Ctrl-K in the middle of another, the prompts); when it takes output again
// it gets the door's screen whole, and the spell is in the caller log once.
TEST(StalledTerminal, IsRedrawnWholeWhenItTakesOutputAgain) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TerminalCall call;
    call.stall_at_product_menu();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(play(call.caller, {{"", "2 NS\r"},
                                   {"PRICE LINE 20000", ""},
                                   {"Press (Enter) to continue:", "\r"},
                                   {"Enter your Choice > ", "2 NS\r"},
                                   {"PRICE LINE 1.", "\x0b"},
                                   {"Press (Enter) to continue:", "\r"},
                                   {"Enter your Choice > ", ""}}));
    EXPECT_EQ(
        call.caller.got.find("PRICE LINE 20000", call.caller.got.find("PRICE LINE 20000") + 1),
        std::string::npos);
    call.resume_terminal();
    EXPECT_TRUE(call.pane_shows_screen());
    EXPECT_EQ(call.s.log_lines_with(terminal_spell_line), 1) << read_file(call.s.bbs.caller_log);
    ASSERT_TRUE(play(call.caller, {{"", "Q\r"}, {"Enter the Department #", "Q\r"}}));
    EXPECT_TRUE(call.door_ended(20000));
}

// A hang-up or SIGTERM while the terminal takes nothing ends the call as
// ever, in time, the terminal still stopped.
struct StalledTerminalEnd : ::testing::TestWithParam<During> {};

TEST_P(StalledTerminalEnd, EndsTheCallInTime) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TerminalCall call;
    call.stall_at_product_menu();
    if (HasFatalFailure()) return;
    call.caller.type("2 NS\r");
    ASSERT_TRUE(call.caller.expect("PRICE LINE 1."));
    if (GetParam() == During::hang_up)
        call.caller.hang_up();
    else
        kill(call.door, SIGTERM);
    EXPECT_TRUE(call.door_ended(exit_deadline_ms));
    expect_ended_as_lost_carrier(call.s);
    EXPECT_EQ(call.s.log_lines_with(terminal_spell_line), 1) << read_file(call.s.bbs.caller_log);
}

INSTANTIATE_TEST_SUITE_P(HangUpAndSigterm, StalledTerminalEnd,
                         ::testing::Values(During::hang_up, During::sigterm),
                         [](const auto& info) { return std::string(during_name(info.param)); });

}  // namespace
