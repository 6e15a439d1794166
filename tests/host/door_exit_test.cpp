// tests/host/door_exit_test.cpp - the logoff work (minutes, closing words,
// caller-log lines, the event hand-over) and what close_door writes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_exit.h"
#include "host/door_state.h"
#include "host/time_limits.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "support/utilities.h"
#include "tests/support/bbs_fixture.h"

namespace {

// The Logoff tests fill the global door in this process, fix the clock, call logoff_accounting or
// one of the smaller functions, and then read door, the screen and the log file. The CloseDoor
// tests instead run a start, a change to door and close_door in a child process, because
// close_door ends the process that calls it. They can judge only the exit code, the output and the
// files left behind. In both groups the clock must be set before the tested code runs, and changed
// sys or user fields count only after load() or bbs.write().
const std::string stars(62, '*');

// The caller log's lines without their CR LF and trailing blanks.
std::vector<std::string> log_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::string all = read_file(path);
    size_t at = 0;
    // After the loop, at stands just past the last CR LF, so it equals the file size only when
    // nothing follows that pair. An empty file passes that check and gives no lines.
    for (size_t end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = all.substr(at, end - at);
        // The width is checked before the blanks are trimmed, so a line written too short or too
        // long fails here even when its text is right.
        EXPECT_EQ(line.size(), 62u) << line;
        // For a line of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    EXPECT_EQ(at, all.size()) << "a line without CR LF";
    return lines;
}

// Sets up a caller who logged on at 10:00 with the clock at 10:45 on 5 March 2026, so a test that
// changes nothing sees a call of 45 minutes. The sys and user members are only the source of the
// raw records: a test edits them first and then calls load().
struct Logoff : ::testing::Test {
    ScratchDir dir;
    PcbSysFields sys;
    UserFields user;

    void SetUp() override {
        sys.logon_minute = 600;
        sys.logon_time_text = "10:00";
        user.last_on_date = "260305";
        // door, cmdline and line_counter are globals shared by the tests in this process, so
        // leftovers are cleared before the fields below are filled in.
        door = DoorState{};
        door.logged_off = true;  // the logoff work is done for a caller the door logged off
        door.call_mode = '-';
        door.caller_log_file = dir.file("CALLER");
        door.system_dir = dir.path;
        door.first_name = "JOHN";
        door.caller_name = "JOHN DOE";
        door.ansi_graphics = true;
        cmdline.clear();
        line_counter = 0;
        now_at(10, 45);
        screen_reset();
    }
    // The fake time is global as well and would otherwise stay in force for whatever test runs
    // next.
    void TearDown() override { clock_use_system(); }

    // Moves the credit settling point along with the clock, so that no unsettled seconds lie
    // between the two when the logoff work starts.
    void now_at(int hour, int minute, int day = 5) {
        clock_use_fake(LocalTime{2026, 3, day, hour, minute, 0, 0});
        door.credit_settled_at = seconds_now();
    }
    // Builds the 128-byte drop file record and the 400-byte user record and lays them over the
    // ones in door. It has to run again after each change to sys or user, and it wipes what an
    // earlier logoff wrote into those records.
    void load() {
        std::string image = pcboard_sys_image(sys);
        std::memcpy(door.pcb_sys.bytes, image.data(), 128);
        image = user_record_image(user);
        std::memcpy(door.user.bytes, image.data(), 400);
    }
    // Puts the event at the very minute of the default clock, which already counts as due. Fields
    // set here may be changed again before the logoff work runs.
    void event_due_now() {
        door.dat.event_active = true;
        door.dat.event_time = "10:45";
        door.dat.event_margin_minutes = 5;
    }
};

TEST_F(Logoff, CountsTheMinutesOfTheCall) {
    // Row one: 23:30 to 00:20 is 30 + 20 = 50 minutes used; the new day gets 20 less 3 of credit,
    // 17, and the old 40 are dropped with the old date. Row two was already dated the new day, so
    // its 10 stay: 10 + 20 = 30. Row three adds on the same day, 30 + 45 - 5 = 70. Row four has an
    // older date and starts from zero, 45 - 5 = 40.
    struct Case {
        // The logon moment is given twice, as minute of the day and as text, and the two must
        // agree: 23 * 60 + 30 = 1410.
        int logon;
        const char* logon_text;
        int day, hour, minute;
        const char* last_on;
        int16_t today_before, credit;
        const char* want_used;
        const char* want_last_on;
        int16_t want_today;
    } cases[] = {
        // Across midnight: the whole call is used, only the new day's part counts today.
        {1410, "23:30", 6, 0, 20, "260305", 40, 3, "Minutes Used: 50", "260306", 17},
        {1410, "23:30", 6, 0, 20, "260306", 10, 0, "Minutes Used: 50", "260306", 30},
        {600, "10:00", 5, 10, 45, "260305", 30, 5, "Minutes Used: 45", "260305", 70},
        {600, "10:00", 5, 10, 45, "260301", 30, 5, "Minutes Used: 45", "260305", 40},
    };
    for (const auto& c : cases) {
        // A directory of its own gives each row an empty caller log, so lines[0] belongs to this
        // row and not to the first one.
        ScratchDir log_dir;
        door.caller_log_file = log_dir.file("CALLER");
        sys.logon_minute = int16_t(c.logon);
        sys.logon_time_text = c.logon_text;
        sys.credit_minutes = c.credit;
        user.last_on_date = c.last_on;
        user.minutes_today = c.today_before;
        load();
        now_at(c.hour, c.minute, c.day);
        logoff_accounting();
        std::vector<std::string> lines = log_lines(door.caller_log_file.str());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::string("      ") + c.want_used) << c.logon_text;
        EXPECT_EQ(user_text(door.user, userrec::last_on_date, 6), c.want_last_on) << c.logon_text;
        // The record keeps the time the caller logged on, not the time of the logoff, even when
        // the date written beside it is the day after.
        EXPECT_EQ(user_text(door.user, userrec::last_on_time, 5), c.logon_text);
        EXPECT_EQ(user_word(door.user, userrec::minutes_today), c.want_today) << c.logon_text;
        EXPECT_TRUE(door.logoff_done);
    }
}

