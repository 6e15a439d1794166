// tests/platform/program_test.cpp - run_program with a probe program: the DOS
// errors of a start, the path rules and the tail's words, the caller's line
// handed over (socket, pty) and given back, the telnet relay, a lost carrier
// during the run, the sysop's terminal while the door serves the line, a
// terminal of the program's own and its hang-up, and the user's shell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/line.h"
#include "platform/program.h"
#include "platform/wait.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/line_pair.h"

namespace {

const std::string probe = std::string(CORV_TEST_HELPER_DIR) + "/program_probe";

std::vector<std::string> hook_calls;

void record_before(ProgramHandOver how) {
    hook_calls.push_back(how == ProgramHandOver::caller_line ? "before line" : "before terminal");
}
void record_after(ProgramHandOver how) {
    hook_calls.push_back(how == ProgramHandOver::caller_line ? "after line" : "after terminal");
}

struct ProgramTest : ::testing::Test {
    LinePair pair;
    void SetUp() override {
        static bool hooks_set = false;
        if (!hooks_set) program_on_run(record_before, record_after);
        hooks_set = true;
        hook_calls.clear();
    }
    void TearDown() override {
        line_close();
        unsetenv("VEXCOM1");
    }
    void open_line(PairKind kind) {
        make_line_pair(pair, kind);
        ASSERT_TRUE(line_open(0));
        if (kind == PairKind::telnet) peer_read_count(pair, telnet_greeting_bytes().size());
    }
};

struct StartCase {
    const char* what;
    const char* name;  // under the scratch directory
    int want;
};
const StartCase start_cases[] = {
    {"missing file", "NOPE.EXE", 2},    {"missing directory", "GONE\\NOPE.EXE", 3},
    {"not executable", "plain.exe", 5}, {"a directory", "sub", 5},
    {"not a program", "junk.exe", 11},
};

TEST_F(ProgramTest, AProgramThatCannotStartGivesItsDosError) {
    ScratchDir dir;
    write_file(dir.file("plain.exe"), "#!/bin/sh\n");
    write_file(dir.file("junk.exe"), std::string(64, '\x01'));
    chmod(dir.file("junk.exe").c_str(), 0755);
    mkdir(dir.file("sub").c_str(), 0755);
    for (const StartCase& c : start_cases) {
        // qemu-user runs posix_spawn's child as a fork: an exec refused
        // there ends that child, and the spawn itself succeeded.
        if (user_mode_emulation && c.want == 11) continue;
        EXPECT_EQ(run_program(dir.path + "\\" + c.name, " args"), c.want) << c.what;
    }
    EXPECT_EQ(run_program(" ", ""), 2);
    // Only a file that exec refused was handed over, and given back.
    if (!user_mode_emulation) {
        EXPECT_EQ(hook_calls, (std::vector<std::string>{"before line", "after line"}));
    }
}

// The name found without regard to case and with its trailing blank; the
// words of the tail, whatever blanks stand between them; exit code 7 unseen.
TEST_F(ProgramTest, TheTailIsSplitAtBlanksAndTheExitCodeIsNotLookedAt) {
    std::string upper = std::string(CORV_TEST_HELPER_DIR) + "/PROGRAM_PROBE ";
    ChildResult r =
        run_child([&] { _exit(run_program(upper, std::string("  args  a\tb   c\0d  ", 18))); });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stdout_text, "a|b|c|d");
}

TEST_F(ProgramTest, TheCallersLineIsTheProgramsAndComesBack) {
    for (PairKind kind : {PairKind::socket, PairKind::pty}) {
        SCOPED_TRACE(pair_name(kind));
        open_line(kind);
        hook_calls.clear();
        const std::string bytes("\x01\xff\r\n\r\x00\x18 zmodem \x11\x13", 15);
        peer_send(pair, bytes + "left over");
        EXPECT_EQ(run_program(probe, "echo " + std::to_string(bytes.size())), 0);
        EXPECT_EQ(peer_read_count(pair, bytes.size()), bytes);
        EXPECT_EQ(hook_calls, (std::vector<std::string>{"before line", "after line"}));
        // What the program left unread was meant for it, not for the door.
        uint8_t buf[64];
        EXPECT_EQ(line_read(buf, sizeof buf), 0);

        // Blocking and raw for the program, the line's descriptor not
        // inherited twice, SIGPIPE back at its default.
        int fd = line_fd();
        EXPECT_EQ(run_program(probe, "state " + std::to_string(fd)), 0);
        std::string state = peer_read_until(pair, "\n");
        EXPECT_NE(state.find("blocking"), std::string::npos);
        EXPECT_EQ(state.find("nonblocking"), std::string::npos);
        EXPECT_NE(state.find("stderr-open"), std::string::npos);
        EXPECT_NE(state.find("fd-" + std::to_string(fd) + "-closed"), std::string::npos);
        EXPECT_NE(state.find("sigpipe-default"), std::string::npos);
        if (kind == PairKind::pty) {
            EXPECT_NE(state.find(" raw"), std::string::npos);
        }

        // Afterwards the door's own mode, whatever the program left.
        EXPECT_EQ(run_program(probe, "cook"), 0);
        EXPECT_TRUE(fcntl(line_fd(), F_GETFL) & O_NONBLOCK);
        termios t{};
        if (kind == PairKind::pty) {
            ASSERT_EQ(tcgetattr(line_fd(), &t), 0);
            EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        }
        line_close();
        pair.reset();
    }
}

