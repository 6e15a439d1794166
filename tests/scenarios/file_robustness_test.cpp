// tests/scenarios/file_robustness_test.cpp - the whole door when its files
// are in trouble: another process holding the lock of each shared file the
// door writes (at start, at a log line, at an order, at a comment, on the way
// out), the wait ended by its bound, a hang-up or SIGTERM; a full disk at
// every write-back, with and without other programs writing to it; drop files
// the door cannot run on, told to the caller on the line they or VEXCOM1
// name. New shared files and write-backs join these tables.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/door_process.h"
#include "tests/support/file_trouble.h"
#include "tests/support/fixtures.h"
#include "tests/support/store_calls.h"

namespace {

using Clock = std::chrono::steady_clock;

// From the hang-up or the signal to the exit: the carrier watch's second
// look two seconds later, then the logoff work and the write-back.
constexpr int exit_deadline_ms = 4500;

const std::string synchronet_tail("\x01\x00\x02\x00SBBS-EXTRA\x00\x03", 16);

// ---- Another process holds a file's lock ----------------------------------

// Where the door meets the lock: the USERS record at start (and a start-up
// fault while the caller log is locked), the caller-log line of an order, the
// order record, the comment entry, the USERS record at a normal end, and the
// logoff's lines and record after a hang-up.
enum class LockAt { start, fatal_error, log_line, order, comment, way_out, after_hang_up };
// How the wait ends: its bound (VEXLOCKWAIT=1), or the caller hanging up or
// SIGTERM while the door waits (a bound of 60 s that must not matter).
enum class WaitEnd { bound, hang_up, sigterm };

struct LockCase {
    const char* what;
    LockAt at;
    WaitEnd end;
    int exit_code;
    const char* caller_told;  // "" for nothing in particular
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.what;
}

const CardHolder card_holder;

// From the title to the lock: what the caller does, waiting on the caller's
// line; the last step's keys make the door take the lock.
Script walk_to(LockAt at) {
    switch (at) {
        case LockAt::log_line:
        case LockAt::order:
            return to_product_menu(1) + card_questions(card_holder) +
                   Script{{"Would you like to place an order? ", "Y\r"}} +
                   order_line("TELESCOPE 60MM", "1", "149.95") +
                   Script{{"Enter your choice > ", "Q\r"},
                          {"Do you want to create this order now? (Y/n) ", "Y\r"}};
        case LockAt::comment:
            return to_product_menu(1) +
                   Script{{"", "C\r"},
                          {"a blank response will return you to the menu", "GOOD STORE\r"},
                          {"GOOD STORE", "\r"}};
        case LockAt::way_out:
        case LockAt::after_hang_up:
            // From the title, where the test takes the lock.
            return {{"", "\r"},
                    {"Do you need help?", "\r"},
                    {"Enter the Department #", at == LockAt::way_out ? "Q\r" : ""}};
        default:
            return {};
    }
}

struct LockedFiles {
    std::vector<std::unique_ptr<LockHeld>> held;
    std::string pid_text;  // "(l|L)ocked by process N" of the first
    void hold(const std::string& path) {
        held.push_back(std::make_unique<LockHeld>(path));
        ASSERT_TRUE(held.back()->held) << path;
        if (pid_text.empty()) pid_text = "ocked by process " + std::to_string(held.back()->pid);
    }
};

struct LockedFile : ::testing::TestWithParam<LockCase> {};

TEST_P(LockedFile, IsWaitedForWithABoundAndNotPastTheCall) {
    const LockCase& c = GetParam();
    ShopBbs shop;
    BbsFixture& bbs = shop.bbs;
    if (c.at == LockAt::fatal_error)
        write_file(bbs.users_file, read_file(bbs.users_file).substr(0, 300));
    write_file(shop.order_file(1), "AN EARLIER ORDER\r\n");
    write_file(shop.comment_file(), "AN EARLIER COMMENT\r\n");
    std::string users_before = read_file(bbs.users_file);
    std::string sys_before = read_file(bbs.pcboard_sys);

    LockedFiles locks;
    if (c.at == LockAt::start) locks.hold(bbs.users_file);
    if (c.at == LockAt::fatal_error || c.at == LockAt::log_line || c.at == LockAt::after_hang_up)
        locks.hold(bbs.caller_log);
    if (c.at == LockAt::order) locks.hold(shop.order_file(1));
    if (c.at == LockAt::comment) locks.hold(shop.comment_file());
    if (HasFatalFailure()) return;
    std::string caller_log_before = read_file(bbs.caller_log);

    std::string bound = c.end == WaitEnd::bound ? "VEXLOCKWAIT=1" : "VEXLOCKWAIT=60";
    // The caller on a socket: a hang-up shows on it even before the door
    // opens its line (a tty is not opened early).
    DoorRun run{bbs.command_line(), bbs.work_dir, {bound}, true, true};
    run.args.erase(run.args.begin());
    Caller door = start_door(run);
    if (c.at == LockAt::way_out || c.at == LockAt::after_hang_up) {
        // The record was read at start; the lock comes before the end.
        ASSERT_TRUE(door.expect_sent("Press (Enter) to continue:"));
        locks.hold(bbs.users_file);
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(play(door, walk_to(c.at)));
    if (c.at == LockAt::after_hang_up) door.hang_up();

    auto since = Clock::now();
    if (c.end != WaitEnd::bound) {
        ASSERT_TRUE(wait_for_lock_pause(door.pid())) << door.screen();
        since = Clock::now();
        if (c.end == WaitEnd::hang_up) door.hang_up();
        if (c.end == WaitEnd::sigterm) door.send_signal(SIGTERM);
    }
    bool by_bound = c.end == WaitEnd::bound;
    if (*c.caller_told) {
        EXPECT_TRUE(door.expect_sent(c.caller_told));
    }
    // The sysop's side learns which file and which process (at the end of
    // the call from the caller log alone: no screen is drawn after it).
    bool told_locally = by_bound && c.at != LockAt::fatal_error && c.at != LockAt::way_out &&
                        c.at != LockAt::after_hang_up;
    if (told_locally) {
        EXPECT_TRUE(door.expect(locks.pid_text)) << door.output();
    }
    if (c.at == LockAt::log_line && by_bound) {
        // The order stands; only its log line is gone.
        EXPECT_TRUE(door.expect_sent("Thank you for your order!!!"));
        door.hang_up();
    }
    if (c.exit_code == 99) {
        ASSERT_TRUE(door.expect("(15 second delay)"));
        long ms = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
        std::printf("%s: the fatal pause after %ld ms\n", c.what, ms);
        door.type_local("\r");
    }
    int code = door.wait_exit(c.exit_code == 99 ? 20000 : exit_deadline_ms);
    long ms =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
    RecordProperty("exit_ms", int(ms));
    std::printf("%s: exit %d after %ld ms\n", c.what, code, ms);
    EXPECT_EQ(code, c.exit_code);
    locks.held.clear();

    // Nothing partial anywhere; what the door could not write stayed as it was.
    bool order_placed = c.at == LockAt::log_line;
    bool users_kept = c.exit_code == 99 || c.at == LockAt::way_out || c.at == LockAt::after_hang_up;
    bool log_held =
        c.at == LockAt::fatal_error || c.at == LockAt::log_line || c.at == LockAt::after_hang_up;
    std::string orders = read_file(shop.order_file(1));
    EXPECT_EQ(orders.find("TELESCOPE 60MM") != std::string::npos, order_placed) << orders;
    EXPECT_EQ(orders.rfind("AN EARLIER ORDER\r\n", 0), 0u) << orders;
    EXPECT_EQ(read_file(shop.comment_file()), "AN EARLIER COMMENT\r\n");
    EXPECT_EQ(read_file(bbs.users_file) == users_before, users_kept);
    EXPECT_EQ(drop_file_written_back(bbs), c.exit_code != 99);
    if (c.at == LockAt::after_hang_up) expect_logged_off_drop_file(bbs, sys_before);
    std::string log = read_file(bbs.caller_log);
    if (log_held) {
        EXPECT_EQ(log, caller_log_before);
    }
    bool noted =
        by_bound && (c.at == LockAt::order || c.at == LockAt::comment || c.at == LockAt::way_out);
    if (noted) {
        EXPECT_NE(log.find(locks.pid_text), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EverySharedFile, LockedFile,
    ::testing::Values(
        LockCase{"USERS at start", LockAt::start, WaitEnd::bound, 99, "Error: Locked by process"},
        LockCase{"USERS at start, hang-up", LockAt::start, WaitEnd::hang_up, 99, ""},
        LockCase{"USERS at start, SIGTERM", LockAt::start, WaitEnd::sigterm, 99,
                 "Error: Locked by process"},
        LockCase{"caller log at a fatal error", LockAt::fatal_error, WaitEnd::bound, 99,
                 "Error: Error reading USER record"},
        LockCase{"caller log at a log line", LockAt::log_line, WaitEnd::bound, 0,
                 "Please wait processing your order...."},
        LockCase{"caller log at a log line, hang-up", LockAt::log_line, WaitEnd::hang_up, 0, ""},
        LockCase{"order", LockAt::order, WaitEnd::bound, 99, "your order was NOT placed"},
        LockCase{"order, hang-up", LockAt::order, WaitEnd::hang_up, 99, ""},
        LockCase{"order, SIGTERM", LockAt::order, WaitEnd::sigterm, 99,
                 "your order was NOT placed"},
        LockCase{"comment", LockAt::comment, WaitEnd::bound, 99, "your comment was NOT saved"},
        LockCase{"comment, hang-up", LockAt::comment, WaitEnd::hang_up, 99, ""},
        LockCase{"comment, SIGTERM", LockAt::comment, WaitEnd::sigterm, 99,
                 "your comment was NOT saved"},
        LockCase{"USERS on the way out", LockAt::way_out, WaitEnd::bound, 0, ""},
        LockCase{"USERS on the way out, SIGTERM", LockAt::way_out, WaitEnd::sigterm, 0, ""},
        LockCase{"caller log and USERS after a hang-up", LockAt::after_hang_up, WaitEnd::bound, 0,
                 ""}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(uint8_t(*p))) name += *p;
        return name;
    });

// ---- A full disk at every write-back ------------------------------------------

// The disk full when the door writes back, another program writing to it
// meanwhile or not: every file holds its old bytes or its new ones, whole.
struct FullDisk : ::testing::TestWithParam<std::tuple<int, bool>> {};

// The disk on dir filled, and with `writer` another program taking every
// block that comes free.
struct Filled {
    Filled(SmallDisk& disk, bool writer) {
        EXPECT_TRUE(disk.fill());
        if (writer) other = std::make_unique<DiskWriter>(disk.dir);
    }
    std::unique_ptr<DiskWriter> other;
};

// A fatal error's pause at the local keyboard passed, and the exit code.
int end_of_fatal_error(Caller& door) {
    EXPECT_TRUE(door.expect("(15 second delay)"));
    door.type_local("\r");
    return door.wait_exit();
}

// PCB on the disk; the caller quits (a normal end) or hangs up (a 144-byte
// PCBOARD.SYS as Synchronet writes it, blanked in place with its tail).
void host_files_at_the_end(bool writer, bool hang_up) {
    ShopBbs shop;
    BbsFixture& bbs = shop.bbs;
    if (hang_up) {
        write_file(bbs.pcboard_sys, read_file(bbs.pcboard_sys) + synchronet_tail);
        age_drop_file(bbs);
    }
    std::string sys_before = read_file(bbs.pcboard_sys);
    std::string users_before = read_file(bbs.users_file);
    SmallDisk disk(bbs.system_dir);
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    DoorProcess d;
    ASSERT_TRUE(d.start_on_socket(bbs));
    ASSERT_TRUE(play(d, {{"Press (Enter) to continue:", "\r"},
                         {"Do you need help?", "\r"},
                         {"Enter the Department #", ""}}));
    Filled full(disk, writer);
    if (hang_up) {
        d.hang_up();
    } else {
        d.type("Q\r");
    }
    EXPECT_EQ(d.wait_exit(exit_deadline_ms), 0);
    EXPECT_TRUE(drop_file_written_back(bbs));
    if (hang_up) {
        expect_logged_off_drop_file(bbs, sys_before);
        // The logoff's record: the logon time as last on.
        EXPECT_EQ(user_field(bbs, 93, 5), sys_before.substr(56, 5));
    } else {
        EXPECT_EQ(read_file(bbs.pcboard_sys), sys_before);
        // The store clears the single-key option; nothing else changed.
        users_before[392] = char(0xFB);
        EXPECT_EQ(read_file(bbs.users_file), users_before);
    }
}

// The store under a DOOR32.SYS host, its work directory, USERS file and
// caller log on the disk.
struct BridgedOnDisk {
    BbsFixture bbs;
    std::string disk_dir, drop;
    std::unique_ptr<SmallDisk> disk;
    BridgedOnDisk() {
        bbs.write();
        write_store_screens(bbs, 1);
        disk_dir = bbs.dir.file("DISK");
        mkdir(disk_dir.c_str(), 0755);
        disk = std::make_unique<SmallDisk>(disk_dir);
        write_file(bbs.dir.file("CORVHOST.CNF"),
                   lines_text({"WORK_DIR=" + disk_dir, "USERS=" + disk_dir + "/USERS",
                               "CALLER_LOG=" + disk_dir + "/CALLER"}));
        mkdir(bbs.dir.file("DROP").c_str(), 0755);
        drop = bbs.dir.file("DROP/DOOR32.SYS");
        write_file(drop, door32_text(Door32Fields{}));
    }
    Caller start() const {
        return start_door(DoorRun{{bbs.config_file, drop}, bbs.work_dir, {}, true, true});
    }
    // Every file the door made on the disk, by name, with its bytes.
    std::string files() const {
        std::string all;
        for (const char* name : {"USERS", "CALLER3", "NODE3/PCBOARD.DAT", "NODE3/PCBOARD.SYS"}) {
            std::string path = disk_dir + "/" + name;
            all += std::string(name) + (file_exists(path) ? "=" + read_file(path) : " none") + "\n";
        }
        return all;
    }
};

// A first call and a later one: the files the bridge makes are never left
// empty or torn, and the caller hears why the door ends.
void bridge_files(bool writer, bool earlier_call) {
    BridgedOnDisk b;
    if (!b.disk->mounted) GTEST_SKIP() << b.disk->why;
    if (earlier_call) {
        Caller first = b.start();
        ASSERT_TRUE(play(first, {{"Press (Enter) to continue:", "\r"},
                                 {"Do you need help?", "\r"},
                                 {"DEPT SCREEN 1", "\r"},
                                 {"Enter your Choice > ", "Q\r"},
                                 {"Closing the Door! ", ""}}));
        ASSERT_EQ(first.wait_exit(), 0);
    }
    std::string before = b.files();
    Filled full(*b.disk, writer);
    Caller door = b.start();
    EXPECT_TRUE(door.expect_sent("Error: Can't write: "));
    EXPECT_EQ(end_of_fatal_error(door), 99);
    EXPECT_EQ(b.files(), before);
}

// $door.err in the door's directory on the disk.
enum class ErrFile { filled_during_call, full_from_start, room_in_last_block };

void fatal_record(bool writer, ErrFile how) {
    ShopBbs shop;
    std::string err = shop.bbs.work_dir + "/$door.err";
    std::string old =
        how == ErrFile::room_in_last_block ? "01-01-26 10:00 Corvstr 3.0\r\n x\r\n" : "";
    if (!old.empty()) write_file(err, old);
    if (how != ErrFile::filled_during_call)
        write_file(shop.bbs.users_file, read_file(shop.bbs.users_file).substr(0, 300));
    SmallDisk disk(shop.bbs.work_dir);
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    std::unique_ptr<Filled> full;
    if (how != ErrFile::filled_during_call) full = std::make_unique<Filled>(disk, writer);
    Caller door = start_remote_door(shop.bbs);
    std::string message = "Error: Error reading USER record";
    if (how == ErrFile::filled_during_call) {
        // The comment cannot reach COMMENT.dat on the full disk.
        ASSERT_TRUE(play(door, to_product_menu(1)));
        full = std::make_unique<Filled>(disk, writer);
        ASSERT_TRUE(play(door, {{"", "C\r"},
                                {"a blank response will return you to the menu", "LOST\r"},
                                {"LOST", "\r"},
                                {"your comment was NOT saved", ""}}));
        message = "Runtime error: 101";
    }
    EXPECT_TRUE(door.expect_sent(message));
    EXPECT_EQ(end_of_fatal_error(door), 99);
    if (how == ErrFile::full_from_start) {
        // Nothing to reserve room in: no file rather than an empty one, and
        // the sysop is told.
        EXPECT_FALSE(file_exists(err));
        EXPECT_NE(door.output().find("Not written: $door.err (disk full)"), std::string::npos);
    } else {
        std::string record = read_file(err);
        EXPECT_EQ(record.rfind(old, 0), 0u) << record;
        EXPECT_NE(record.find(" " + message), std::string::npos) << record;
        EXPECT_EQ(record.substr(record.size() - 2), "\r\n");
    }
    if (how == ErrFile::filled_during_call) {
        EXPECT_EQ(read_file(shop.comment_file()), "");
    }
}

TEST_P(FullDisk, LeavesEveryFileWholeOrAsItWas) {
    auto [which, writer] = GetParam();
    switch (which) {
        case 0:
            return host_files_at_the_end(writer, false);
        case 1:
            return host_files_at_the_end(writer, true);
        case 2:
            return bridge_files(writer, false);
        case 3:
            return bridge_files(writer, true);
        case 4:
            return fatal_record(writer, ErrFile::filled_during_call);
        case 5:
            return fatal_record(writer, ErrFile::full_from_start);
        case 6:
            return fatal_record(writer, ErrFile::room_in_last_block);
    }
}

const char* const full_disk_cases[] = {"PcboardSysAndUsersAtANormalEnd",
                                       "SynchronetPcboardSysAndUsersAfterAHangUp",
                                       "TheBridgesFirstCall",
                                       "TheBridgesLaterCall",
                                       "DoorErrFilledDuringTheCall",
                                       "DoorErrFullFromTheStart",
                                       "DoorErrWithRoomInItsLastBlock"};

INSTANTIATE_TEST_SUITE_P(EveryWriteBack, FullDisk,
                         ::testing::Combine(::testing::Range(0, 7), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(full_disk_cases[std::get<0>(info.param)]) +
                                    (std::get<1>(info.param) ? "_WithAWriter" : "");
                         });

// ---- Drop files the door cannot run on -------------------------------------

// The caller hears why the door ends wherever a line is named: by the drop
// file (a descriptor in DOOR32.SYS) or by VEXCOM1, also when the refused
// line of the drop file comes after the one that names the line.
struct BadDropFile {
    const char* what;
    const char* drop_name;
    bool line_by_setting;  // VEXCOM1=fd:N, else the drop file's comm handle
    const char* message;
};

void PrintTo(const BadDropFile& c, std::ostream* os) {
    *os << c.what;
}

struct RefusedDropFile : ::testing::TestWithParam<BadDropFile> {};

TEST_P(RefusedDropFile, IsToldToTheCallerOnTheLine) {
    const BadDropFile& c = GetParam();
    BbsFixture bbs;
    bbs.write();
    write_store_screens(bbs, 1);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::string handle = std::to_string(sv[0]);
    std::string drop = bbs.dir.file(c.drop_name);
    if (std::string(c.drop_name) == "DOOR.SYS") {
        std::vector<std::string> lines = door_sys_lines();
        lines.resize(25);  // 31 are the least there are
        write_file(drop, lines_text(lines));
    } else {
        Door32Fields f;
        f.comm_type = "1";
        f.comm_handle = c.line_by_setting ? "-1" : handle;
        if (std::string(c.message).find("minutes left") != std::string::npos) f.minutes_left = "-5";
        write_file(drop, door32_text(f));
    }
    if (std::string(c.message).find("Work directory") != std::string::npos)
        write_file(bbs.dir.file("CORVHOST.CNF"),
                   "WORK_DIR=" + bbs.dir.path + "/" + std::string(40, 'W') + "\r\n");
    std::vector<std::string> env = {"TERM=xterm"};
    if (c.line_by_setting) env.push_back("VEXCOM1=fd:" + handle);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    DoorProcess d;
    d.caller = sv[1];
    d.start(DoorLaunch{{bbs.config_file, drop}, bbs.work_dir, env, devnull, {sv[0]}, "", out[1]});
    close(sv[0]);
    close(devnull);
    close(out[1]);
    EXPECT_TRUE(d.expect(std::string("Error: ") + c.message));
    EXPECT_TRUE(d.expect("Fatal Error!  Returning to system..."));
    EXPECT_EQ(d.wait_exit(), 99);  // after the 15-second pause
    std::string stdout_text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) stdout_text.append(buf, size_t(n));
    close(out[0]);
    EXPECT_NE(stdout_text.find(c.message), std::string::npos) << stdout_text;
    EXPECT_NE(read_file(bbs.work_dir + "/$door.err").find(c.message), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, RefusedDropFile,
    ::testing::Values(BadDropFile{"Door32NegativeTimeLeft", "DOOR32.SYS", false,
                                  "Invalid DOOR32.SYS, line 9 (minutes left): \"-5\" is negative"},
                      BadDropFile{"Door32NegativeTimeLeftVexcom1", "DOOR32.SYS", true,
                                  "Invalid DOOR32.SYS, line 9 (minutes left): \"-5\" is negative"},
                      BadDropFile{"DoorSysLineMissingVexcom1", "DOOR.SYS", true,
                                  "Invalid DOOR.SYS, line 28 (total uploads) is missing"},
                      BadDropFile{"BadCorvhostValue", "DOOR32.SYS", false,
                                  "Work directory name longer than 38"},
                      BadDropFile{"BadCorvhostValueVexcom1", "DOOR32.SYS", true,
                                  "Work directory name longer than 38"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