TEST_F(Logoff, LogoffLineNamesTheNodeAndTheReason) {
    // Only mode G reads as Automatically here; '-' and 'N' both give Abnormally. The node stands
    // in brackets only on a network; without one, two blanks are left between the time and the
    // name.
    struct Case {
        char call_mode;
        bool network;
        const char* node;
        const char* want;
    } cases[] = {
        {'-', false, "", "03-05-26 (10:45)  JOHN DOE Off Abnormally"},
        {'G', false, "", "03-05-26 (10:45)  JOHN DOE Off Automatically"},
        {'N', true, "3", "03-05-26 (10:45) (3) JOHN DOE Off Abnormally"},
        {'G', true, "12", "03-05-26 (10:45) (12) JOHN DOE Off Automatically"},
    };
    for (const auto& c : cases) {
        ScratchDir log_dir;
        door.caller_log_file = log_dir.file("CALLER");
        door.call_mode = c.call_mode;
        door.dat.network = c.network;
        door.dat.node_text = c.node;
        load();
        logoff_accounting();
        // The whole log is compared, so this also fixes the order: minutes first, then the logoff
        // line, then the row of stars that closes the entry.
        std::vector<std::string> want = {"      Minutes Used: 45", c.want, stars};
        EXPECT_EQ(log_lines(door.caller_log_file.str()), want);
    }
}

