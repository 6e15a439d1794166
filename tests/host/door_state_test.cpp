// tests/host/door_state_test.cpp - start-up from the command line: the door
// state from parameters and environment, remote and local starts against a
// fixture BBS, and what a start, a fatal error and close_door write back.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <sstream>

#include "callerio/input.h"
#include "callerio/serial.h"
#include "host/door_exit.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/utilities.h"
#include "tests/support/bbs_fixture.h"

namespace {

// The tests for single steps call init_door_for, init_door_state or build_work_file_names in this
// process and read door directly. Those for a whole start go through a child, since a start may
// end the process: the child runs start_door and then open_door, writes the state to a report file
// and leaves with 42. The parent sets environment, clock and fixture fields beforehand and
// afterwards reads the report, the exit code and the host's files. An exit code of 99 marks a
// fatal error and 0 a close_door.
const LocalTime test_time{2026, 12, 22, 10, 30, 0, 0};

// The fields a start sets, one "name=value" line each, so that a child can
// hand them to the test.
std::string state_report() {
    // Flags come out as 0 or 1. A field that a test wants to check after a start must be listed
    // here, as the child's door is lost when it ends.
    std::ostringstream s;
    s << "call_mode=" << door.call_mode << "\n"
      << "local_mode=" << door.local_mode << "\n"
      << "local_connect=" << door.local_connect << "\n"
      << "caller_name=" << door.caller_name.view() << "\n"
      << "first_name=" << door.first_name.view() << "\n"
      << "connect_text=" << door.connect_text.view() << "\n"
      << "minutes_allowed=" << minutes_allowed(door.pcb_sys) << "\n"
      << "record=" << user_record_number(door.pcb_sys) << "\n"
      << "logon_time=" << sys_text(door.pcb_sys, pcbsys::logon_time_text, 5).view() << "\n"
      << "logon_minute=" << logon_minute(door.pcb_sys) << "\n"
      << "graphics=" << char(door.pcb_sys.bytes[pcbsys::graphics_mode]) << "\n"
      << "ansi=" << door.ansi_graphics << "\n"
      << "security=" << door.security_level << "\n"
      << "use_bios_serial=" << door.use_bios_serial << "\n"
      << "mirror_locally=" << door.mirror_locally << "\n"
      << "debug_log_open=" << door.debug_log_open << "\n"
      << "scratch_file=" << door.scratch_file.view() << "\n"
      << "debug_log_file=" << door.debug_log_file.view() << "\n"
      << "logged_off=" << door.logged_off << "\n";
    return s.str();
}

// Holds one fixture BBS per test and the path of the report. Variables set by a test are inherited
// by its child, which is how DSZLOG and VEXDEBUG reach the start.
struct DoorStart : ::testing::Test {
    BbsFixture bbs;
    std::string report_file;
    void SetUp() override {
        clock_use_fake(test_time);
        report_file = bbs.dir.file("report");
        // Both variables change what a start does, so values from the shell that runs the tests
        // must not leak in.
        unsetenv("VEXDEBUG");
        unsetenv("DSZLOG");
    }
    void TearDown() override {
        unsetenv("VEXDEBUG");
        unsetenv("DSZLOG");
        // Cleared here because the environment test sets it in this process, where it would last
        // beyond that test.
        unsetenv("EXTUSER");
        clock_use_system();
    }
    // Runs start_door and open_door in a child on the fixture's command line
    // plus extra, then after (when given); reports the state when it returns.
    ChildResult start(const std::vector<std::string>& extra,
                      const std::function<void()>& after = nullptr) {
        // Writes the files anew from the fixture fields, so changes to bbs must be made before
        // start() is called, and edits made straight to the files are overwritten.
        bbs.write();
        // A child that dies early must not leave the report of an earlier row to be read as its
        // own.
        std::remove(report_file.c_str());
        return run_child(
            [&] {
                ArgvHolder args(bbs.command_line(extra));
                start_door(args.argc(), args.argv());
                open_door();
                write_file(report_file, state_report());
                // The report is already written at this point, so what after changes does not show
                // in it. It may also end the process itself, as close_door and fatal_error do.
                if (after) after();
                // 42 differs from the 0 of close_door and the 99 of a fatal error, so it proves
                // that the child got this far.
                process_exit(42);
            },
            bbs.work_dir);
    }
    std::string report() { return read_file(report_file); }
    static bool has(const std::string& report, const std::string& line) {
        // The added line end makes the value match as a whole: record=1 is not found in record=12.
        return report.find(line + "\n") != std::string::npos;
    }
};

TEST_F(DoorStart, CommandLineFillsTheState) {
    struct Case {
        std::vector<std::string> args;
        const char* system_dir;
        const char* pcb_sys_file;
        char call_mode;
        bool nonstop;
    } cases[] = {
        {{"corvstr", "CORV.CNF", "C:\\PCB"}, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS", '-', false},
        {{"corvstr", "CORV.CNF", "C:\\"}, "C:", "C:\\PCBOARD.SYS", '-', false},
        {{"corvstr", "CORV.CNF", "C:\\PCB\\"}, "C:\\PCB\\", "C:\\PCB\\PCBOARD.SYS", '-', false},
        {{"corvstr", "CORV.CNF", "C:\\PCB", "XG"}, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS", 'X', true},
        {{"corvstr", "CORV.CNF", "C:\\PCB", "XGX"}, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS", 'X', false},
        {{"corvstr", "CORV.CNF", "C:\\PCB", "local"},
         "C:\\PCB",
         "C:\\PCB\\PCBOARD.SYS",
         'l',
         false},
        {{"corvstr", "CORV.CNF", "C:\\PCB", "N", "LOCAL"},
         "C:\\PCB",
         "C:\\PCB\\PCBOARD.SYS",
         'N',
         false},
    };
    for (const auto& c : cases) {
        ArgvHolder args(c.args);
        // The same door is set up again for each row: XG leaves nonstop_param true and the next
        // row expects false, so a start must reset it.
        init_door_state(args.argc(), args.argv());
        EXPECT_EQ(door.config_file, "CORV.CNF");
        EXPECT_EQ(door.system_dir, c.system_dir);
        EXPECT_EQ(door.pcb_sys_file, c.pcb_sys_file);
        EXPECT_EQ(door.door_bat_file, make_path(c.system_dir, "$DOOR.BAT"));
        EXPECT_EQ(door.call_mode, c.call_mode) << c.args.back();
        EXPECT_EQ(door.nonstop_param, c.nonstop) << c.args.back();
    }
}

TEST_F(DoorStart, InitialImagesAndNames) {
    init_door_for(bbs);
    std::string sys(reinterpret_cast<char*>(door.pcb_sys.bytes), 128);
    // The expected drop file record is blank but for three entries: -1 at the front, and the two
    // speeds side by side, since 13 + 5 = 18.
    std::string want(128, ' ');
    want.replace(0, 2, "-1");
    want.replace(13, 5, "19200");
    want.replace(18, 5, "Local");
    EXPECT_EQ(sys, want);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(door.user.bytes), 400), std::string(400, '\0'));
    EXPECT_EQ(door.program_name, "Quorlex");
    EXPECT_EQ(door.runtime_version, "3.0 of 06-02-89");
    EXPECT_EQ(door.activity, '0');
    EXPECT_TRUE(door.local_connect && door.use_bios_serial && door.mirror_locally);
    // The settling point is kept in seconds since midnight: 10:30 is 36000 + 1800 = 37800. Time is
    // therefore counted from the start-up itself.
    EXPECT_EQ(door.credit_settled_at, 10 * 3600 + 30 * 60);
    for (const ActivityEntry& e : door.activity_table) {
        // A rate and factor of 1.0 leave time as it is when multiplied, where zeros would wipe it
        // out.
        EXPECT_EQ(e.counter, 0);
        EXPECT_EQ(e.rate, 1.0);
        EXPECT_EQ(e.factor, 1.0);
    }
}

TEST_F(DoorStart, EnvironmentNamesWithTheirDefaults) {
    unsetenv("COMSPEC");
    unsetenv("EXTUSER");
    unsetenv("CONFINFO");
    init_door_for(bbs);
    // Without DSZLOG the log falls back to a file in the system directory; EXTUSER and CONFINFO
    // fall back to their own names.
    EXPECT_EQ(door.dsz_log_file, make_path(bbs.system_dir, "$DOOR.LOG"));
    EXPECT_EQ(door.comspec, "");
    EXPECT_EQ(door.extuser_name, "EXTUSER");
    EXPECT_EQ(door.confinfo_name, "CONFINFO");

    setenv("DSZLOG", "/tmp/dsz.log", 1);
    setenv("EXTUSER", "EXT2", 1);
    // A second start-up in the same process must see the new values, so the environment is read
    // each time and not remembered.
    init_door_for(bbs);
    EXPECT_EQ(door.dsz_log_file, "/tmp/dsz.log");
    EXPECT_EQ(door.extuser_name, "EXT2");
}

TEST_F(DoorStart, WorkFileNames) {
    init_door_for(bbs);
    // The names are built from the user record and the configuration data, so both must be in door
    // before build_work_file_names is called.
    door.user.bytes[userrec::scratch_number] = 7;
    door.dat.archive_ext = ".ZIP";
    build_work_file_names();
    EXPECT_EQ(door.scratch_file, "7.ZIP");
    EXPECT_EQ(door.mail_file, "7.ZIP");
    EXPECT_EQ(door.result_file, "\\$DOOR.RES");
    EXPECT_EQ(door.debug_log_file, "DEBUG.OUT");
    // Only the debug log takes the node number, and only on a network: node 2 turns DEBUG.OUT into
    // DEBUG2.OUT.
    door.dat.network = true;
    door.dat.node_text = "2";
    door.dat.archive_ext = ".ARC";
    door.user.bytes[userrec::scratch_number] = 0;
    build_work_file_names();
    // A scratch number of zero is a number like the others and gives 0.ARC, not a name without
    // digits.
    EXPECT_EQ(door.scratch_file, "0.ARC");
    EXPECT_EQ(door.debug_log_file, "DEBUG2.OUT");
}

TEST_F(DoorStart, TooFewParametersShowUsageAndEndWithNinetyNine) {
    bbs.write();
    ChildResult r = run_child(
        [&] {
            // Program name and configuration file alone: the system directory is the parameter
            // that is lacking.
            ArgvHolder args({"corvstr", "CORV.CNF"});
            start_door(args.argc(), args.argv());
            open_door();
            process_exit(42);
        },
        bbs.work_dir);
    // 99 and not 42 shows that the start ended the process before the child reached its last line.
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_NE(r.stdout_text.find("\r\nUsage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n"
                                 "Example: vexlin vexlin.cnf c:\\pcb2 LOCAL\r\n\a\a\r\n"),
              std::string::npos)
        << r.stdout_text;
    // The message also goes to $door.err in the working directory, as without a system directory
    // there is no host log to write to.
    EXPECT_NE(read_file(bbs.work_dir + "/$door.err")
                  .find("Vexlin 3.0 of 06-02-89\r\n Error:  Invalid command parameters\r\n"),
              std::string::npos);
}

TEST_F(DoorStart, LocalStartFakesTheSysopAsCaller) {
    // LOCAL is recognised as the first extra parameter or after another one. The fixture's
    // local_graphics setting then decides both the ansi flag and the Y or N in the drop file
    // record.
    struct Case {
        std::vector<std::string> extra;
        bool local_graphics;
    } cases[] = {{{"LOCAL"}, true}, {{"N", "LOCAL"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.front());
        bbs.write_sys = false;  // local mode never reads it
        bbs.dat.local_graphics = c.local_graphics;
        bbs.users[0].security = 110;
        bbs.config.first_line = "I";  // not read in local mode
        ChildResult r = start(c.extra);
        EXPECT_EQ(r.exit_code, 42) << r.stdout_text;
        std::string s = report();
        // The mode becomes K whatever was typed, here both for LOCAL and for N.
        EXPECT_TRUE(has(s, "call_mode=K")) << s;
        EXPECT_TRUE(has(s, "local_mode=1"));
        EXPECT_TRUE(has(s, "local_connect=1"));
        EXPECT_TRUE(has(s, "caller_name=SYSOP"));
        EXPECT_TRUE(has(s, "first_name=SYSOP"));
        EXPECT_TRUE(has(s, "connect_text=Local"));
        EXPECT_TRUE(has(s, "minutes_allowed=120"));
        EXPECT_TRUE(has(s, "record=1"));
        // The logon time is the moment of the start, taken from the fake clock: 10:30 is minute 10
        // * 60 + 30 = 630.
        EXPECT_TRUE(has(s, "logon_time=10:30"));
        EXPECT_TRUE(has(s, "logon_minute=630"));
        // The security level comes from the first USERS record although the caller's name is set
        // to SYSOP.
        EXPECT_TRUE(has(s, "security=110"));
        EXPECT_TRUE(has(s, "use_bios_serial=1"));
        EXPECT_TRUE(has(s, std::string("ansi=") + (c.local_graphics ? "1" : "0")));
        EXPECT_TRUE(has(s, std::string("graphics=") + (c.local_graphics ? "Y" : "N")));
        EXPECT_FALSE(file_exists(bbs.pcboard_sys));
    }
}

TEST_F(DoorStart, RemoteStartTakesTheCallerFromTheHostFiles) {
    bbs.sys.connect_speed = "2400";
    bbs.sys.full_name = "JOHN DOE";
    bbs.sys.first_name = "JOHN";
    bbs.users[0].security = 25;
    bbs.users[0].scratch_number = 3;
    // Declared ahead of start() so that it exists for as long as the child runs with a connect
    // speed of 2400.
    CallerLine line;
    ChildResult r = start({});
    EXPECT_EQ(r.exit_code, 42) << r.stdout_text;
    std::string s = report();
    EXPECT_TRUE(has(s, "call_mode=-")) << s;
    EXPECT_TRUE(has(s, "local_mode=0"));
    EXPECT_TRUE(has(s, "local_connect=0"));
    EXPECT_TRUE(has(s, "caller_name=JOHN DOE"));
    EXPECT_TRUE(has(s, "first_name=JOHN"));
    EXPECT_TRUE(has(s, "connect_text=2400"));
    EXPECT_TRUE(has(s, "security=25"));
    // The scratch number 3 of the user record has reached the file name, so the names were built
    // after that record was read.
    EXPECT_TRUE(has(s, "scratch_file=3.ZIP"));
    EXPECT_TRUE(has(s, "logged_off=0"));
    EXPECT_TRUE(has(s, "debug_log_open=0"));
}

TEST_F(DoorStart, LowerCaseLocalIsARemoteStart) {
    bbs.sys.connect_speed = "Local";
    // Only capital LOCAL selects local mode. In small letters it is an ordinary parameter whose
    // first letter becomes the mode, and local_connect is 1 merely because the connect speed reads
    // Local.
    ChildResult r = start({"local"});
    EXPECT_EQ(r.exit_code, 42) << r.stdout_text;
    std::string s = report();
    EXPECT_TRUE(has(s, "call_mode=l")) << s;
    EXPECT_TRUE(has(s, "local_mode=0"));
    EXPECT_TRUE(has(s, "local_connect=1"));
    EXPECT_TRUE(has(s, "caller_name=JOHN DOE"));
}

TEST_F(DoorStart, FirstConfigurationLineChoosesTheDrivers) {
    struct Case {
        const char* first_line;
        const char* connect;
        bool bios;
        bool mirror;
    } cases[] =
        {
            {"NONE-FILE", "2400", true, true},  // "NONE" as the file name: nothing read
            {"i", "2400", false, true},        {"H", "2400", false, true},
            {"p", "2400", true, false},        {"X", "2400", true, true},
            {"I", "Local", true, true},  // a local caller uses no port driver
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        bbs.config.first_line = c.first_line;
        bbs.sys.connect_speed = c.connect;
        bool none = std::strcmp(c.first_line, "NONE-FILE") == 0;
        if (none) {
            std::remove(bbs.config_file.c_str());
        }
        CallerLine line;
        bbs.write();
        // The removal has to follow bbs.write(). With the file gone, a start that tried to open it
        // in spite of the name NONE would end with 99.
        if (none) std::remove(bbs.config_file.c_str());
        std::remove(report_file.c_str());
        ChildResult r = run_child(
            [&] {
                // Built by hand and not by bbs.command_line(), because the NONE row needs that
                // word in place of the file's path.
                ArgvHolder args({"corvstr", none ? "NONE" : bbs.config_file, bbs.system_dir});
                start_door(args.argc(), args.argv());
                open_door();
                write_file(report_file, state_report());
                process_exit(42);
            },
            bbs.work_dir);
        EXPECT_EQ(r.exit_code, 42) << r.stdout_text;
        std::string s = report();
        EXPECT_TRUE(has(s, std::string("use_bios_serial=") + (c.bios ? "1" : "0"))) << s;
        EXPECT_TRUE(has(s, std::string("mirror_locally=") + (c.mirror ? "1" : "0"))) << s;
    }
}

TEST_F(DoorStart, MissingConfigurationFileIsFatal) {
    bbs.write();
    // Removed after the write and started without start(), which would write the file again.
    std::remove(bbs.config_file.c_str());
    CallerLine line;
    ChildResult r = run_child(
        [&] {
            ArgvHolder args(bbs.command_line());
            start_door(args.argc(), args.argv());
            open_door();
            process_exit(42);
        },
        bbs.work_dir);
    EXPECT_EQ(r.exit_code, 99);
    // The message names the full path as given on the command line, so the operator can see which
    // file was looked for.
    EXPECT_NE(read_file(bbs.work_dir + "/$door.err").find(" Error: Can't open: " + bbs.config_file),
              std::string::npos);
}

TEST_F(DoorStart, DebugLogOpensWhenVexdebugIsOn) {
    // The value is compared as a whole and without regard to case: on and ON open the log, ONX
    // does not.
    struct Case {
        const char* value;
        bool network;
        const char* file;
        bool opens;
    } cases[] = {
        {"on", false, "DEBUG.OUT", true},
        {"ON", true, "DEBUG2.OUT", true},
        {"ONX", false, "DEBUG.OUT", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("VEXDEBUG", c.value, 1);
        bbs.dat.network = c.network;
        bbs.dat.node_text = "2";
        bbs.sys.connect_speed = "Local";
        std::string log = bbs.work_dir + "/" + c.file;
        // Row one leaves a DEBUG.OUT behind, and row three expects that same name not to exist.
        std::remove(log.c_str());
        // The child closes the log before it leaves, so the parent reads a finished file that
        // holds the opening line and nothing else.
        ChildResult r = start({}, [] { close_debug_log(); });
        EXPECT_EQ(r.exit_code, 42) << r.stdout_text;
        EXPECT_TRUE(has(report(), std::string("debug_log_open=") + (c.opens ? "1" : "0")));
        if (c.opens) {
            EXPECT_EQ(read_file(log), "12-22-26 10:30 (Local) JOHN DOE\r\n");
        } else {
            EXPECT_FALSE(file_exists(log));
        }
    }
}

TEST_F(DoorStart, BreakKeysDoNotStopTheDoor) {
    // Both signals end a process by default, so reaching 42 shows that the start has changed how
    // they are handled. They are raised in the child, where they cannot hit the test runner.
    ChildResult r = start({"LOCAL"}, [] {
        raise(SIGINT);
        raise(SIGQUIT);
    });
    EXPECT_EQ(r.exit_code, 42);
}

// What reaches the host's files at the end: a normal remote end writes both
// records back exactly, a local end only the user record, a fatal error none.
TEST_F(DoorStart, RemoteEndWritesBothRecordsBackExactly) {
    bbs.sys.connect_speed = "2400";
    bbs.sys.conference = 40;
    bbs.users[0].last_conference = 40;
    // Written here only to take the two snapshots; start() writes the same content again from the
    // unchanged fixture.
    bbs.write();
    std::string sys = read_file(bbs.pcboard_sys);
    std::string users = read_file(bbs.users_file);
    CallerLine line;
    ChildResult r = start({}, [] { close_door(false); });
    EXPECT_EQ(r.exit_code, 0) << r.stdout_text;
    // The expected files are the snapshots with one byte zeroed in each, byte 65 of the drop file
    // and byte 192 of the first user record. All other bytes must come back as they were.
    sys[65] = 0;
    users[192] = 0;
    std::string sys_back = read_file(bbs.pcboard_sys);
    ASSERT_EQ(sys_back.size(), 128u);
    EXPECT_EQ(sys_back, sys);
    EXPECT_EQ(read_file(bbs.users_file), users);
}

TEST_F(DoorStart, LocalEndWritesOnlyTheUserRecord) {
    bbs.write_sys = false;
    // A second record is added so that the comparison of the whole file also shows that the door
    // writes to its own caller's slot and leaves the neighbour alone.
    UserFields second;
    second.name = "SECOND";
    bbs.users.push_back(second);
    bbs.write();
    std::string users = read_file(bbs.users_file);
    ChildResult r = start({"LOCAL"}, [] {
        door.user.bytes[userrec::option_bits] = 0;
        door.user.bytes[userrec::comment_1] = 'X';
        close_door(false);
    });
    EXPECT_EQ(r.exit_code, 0) << r.stdout_text;
    // The X put into comment_1 is the one expected difference. The zero put into option_bits must
    // match what the file already holds there.
    users[123] = 'X';
    EXPECT_EQ(read_file(bbs.users_file), users);
    EXPECT_FALSE(file_exists(bbs.pcboard_sys));
}

TEST_F(DoorStart, FatalErrorAfterStartWritesNeitherRecord) {
    bbs.sys.connect_speed = "2400";
    bbs.write();
    std::string sys = read_file(bbs.pcboard_sys);
    std::string users = read_file(bbs.users_file);
    CallerLine line;
    ChildResult r = start({}, [] {
        // Both records are changed in memory first; otherwise a wrongful write back would leave
        // the files looking the same and go unnoticed.
        door.pcb_sys.bytes[pcbsys::sysop_flag] = 'X';
        door.user.bytes[userrec::comment_1] = 'X';
        fatal_error("stop here");
    });
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(read_file(bbs.pcboard_sys), sys);
    EXPECT_EQ(read_file(bbs.users_file), users);
    // The reason is still recorded for the host: the message goes to the caller log, indented by
    // six blanks.
    EXPECT_NE(read_file(bbs.caller_log).find("      stop here"), std::string::npos);
}

}  // namespace
