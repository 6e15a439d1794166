// tests/scenarios/time_test.cpp - whole calls that end by time: the limit
// running out at a prompt, a call across midnight, the event due at logoff,
// and the logoff by the door in its call modes. The door (tests/helpers/
// door_prompt) runs under libfaketime with the caller on a socket (VEXCOM1=fd:3),
// or in local mode on a pty of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"

namespace {

// The rule that closes an entry in the caller log. The tests compare whole lines for equality, so
// its length of 62 matters as much as the character.
const std::string stars(62, '*');
const std::string door_prompt = std::string(CORV_TEST_HELPER_DIR) + "/door_prompt";

// The library of the architecture the door was built for (a cross-built
// door runs under qemu-user here, and its loader ignores a library of
// another architecture).
std::string faketime_library() {
#if defined(__aarch64__)
    const char* own = "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1";
#else
    const char* own = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
#endif
    // The path for the door's own architecture is tried first and the first file that exists wins.
    // An empty result means none was found, which SetUp turns into a skip.
    for (const char* p :
         {own, "/usr/lib/faketime/libfaketime.so.1", "/usr/local/lib/faketime/libfaketime.so.1"}) {
        if (file_exists(p)) return p;
    }
    return "";
}

// Cuts a log into lines at each CR LF, so text after the last CR LF is not returned. The spaces
// that pad a line are trimmed to let the tests compare against plain strings.
std::vector<std::string> log_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::string all = read_file(path);
    size_t at = 0;
    for (size_t end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = all.substr(at, end - at);
        // On a line of nothing but spaces find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the whole line is erased and an empty string is kept.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

using Clock = std::chrono::steady_clock;

// One run of door_prompt: the caller's end of the line (remote) or the
// master of the door's terminal (local), and what came out of it.
struct DoorCall {
    // Holds the door's "stdout" and "screen" files, so each call reads back only its own output.
    ScratchDir tmp;
    pid_t pid = -1;
    int fd = -1;
    bool local = false;
    bool exited = false;
    // Filled by waitpid, so it means something only once exited is true.
    int status = 0;
    int door_send_buffer = 0;  // a small one makes a caller who stops reading felt soon
    std::string received;

    // A failed ASSERT leaves a test early, perhaps with the door still at its prompt, so it is
    // killed and reaped here. The pid > 0 check matters because kill with -1 would signal every
    // process the test may signal. The members, tmp among them, are destroyed after this body,
    // when the door is already gone.
    ~DoorCall() {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) close(fd);
    }
    // What the door prints on its own side during a remote call. In local mode start_call makes no
    // such file, as standard output is then the terminal.
    std::string local_output() const { return read_file(tmp.file("stdout")); }
    std::string screen() const { return read_file(tmp.file("screen")); }

    // Reads what is there, waiting at most ms for the first of it.
    void pump(int ms) {
        pollfd p = {fd, POLLIN, 0};
        if (fd < 0 || poll(&p, 1, ms) <= 0) return;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) received.append(buf, size_t(n));
    }
    // A remote call is searched from its first byte and nothing is consumed, so text that arrived
    // before the last type() still matches. A local call is judged by the screen dump file
    // instead.
    bool shows(const std::string& text) const {
        return (local ? screen() : received).find(text) != std::string::npos;
    }
    bool expect(const std::string& text, int timeout_ms = 20000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!shows(text)) {
            // A door that has ended can show nothing more, so waiting stops there and not only at
            // the deadline. The failure prints all three outputs because the cause may be on any
            // of them.
            if (Clock::now() > deadline || finished()) {
                ADD_FAILURE() << "never shown: " << text << "\nreceived:\n"
                              << received << "\nlocal:\n"
                              << local_output() << "\nscreen:\n"
                              << screen();
                return false;
            }
            // Short waits let the loop look again at the screen file and at the door's exit,
            // neither of which wakes poll.
            pump(50);
        }
        return true;
    }
    void type(const std::string& keys) {
        // A short write counts as a failure too. The ASSERT returns from type() only; the calling
        // test goes on.
        ASSERT_EQ(write(fd, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    bool finished() {
        // Once the door is reaped waitpid is not called again, so status keeps the real result
        // however often this is asked.
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        return exited;
    }
    // Goes on reading while it waits, since a door blocked on a full line could not reach its end.
    // Returns the exit code, or -1 for a timeout or a death by signal.
    int wait_exit(int timeout_ms = 30000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!finished()) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "door did not end\nreceived:\n" << received;
                return -1;
            }
            pump(50);
        }
        // Takes in what the door wrote between the last read and its exit, so tests can search
        // received for the final lines.
        pump(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Starts door_prompt for the fixture BBS. faketime: a FAKETIME value, or ""
// for the real clock.
void start_call(DoorCall& call, const BbsFixture& bbs, const std::vector<std::string>& extra,
                const std::string& faketime, bool local = false) {
    call.local = local;
    // The door gets this environment and nothing else from the test's own. fd:3 is the descriptor
    // the child puts the line on before it starts the door.
    std::vector<std::string> env = {"LANG=C.UTF-8", "TERM=xterm", "VEXCOM1=fd:3",
                                    "VEXSCREENDUMP=" + call.tmp.file("screen")};
    if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
    // AddressSanitizer refuses to start when another library is preloaded ahead of its runtime, as
    // libfaketime is. Options from the test's environment are appended after this one.
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* v = getenv("ASAN_OPTIONS")) asan += std::string(":") + v;
    env.push_back(asan);
    if (const char* v = getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + v);
    if (!faketime.empty()) {
        env.push_back("LD_PRELOAD=" + faketime_library());
        env.push_back("FAKETIME=" + faketime);
    }
    std::vector<std::string> args = bbs.command_line(extra);
    args[0] = door_prompt;
    // These arrays point into the strings of args and env, so neither vector may change from here
    // until execve. They are built before the fork, which leaves the child only system calls to
    // make.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int other = -1;
    std::string slave;
    if (local) {
        // O_NOCTTY keeps the new terminal from becoming the test's own controlling terminal.
        call.fd = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(call.fd, 0);
        ASSERT_EQ(grantpt(call.fd), 0);
        ASSERT_EQ(unlockpt(call.fd), 0);
        slave = ptsname(call.fd);
        struct winsize ws = {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ioctl(call.fd, TIOCSWINSZ, &ws);
    } else {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        call.fd = sv[0];
        other = sv[1];
        // Set on the door's end before the fork; the option belongs to the socket, so the door
        // inherits it.
        if (call.door_send_buffer > 0)
            setsockopt(other, SOL_SOCKET, SO_SNDBUF, &call.door_send_buffer,
                       sizeof call.door_send_buffer);
    }
    // The read loop in pump() ends when a read would block, so without this it would hang after
    // the first data. The two ends of the pair have separate flags, and the door's end stays
    // blocking.
    fcntl(call.fd, F_SETFL, fcntl(call.fd, F_GETFL) | O_NONBLOCK);
    std::string out = call.tmp.file("stdout");
    pid_t pid = fork();
    if (pid == 0) {
        if (local) {
            // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so
            // setsid comes first.
            setsid();
            int t = open(slave.c_str(), O_RDWR);
            if (t < 0) _exit(250);
            ioctl(t, TIOCSCTTY, 0);
            dup2(t, 0);
            dup2(t, 1);
            dup2(t, 2);
        } else {
            int in = open("/dev/null", O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || o < 0) _exit(250);
            dup2(in, 0);
            dup2(o, 1);
            dup2(o, 2);
            dup2(other, 3);
        }
        if (chdir(bbs.work_dir.c_str()) != 0) _exit(251);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
        // from the test process; the codes 250 to 252 tell which step of the setup failed.
        _exit(252);
    }
    // While the test held a copy of the door's end, its own end would never see the line close.
    if (other >= 0) close(other);
    call.pid = pid;
}

// SetUp gives every test a logon at 10:00, minute 600 of the day. A test changes the fields it
// needs and then calls write(), which must come before start_call.
struct TimeCall : ::testing::Test {
    BbsFixture bbs;
    std::string sys_before;

    void SetUp() override {
        if (faketime_library().empty()) GTEST_SKIP() << "libfaketime is not installed";
        bbs.sys.connect_speed = "19200";
        bbs.sys.port_speed = "19200";
        bbs.sys.logon_minute = 600;
        bbs.sys.logon_time_text = "10:00";
        bbs.dat.closing_screen = bbs.dir.file("CLOSING.TXT");
        write_file(bbs.dir.file("CLOSING.TXT"), "COME BACK SOON\r\n");
    }
    void write() {
        bbs.write();
        // Kept from before the door runs, as the later checks compare the drop file the door
        // leaves with this one.
        sys_before = read_file(bbs.pcboard_sys);
    }
};

TEST_F(TimeCall, TimeLimitRunsOutAtThePrompt) {
    bbs.sys.minutes_allowed = 59;
    write();
    DoorCall call;
    // Logon at 10:00 plus 59 minutes is 10:59. The clock starts 30 seconds short of that and runs
    // ten times as fast, so the limit comes after about three real seconds.
    start_call(call, bbs, {}, "@2026-03-05 10:58:30 x10");
    EXPECT_TRUE(call.expect("Command?"));
    EXPECT_EQ(call.wait_exit(), 0);
    for (const char* text :
         {"Time Limit Exceeded!", "COME BACK SOON", "Minutes Used: 59", "Thanks for calling, JOHN"})
        EXPECT_NE(call.received.find(text), std::string::npos) << text << "\n" << call.received;
    std::vector<std::string> want = {"      Time Limit Exceeded!", "      Minutes Used: 59",
                                     "03-05-26 (10:59)  JOHN DOE Off Abnormally", stars};
    EXPECT_EQ(log_lines(bbs.caller_log), want);
    expect_logged_off_drop_file(bbs, sys_before);
    EXPECT_EQ(user_field(bbs, 93, 5), "10:00");
}

// A caller who stops reading during a long display with a minute left: the
// door, waiting for room on the line, still ends the call at the time limit,
// as it would at a prompt.
TEST_F(TimeCall, TimeLimitEndsADisplayTheCallerStoppedReading) {
    bbs.sys.minutes_allowed = 60;
    write();
    std::string text;
    // Each line is at least 68 bytes, so the text passes 1.3 million bytes, far more than the line
    // can hold unread.
    for (int i = 0; i < 20000; ++i)
        text += "LINE " + std::to_string(i) + std::string(60, '-') + "\r\n";
    write_file(bbs.work_dir + "/LONG.TXT", text);
    DoorCall call;
    call.door_send_buffer = 4096;
    start_call(call, bbs, {}, "@2026-03-05 10:59:00 x10");
    ASSERT_TRUE(call.expect("Command?"));
    call.type("SHOW LONG.TXT\r");
    ASSERT_TRUE(call.expect("LINE 0"));
    // From here on nothing is read until the door has ended.
    auto deadline = Clock::now() + std::chrono::seconds(30);
    // wait_exit() cannot be used here because it reads the line and would free the door. The 30
    // seconds are ample: the minute left takes about six at this speed.
    while (!call.finished() && Clock::now() < deadline) {
        // poll ignores a negative descriptor, so this is a plain 50 ms pause.
        pollfd none{-1, 0, 0};
        poll(&none, 0, 50);
    }
    EXPECT_TRUE(call.finished()) << "the door is still waiting on the unread line";
    EXPECT_EQ(call.wait_exit(), 0);
    std::string log = read_file(bbs.caller_log);
    EXPECT_NE(log.find("Time Limit Exceeded!"), std::string::npos) << log;
    EXPECT_NE(log.find("Minutes Used: 60"), std::string::npos) << log;
    expect_logged_off_drop_file(bbs, sys_before);
}

TEST_F(TimeCall, NormalEndHandsTheCallerBackSilently) {
    bbs.sys.minutes_allowed = 59;
    write();
    DoorCall call;
    start_call(call, bbs, {}, "@2026-03-05 10:30:00");
    ASSERT_TRUE(call.expect("Command?"));
    call.type("X\r");
    EXPECT_EQ(call.wait_exit(), 0);
    for (const char* text : {"Returning", "Vexlin", "Thanks", "Minutes Used"})
        EXPECT_EQ(call.received.find(text), std::string::npos) << text;
    EXPECT_FALSE(file_exists(bbs.caller_log));
    std::string sys = read_file(bbs.pcboard_sys);
    ASSERT_EQ(sys.size(), 128u);
    EXPECT_EQ(sys.substr(0, 109), sys_before.substr(0, 109));
    // At 10:30 the caller has used 30 of 59 minutes, leaving 29, or 0x1d, stored low byte first.
    // The explicit length keeps the zero byte, and the comparisons on either side show that
    // nothing else changed.
    EXPECT_EQ(sys.substr(109, 2), std::string("\x1d\x00", 2));  // 29 minutes left
    EXPECT_EQ(sys.substr(111), sys_before.substr(111));
}

TEST_F(TimeCall, CallAcrossMidnight) {
    bbs.sys.logon_minute = 1410;
    bbs.sys.logon_time_text = "23:30";
    bbs.sys.minutes_allowed = 50;
    bbs.users[0].last_on_date = "260305";
    bbs.users[0].minutes_today = 15;
    write();
    DoorCall call;
    // Logon at 23:30 plus 50 minutes is 00:20 the next day, 30 seconds after this start.
    start_call(call, bbs, {}, "@2026-03-06 00:19:30 x10");
    EXPECT_EQ(call.wait_exit(), 0);
    std::vector<std::string> lines = log_lines(bbs.caller_log);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "      Minutes Used: 50");
    EXPECT_EQ(lines[2], "03-06-26 (00:20)  JOHN DOE Off Abnormally");
    EXPECT_EQ(user_field(bbs, 87, 6), "260306");
    // Of the 50 minutes 20 fall after midnight. The 15 already on record belong to the day before
    // and are not added, so 35 or 65 here would be wrong.
    EXPECT_EQ(uint8_t(user_field(bbs, 183, 1)[0]), 20);  // only the new day's part
    EXPECT_EQ(user_field(bbs, 93, 5), "23:30");
}

TEST_F(TimeCall, HangUpOnRequestWithAndWithoutClosingScreen) {
    struct Case {
        const char* command;
        bool closing_screen;
    } cases[] = {{"Q\r", false}, {"BYE\r", true}};
    for (const auto& c : cases) {
        // The door changes the BBS files, so each pass writes them afresh. The log is removed at
        // the end of a pass, as the next one expects only its own three lines.
        write();
        DoorCall call;
        start_call(call, bbs, {}, "@2026-03-05 10:30:00");
        ASSERT_TRUE(call.expect("Command?"));
        call.type(c.command);
        EXPECT_EQ(call.wait_exit(), 0);
        EXPECT_EQ(call.received.find("COME BACK SOON") != std::string::npos, c.closing_screen)
            << c.command << call.local_output();
        EXPECT_NE(call.received.find("Thanks for calling, JOHN"), std::string::npos);
        std::vector<std::string> want = {"      Minutes Used: 30",
                                         "03-05-26 (10:30)  JOHN DOE Off Abnormally", stars};
        EXPECT_EQ(log_lines(bbs.caller_log), want) << c.command;
        expect_logged_off_drop_file(bbs, sys_before);
        std::remove(bbs.caller_log.c_str());
    }
}

TEST_F(TimeCall, LogoffLineOfCallModeAndNode) {
    struct Case {
        std::vector<std::string> extra;
        bool network;
        const char* want;
    } cases[] = {
        {{"G"}, false, "03-05-26 (10:30)  JOHN DOE Off Automatically"},
        {{}, true, "03-05-26 (10:30) (3) JOHN DOE Off Abnormally"},
    };
    for (const auto& c : cases) {
        bbs.dat.network = c.network;
        // Set for both cases, yet the node number is expected in the logoff line only when network
        // is on.
        bbs.dat.node_text = "3";
        write();
        DoorCall call;
        start_call(call, bbs, c.extra, "@2026-03-05 10:30:00");
        ASSERT_TRUE(call.expect("Command?"));
        call.type("BYE\r");
        EXPECT_EQ(call.wait_exit(), 0);
        std::vector<std::string> lines = log_lines(bbs.caller_log);
        ASSERT_EQ(lines.size(), 3u) << bbs.caller_log;
        EXPECT_EQ(lines[1], c.want);
    }
}

// The limit is cut to the event at start; it runs out on the event's minute,
// so the event is handed to the BBS and the modem goes off-hook.
TEST_F(TimeCall, EventDueAtLogoff) {
    for (bool bat_exists : {false, true}) {
        // The 120 minutes would last until 12:00. The event at 11:00 cuts them to 60, which is the
        // figure the log must show.
        bbs.sys.minutes_allowed = 120;
        bbs.dat.event_active = true;
        bbs.dat.event_time = "11:00";
        bbs.dat.event_margin_minutes = 0;
        write();
        std::string event_sys = bbs.system_dir + "/EVENT.SYS";
        std::string event_bat = bbs.system_dir + "/EVENT.BAT";
        write_file(event_sys, "REM NIGHTLY MAINTENANCE\r\n");
        // The old batch file is the longer one on purpose: were the new text written over it
        // without truncation, the old tail would remain and the exact comparison below would fail.
        if (bat_exists) write_file(event_bat, "REM LAST NIGHT'S EVENT, LONGER THAN TONIGHT'S\r\n");
        DoorCall call;
        start_call(call, bbs, {}, "@2026-03-05 10:59:30 x10");
        EXPECT_TRUE(call.expect("Time limit reduced because an event is scheduled in 1 minutes."));
        EXPECT_EQ(call.wait_exit(), 0);
        std::vector<std::string> want = {"      Time Limit Exceeded!",
                                         "      Minutes Used: 60",
                                         "03-05-26 (11:00)  JOHN DOE Off Abnormally",
                                         stars,
                                         "      Scheduled Event ran at 11:00",
                                         stars};
        EXPECT_EQ(log_lines(bbs.caller_log), want) << bat_exists;
        EXPECT_FALSE(file_exists(event_sys)) << bat_exists;
        EXPECT_EQ(read_file(event_bat), "REM NIGHTLY MAINTENANCE\r\n") << bat_exists;
        EXPECT_NE(call.local_output().find("Going Off-Hook ..."), std::string::npos);
        expect_logged_off_drop_file(bbs, sys_before);
        std::remove(bbs.caller_log.c_str());
        std::remove(event_bat.c_str());
    }
}

TEST_F(TimeCall, LocalModeWritesOnlyTheUserRecord) {
    bbs.write_sys = false;
    write();
    // With the file's time set far back, a time more than a day later proves that the door wrote
    // the user record.
    struct utimbuf old_times = {631152000, 631152000};  // 1990
    ASSERT_EQ(utime(bbs.users_file.c_str(), &old_times), 0);
    DoorCall call;
    // "LOCAL" tells the door its mode, while the last argument makes start_call give it a
    // terminal. The two have to agree.
    start_call(call, bbs, {"LOCAL"}, "", true);
    ASSERT_TRUE(call.expect("Command?"));
    call.type("BYE\r");
    EXPECT_EQ(call.wait_exit(), 0);
    EXPECT_FALSE(file_exists(bbs.pcboard_sys));
    EXPECT_FALSE(file_exists(bbs.caller_log));
    struct stat st;
    ASSERT_EQ(stat(bbs.users_file.c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, 631152000 + 86400);
}

}  // namespace