// Through the relay the program sees the caller's bytes without the telnet
// framing, CR as data once the client sends binary, and its own bytes reach
// the caller with 0xFF doubled.
struct RelayCase {
    const char* what;
    std::string client_first;  // before the data: the client's answer
    std::string sent;          // the client's data, framed
    std::string program_sees;
    std::string caller_gets;
};
const RelayCase relay_cases[] = {
    {"binary", std::string("\xff\xfb\x00", 3),
     std::string("a\xff\xff"
                 "b\r\0c\r\nd\xff\xf1\xff\xfa\x18x\xff\xf0"
                 "e",
                 19),
     std::string("a\xff"
                 "b\r\0c\r\nde",
                 10),
     std::string("a\xff\xff"
                 "b\r\0c\r\nde",
                 11)},
    {"not binary", "", std::string("a\r\0b\r\nc", 7), "a\rb\rc", "a\rb\rc"},
};

TEST_F(ProgramTest, ATelnetLineIsRelayedEightBitClean) {
    for (const RelayCase& c : relay_cases) {
        SCOPED_TRACE(c.what);
        open_line(PairKind::telnet);
        peer_send(pair, c.client_first + c.sent);
        EXPECT_EQ(run_program(probe, "echo " + std::to_string(c.program_sees.size())), 0);
        EXPECT_EQ(peer_read_count(pair, c.caller_gets.size()), c.caller_gets);
        line_close();
        pair.reset();
    }
}

// The caller hangs up while the program waits for nothing: the door ends it
// and the loss stays marked for its carrier watch.
TEST_F(ProgramTest, ALostCarrierEndsTheProgram) {
    for (PairKind kind : {PairKind::socket, PairKind::telnet, PairKind::pty}) {
        SCOPED_TRACE(pair_name(kind));
        open_line(kind);
        std::thread caller([&] {
            peer_read_until(pair, "ready\n", 10000);
            peer_hang_up(pair);
        });
        EXPECT_EQ(run_program(probe, "ready"), 0);
        caller.join();
        EXPECT_FALSE(line_carrier());
        line_close();
        pair.reset();
    }
}

std::string served;
std::string served_flag;
void serve_line(short) {
    uint8_t buf[64];
    int n = line_read(buf, sizeof buf);
    if (n > 0) served.append(reinterpret_cast<char*>(buf), size_t(n));
    if (served == "hello") write_file(served_flag, "");
}

// The shell's hand-over: the program has the sysop's descriptors, not the
// line's, and the door's wait sources (the line among them) are served.
TEST_F(ProgramTest, TheSysopsTerminalWhileTheDoorServesTheLine) {
    ScratchDir dir;
    served.clear();
    served_flag = dir.file("served");
    open_line(PairKind::socket);
    wait_register({line_fd(), nullptr, serve_line});
    peer_send(pair, "hello");
    EXPECT_EQ(run_program(probe, "wait-for " + served_flag, ProgramHandOver::local_terminal), 0);
    wait_unregister(line_fd());
    EXPECT_EQ(served, "hello");
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"before terminal", "after terminal"}));
    ChildResult r = run_child([&] {
        _exit(run_program(probe, "state " + std::to_string(line_fd()),
                          ProgramHandOver::local_terminal));
    });
    EXPECT_NE(r.stdout_text.find("-closed"), std::string::npos) << r.stdout_text;
}

// A pseudo-terminal, opened here as a sysop's console would be.
struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty(int rows, int columns) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, name, sizeof name) != 0)
            return;
        path = name;
        // Held open here, so that what the program wrote stays to be read.
        slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        winsize ws{};
        ws.ws_row = uint16_t(rows);
        ws.ws_col = uint16_t(columns);
        ioctl(master, TIOCSWINSZ, &ws);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    std::string output() const {
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        return out;
    }
};

Pty* hung_up_pty;
std::string seen_before_hang_up;
void hang_up_when_ready(short) {
    seen_before_hang_up += hung_up_pty->output();
    if (seen_before_hang_up.find("ready") != std::string::npos) program_hang_up();
}

// A terminal the door made: the program's descriptors 0 to 2 and, in a
// session of its own, its controlling terminal, with TERM as given; and a
// hang-up asked for during the run ends the program.
TEST_F(ProgramTest, ATerminalOfItsOwn) {
    Pty pty(30, 100);
    ASSERT_GE(pty.slave, 0);
    const ProgramTerminal terminal{pty.path, "vt220"};
    EXPECT_EQ(run_program(probe, "terminal", ProgramHandOver::own_terminal, &terminal), 0);
    EXPECT_EQ(pty.output(), "tty controlling leader 30x100 vt220\r\n");
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"before terminal", "after terminal"}));

    program_hang_up();  // no run: nothing happens
    hung_up_pty = &pty;
    seen_before_hang_up.clear();
    wait_register({pty.master, nullptr, hang_up_when_ready});
    EXPECT_EQ(run_program(probe, "ready", ProgramHandOver::own_terminal, &terminal), 0);
    wait_unregister(pty.master);
    EXPECT_EQ(seen_before_hang_up, "ready\r\n");
}

TEST(UserShell, TheShellSettingElseThePasswdEntry) {
    const char* saved = getenv("SHELL");
    std::string was = saved ? saved : "";
    setenv("SHELL", "/usr/bin/fish", 1);
    EXPECT_EQ(user_shell(), "/usr/bin/fish");
    setenv("SHELL", "", 1);
    const passwd* pw = getpwuid(getuid());
    std::string entry = pw && pw->pw_shell && *pw->pw_shell ? pw->pw_shell : "/bin/sh";
    EXPECT_EQ(user_shell(), entry);
    if (saved)
        setenv("SHELL", was.c_str(), 1);
    else
        unsetenv("SHELL");
}

}  // namespace