TEST_F(Logoff, ClosingScreenUnlessTheLastCommandBeganWithQ) {
    // The screen is held back for a last command that is Q or starts with it. G and no command at
    // all both show it.
    struct Case {
        const char* last_command;
        bool shown;
    } cases[] = {{"", true}, {"G", true}, {"QUIT", false}, {"Q", false}};
    // The second line starts with a semicolon to prove that such a line is shown like the others
    // and not dropped.
    write_file(dir.file("CLOSING"), "GOODBYE SCREEN\r\n;SECOND LINE\r\n");
    door.dat.closing_screen = dir.file("CLOSING");
    // Logon at 10:00 plus 45 minutes allowed is exactly the present 10:45, so no time is left
    // while the closing words are being written.
    sys.minutes_allowed = 45;  // the time limit ended the call
    for (const auto& c : cases) {
        ScratchDir log_dir;
        door.caller_log_file = log_dir.file("CALLER");
        // The dump must hold this row's output alone, or a closing screen from an earlier row
        // would be found again for QUIT.
        screen_reset();
        cmdline = c.last_command;
        load();
        logoff_accounting();
        std::string shown = screen_dump();
        EXPECT_EQ(shown.find("GOODBYE SCREEN") != std::string::npos, c.shown) << c.last_command;
        EXPECT_EQ(shown.find("SECOND LINE") != std::string::npos, c.shown) << c.last_command;
        EXPECT_NE(shown.find("Thanks for calling, JOHN!"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Minutes Used: 45"), std::string::npos);
        EXPECT_LT(line_counter, 0);
        EXPECT_TRUE(door.logged_off);
        // Three lines are the normal entry; a fourth would mean that writing to a caller with no
        // time left had set off the limit handling once more.
        EXPECT_EQ(log_lines(door.caller_log_file.str()).size(), 3u) << "the limit logged again";
    }
}

TEST_F(Logoff, ExitAfterCallMarksAFreeSysopFlag) {
    // The X goes only into a blank flag. An N already there is kept, and without exit_after_call
    // the blank stays as well.
    struct Case {
        bool exit_after_call;
        char before, after;
    } cases[] = {{true, ' ', 'X'}, {true, 'N', 'N'}, {false, ' ', ' '}};
    for (const auto& c : cases) {
        door.dat.exit_after_call = c.exit_after_call;
        sys.sysop_flag = c.before;
        load();
        logoff_accounting();
        EXPECT_EQ(sysop_flag(door.pcb_sys), c.after);
    }
}

TEST_F(Logoff, DueEventIsHandedOverAsEventBat) {
    // A present EVENT.SYS always ends up as EVENT.BAT, replacing an old one. With no EVENT.SYS an
    // old EVENT.BAT is left as it was and none is made up, yet the event still counts as run and
    // is logged.
    struct Case {
        bool sys_exists, bat_exists;
        const char* want_bat;  // nullptr: no EVENT.BAT
    } cases[] = {
        {true, false, "REM NIGHTLY\r\n"},
        {true, true, "REM NIGHTLY\r\n"},
        {false, false, nullptr},
        {false, true, "REM OLD\r\n"},
    };
    for (const auto& c : cases) {
        ScratchDir sys_dir;
        door.system_dir = sys_dir.path;
        door.caller_log_file = sys_dir.file("CALLER");
        // door lives on from row to row, so the flag must be lowered or the check below would pass
        // on the previous row's result.
        door.event_ran = false;
        if (c.sys_exists) write_file(sys_dir.file("EVENT.SYS"), "REM NIGHTLY\r\n");
        if (c.bat_exists) write_file(sys_dir.file("EVENT.BAT"), "REM OLD\r\n");
        event_due_now();
        load();
        logoff_accounting();
        EXPECT_TRUE(door.event_ran);
        EXPECT_FALSE(file_exists(sys_dir.file("EVENT.SYS")));
        EXPECT_EQ(file_exists(sys_dir.file("EVENT.BAT")), c.want_bat != nullptr);
        if (c.want_bat) {
            EXPECT_EQ(read_file(sys_dir.file("EVENT.BAT")), c.want_bat);
        }
        std::vector<std::string> lines = log_lines(door.caller_log_file.str());
        // The three lines of the logoff entry come first; the event adds its own line and a second
        // row of stars.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[3], "      Scheduled Event ran at 10:45");
        EXPECT_EQ(lines[4], stars);
    }
}

TEST_F(Logoff, EventNotYetDueStaysWithTheBbs) {
    write_file(dir.file("EVENT.SYS"), "REM NIGHTLY\r\n");
    event_due_now();
    // One minute past the clock is enough to hold the event back, although the margin is 5
    // minutes: the margin does not make it run early.
    door.dat.event_time = "10:46";
    load();
    logoff_accounting();
    EXPECT_FALSE(door.event_ran);
    EXPECT_TRUE(file_exists(dir.file("EVENT.SYS")));
    EXPECT_FALSE(file_exists(dir.file("EVENT.BAT")));
    EXPECT_EQ(log_lines(door.caller_log_file.str()).size(), 3u);
}

TEST_F(Logoff, RenamedEventGetsThePresentDate) {
    write_file(dir.file("EVENT.SYS"), "REM NIGHTLY\r\n");
    // A plain rename keeps the modification time, so the file is aged first to show whether
    // hand_over_event gives it a new one.
    struct utimbuf old_times = {631152000, 631152000};  // 1990
    ASSERT_EQ(utime(dir.file("EVENT.SYS").c_str(), &old_times), 0);
    hand_over_event(dir.file("EVENT.SYS"), dir.file("EVENT.BAT"));
    struct stat st;
    ASSERT_EQ(stat(dir.file("EVENT.BAT").c_str(), &st), 0);
    // Asks only for a stamp more than a day later than the old one, so the test does not depend on
    // the exact present time.
    EXPECT_GT(st.st_mtime, 631152000 + 86400);
    EXPECT_EQ(read_file(dir.file("EVENT.BAT")), "REM NIGHTLY\r\n");
}

TEST_F(Logoff, UpdateLastOnDateStartsANewDay) {
    struct Case {
        const char* last_on;
        int16_t want_today;
    } cases[] = {{"260305", 33}, {"260304", 0}, {"250305", 0}, {"      ", 0}};
    // The clock stands at 260305 and all six characters count: 250305 is the same day a year
    // earlier and still clears the 33 minutes, as does a blank date.
    for (const auto& c : cases) {
        user.last_on_date = c.last_on;
        user.minutes_today = 33;
        load();
        update_last_on_date();
        EXPECT_EQ(user_text(door.user, userrec::last_on_date, 6), "260305");
        EXPECT_EQ(user_word(door.user, userrec::minutes_today), c.want_today) << c.last_on;
    }
}

TEST_F(Logoff, CopyWholeFileCopiesEveryByte) {
    // Covers an empty file, a small one, 61440 bytes, exactly twice that, and a size that is no
    // multiple of it, so that both even and ragged ends are tried.
    for (size_t size : {size_t(0), size_t(100), size_t(61440), size_t(122880), size_t(150001)}) {
        std::string bytes(size, '\0');
        // The i / 251 term keeps the pattern from repeating every 256 bytes. Byte 0 is 0 but byte
        // 61440 is 244, so a block written twice or in the wrong place would show.
        for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);
        write_file(dir.file("SOURCE"), bytes);
        // The target already holds 29 bytes, so the empty and the short copy show that old content
        // is cut off and not merely overwritten at the front.
        write_file(dir.file("DEST"), "something longer than nothing");
        EXPECT_TRUE(copy_whole_file(dir.file("SOURCE"), dir.file("DEST"))) << size;
        EXPECT_EQ(read_file(dir.file("DEST")), bytes) << size;
        EXPECT_TRUE(file_exists(dir.file("SOURCE")));
    }
}

TEST_F(Logoff, CopyWholeFileWithoutSource) {
    // The false result must come before the target is created, or a missing source would leave an
    // empty DEST behind.
    EXPECT_FALSE(copy_whole_file(dir.file("MISSING"), dir.file("DEST")));
    EXPECT_FALSE(file_exists(dir.file("DEST")));
}

// A file-size limit in a child stands in for a full disk: the part copy goes,
// the message is logged, and EVENT.SYS stays for the BBS.
TEST_F(Logoff, FullDiskLeavesNoHalfEventBat) {
    write_file(dir.file("EVENT.SYS"), std::string(150000, 'E'));
    write_file(dir.file("EVENT.BAT"), "REM OLD\r\n");
    ChildResult r = run_child([&] {
        // Going over the limit raises SIGXFSZ, which kills the process by default. Ignored, it
        // lets the write fail with an error that the code can handle.
        signal(SIGXFSZ, SIG_IGN);
        // The limit lies between nothing and the 150000 bytes of EVENT.SYS, so the copy starts
        // well and fails part way. It is set in the child because a lowered hard limit cannot
        // normally be raised again.
        struct rlimit limit = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        hand_over_event(dir.file("EVENT.SYS"), dir.file("EVENT.BAT"));
        _exit(0);
    });
    ASSERT_EQ(r.exit_code, 0);
    // The old EVENT.BAT is gone too: after a failed copy there is none at all, neither the old
    // commands nor half of the new ones.
    EXPECT_FALSE(file_exists(dir.file("EVENT.BAT")));
    EXPECT_EQ(read_file(dir.file("EVENT.SYS")).size(), 150000u);
    std::vector<std::string> want = {"      Sorry, no disk space for " + dir.file("EVENT.BAT")};
    EXPECT_EQ(log_lines(door.caller_log_file.str()), want);
}

// close_door in a child: a whole start from the fixture BBS, then the end.
struct CloseDoor : ::testing::Test {
    BbsFixture bbs;
    std::string sys_before;

    // With 60 minutes allowed from 10:00 and the child's clock at 10:45, the caller still has time
    // left, so no test here ends through the limit.
    void SetUp() override {
        bbs.sys.connect_speed = "Local";
        bbs.sys.logon_minute = 600;
        bbs.sys.logon_time_text = "10:00";
        bbs.sys.minutes_allowed = 60;
        bbs.users[0].option_bits = 0x44;
    }
    ChildResult run(const std::vector<std::string>& extra,
                    const std::function<void()>& before_close, bool banner = false) {
        bbs.write();
        // Taken after the files are written and before the child runs, this is the drop file as
        // the door found it, for the comparisons afterwards.
        sys_before = read_file(bbs.pcboard_sys);
        return run_child(
            [&] {
                // Set inside the child, so the parent's clock stays untouched and this fixture
                // needs no TearDown.
                clock_use_fake(LocalTime{2026, 3, 5, 10, 45, 0, 0});
                ArgvHolder args(bbs.command_line(extra));
                start_door(args.argc(), args.argv());
                open_door();
                before_close();
                close_door(banner);
            },
            bbs.work_dir);
    }
    // Records count from 1 and are 400 bytes long, so n = 2 starts at byte 400.
    std::string user_record(int n = 1) {
        return read_file(bbs.users_file).substr(size_t(n - 1) * 400, 400);
    }
};

TEST_F(CloseDoor, NormalEndWritesBothRecordsBack) {
    ChildResult r = run({}, [] {
        // The credit is given in seconds and stored in minutes: 300 / 60 = 5, found below as a low
        // byte of 5 and a high byte of 0.
        add_time_credit(300);
        door.user.bytes[userrec::option_bits] = 0x40;
    });
    ASSERT_EQ(r.exit_code, 0) << r.stdout_text;
    std::string sys = read_file(bbs.pcboard_sys);
    ASSERT_EQ(sys.size(), 128u);
    // The length is passed because the text holds a zero byte, where a plain C string would end.
    EXPECT_EQ(sys.substr(78, 2), std::string("\x05\x00", 2));
    EXPECT_EQ(sys.substr(0, 78), sys_before.substr(0, 78));
    // Bytes 80 to 110 are left out of the comparison; those before the credit word and from 111 on
    // must come back unchanged.
    EXPECT_EQ(sys.substr(111), sys_before.substr(111));
    EXPECT_EQ(uint8_t(user_record()[userrec::option_bits]), 0x40);
    EXPECT_FALSE(file_exists(bbs.caller_log));
    EXPECT_EQ(r.stdout_text.find("Returning to system"), std::string::npos);
}

TEST_F(CloseDoor, LogoffByTheDoorBlanksTheDropFile) {
    ChildResult r = run({}, [] { door.logged_off = true; });
    ASSERT_EQ(r.exit_code, 0) << r.stdout_text;
    std::string sys = read_file(bbs.pcboard_sys);
    ASSERT_EQ(sys.size(), 128u);
    EXPECT_EQ(sys.substr(0, 9), sys_before.substr(0, 9));
    // Only the first 9 bytes survive a logoff by the door; the other 119 of the 128 become blanks.
    EXPECT_EQ(sys.substr(9), std::string(119, ' '));
    std::vector<std::string> want = {"      Minutes Used: 45",
                                     "03-05-26 (10:45)  JOHN DOE Off Abnormally", stars};
    EXPECT_EQ(log_lines(bbs.caller_log), want);
    EXPECT_EQ(user_record().substr(userrec::last_on_time, 5), "10:00");
    EXPECT_NE(r.stdout_text.find("Thanks for calling, JOHN"), std::string::npos);
}

TEST_F(CloseDoor, LocalModeWritesOnlyTheUserRecord) {
    bbs.write_sys = false;
    ChildResult r = run({"LOCAL"}, [] {
        door.user.bytes[userrec::option_bits] = 0x40;
        // Even a caller marked as logged off leaves no drop file and no caller log in local mode,
        // while the changed option bits still reach the USERS file.
        door.logged_off = true;
    });
    ASSERT_EQ(r.exit_code, 0) << r.stdout_text;
    EXPECT_FALSE(file_exists(bbs.pcboard_sys));
    EXPECT_FALSE(file_exists(bbs.caller_log));
    EXPECT_EQ(uint8_t(user_record()[userrec::option_bits]), 0x40);
}

TEST_F(CloseDoor, BannerWhenAsked) {
    // The version line appears in both modes when the banner is asked for, but the words about
    // returning to the system only for a remote start.
    struct Case {
        std::vector<std::string> extra;
        bool returning;
    } cases[] = {{{}, true}, {{"LOCAL"}, false}};
    for (const auto& c : cases) {
        ChildResult r = run(
            c.extra, [] {}, true);
        ASSERT_EQ(r.exit_code, 0) << r.stdout_text;
        EXPECT_NE(r.stdout_text.find("Vexlin door runtime 3.0 of 06-02-89"), std::string::npos)
            << r.stdout_text;
        EXPECT_EQ(r.stdout_text.find("Returning to system.  Please wait...") != std::string::npos,
                  c.returning);
    }
}

}  // namespace
