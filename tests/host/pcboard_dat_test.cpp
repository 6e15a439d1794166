// tests/host/pcboard_dat_test.cpp - PCBOARD.DAT by line position: every kept
// setting and derived value, the kinds of reads, "#" lines, short files and
// the version warning.
#include <gtest/gtest.h>

#include "host/door_state.h"
#include "host/pcboard_dat.h"
#include "host/user_record.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/bbs_fixture.h"

namespace {

// Tests change fields of bbs.dat, call load() and check the global door state it leaves behind.
// raw_lines, inserted_before and line_count bend the file itself where a test is about line
// positions. The clock is fake for the length of each test and goes back to the system clock
// afterwards, so the fixed time does not leak into other tests.
struct PcbDat : ::testing::Test {
    BbsFixture bbs;
    void SetUp() override { clock_use_fake(LocalTime{2026, 12, 22, 10, 30, 0, 0}); }
    void TearDown() override { clock_use_system(); }
    // Writes the BBS and reads PCBOARD.DAT into a fresh door state.
    void load(const char* connect = "Local", char graphics = 'Y') {
        // The order matters: the files must be on disk before the read, and init_door_for has to
        // come before the connection values, which a fresh door state would wipe out. The drop
        // file is not read here, so those values are put in by hand; load_pcboard_dat derives the
        // characters per second and the seven-bit flag from them.
        bbs.write();
        init_door_for(bbs);
        // Only the first letter is looked at, so "Local" counts as local and a speed such as
        // "2400" does not.
        door.local_connect = connect[0] == 'L';
        door.connect_text = connect;
        door.pcb_sys.bytes[pcbsys::graphics_mode] = uint8_t(graphics);
        load_pcboard_dat();
    }
};

TEST_F(PcbDat, EverySettingComesFromItsLine) {
    // A reference, not a copy: the changes below must reach bbs.dat, which load() writes out.
    PcbDatFields& f = bbs.dat;
    f.sysop_name = "THE SYSOP";
    f.local_graphics = true;
    f.closing_screen = "C:\\PCB\\GOODBYE";
    f.port_line = "COM2";
    f.modem_offhook_command = "ATH1";
    f.transmit_ignores_cts = true;
    f.offhook_after_logoff = true;
    f.allow_all_chars = true;
    f.exit_after_call = true;
    f.subscription_mode = true;
    f.keep_escape_in_input = true;
    f.keyboard_timeout_minutes = 7;
    f.network = true;
    f.node_text = "2";
    f.archive_ext = ".ARC";
    // Each macro gets its own number, so one read from a neighbouring line would show. Index 0
    // holds "MACRO 1" and index 9 "MACRO 10".
    for (int i = 0; i < 10; ++i) f.sysop_macros[i] = "MACRO " + std::to_string(i + 1);
    f.event_active = true;
    f.event_time = "03:15";
    f.event_margin_minutes = 12;
    f.no_event_cut = true;
    f.printer_number = "2";
    load();
    const PcbDatSettings& d = door.dat;
    EXPECT_EQ(d.sysop_name, "THE SYSOP");
    EXPECT_TRUE(d.local_graphics);
    EXPECT_EQ(d.users_file, bbs.users_file);
    EXPECT_EQ(d.caller_log_name, bbs.dat.caller_log_name);
    EXPECT_EQ(d.node_file, bbs.dat.node_file);
    EXPECT_EQ(d.closing_screen, "C:\\PCB\\GOODBYE");
    // Ports count from zero in the door state, so "COM2" becomes 1.
    EXPECT_EQ(door.com_port, 1);
    EXPECT_EQ(d.modem_offhook_command, "ATH1");
    EXPECT_TRUE(d.transmit_ignores_cts);
    // This setting is kept twice, in door.dat and in door itself, and both have to follow the
    // line.
    EXPECT_TRUE(door.transmit_ignores_cts);
    EXPECT_TRUE(d.offhook_after_logoff);
    EXPECT_TRUE(d.allow_all_chars);
    EXPECT_TRUE(d.exit_after_call);
    EXPECT_TRUE(d.subscription_mode);
    EXPECT_TRUE(d.keep_escape_in_input);
    EXPECT_EQ(d.keyboard_timeout_minutes, 7);
    EXPECT_TRUE(d.network);
    EXPECT_EQ(d.node_text, "2");
    EXPECT_EQ(d.archive_ext, ".ARC");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(d.sysop_macros[i], "MACRO " + std::to_string(i + 1));
    EXPECT_TRUE(d.event_active);
    EXPECT_EQ(d.event_time, "03:15");
    EXPECT_EQ(d.event_margin_minutes, 12);
    EXPECT_TRUE(d.no_event_cut);
    EXPECT_EQ(d.printer_number, "2");
    // With the network flag on, the node text is added to the log name, so each node has its own
    // log; here "2" goes on the end.
    EXPECT_EQ(door.caller_log_file, bbs.dat.caller_log_name + "2");
}

// The counterpart of the test above, on the fixture's own defaults: without the network flag the
// log name stays as the file gives it.
TEST_F(PcbDat, FlagsOffAndNoNetworkKeepThePlainLogName) {
    load();
    const PcbDatSettings& d = door.dat;
    // The flags are joined into one check, so a failure says that some flag is on but not which
    // one.
    EXPECT_FALSE(d.transmit_ignores_cts || d.offhook_after_logoff || d.allow_all_chars ||
                 d.exit_after_call || d.subscription_mode || d.keep_escape_in_input || d.network ||
                 d.event_active || d.no_event_cut);
    EXPECT_EQ(door.caller_log_file, bbs.dat.caller_log_name);
    EXPECT_EQ(door.com_port, 0);
}

TEST_F(PcbDat, KindsOfReads) {
    // Numbers may have leading blanks, but "5 min", an empty line and 40000, which is over the
    // 16-bit limit of 32767, all give 0. Only nine characters count: eight blanks and "12" leave
    // just the "1". A flag is on for "-1", "Y" and "Yes", and off for "y", " 0" and an empty line.
    struct Case {
        int line;
        const char* text;
        // Pointers to members let one table cover both kinds of setting. Each row fills either
        // number or flag and leaves the other null, because the loop picks the field by testing
        // number.
        int16_t PcbDatSettings::*number;
        bool PcbDatSettings::*flag;
        int want;
    } cases[] = {
        {89, " 5", &PcbDatSettings::keyboard_timeout_minutes, nullptr, 5},
        {89, "5 min", &PcbDatSettings::keyboard_timeout_minutes, nullptr, 0},
        {89, "", &PcbDatSettings::keyboard_timeout_minutes, nullptr, 0},
        {89, "-3", &PcbDatSettings::keyboard_timeout_minutes, nullptr, -3},
        {89, "40000", &PcbDatSettings::keyboard_timeout_minutes, nullptr, 0},
        {89, "        12", &PcbDatSettings::keyboard_timeout_minutes, nullptr, 1},  // first 9
        {114, "abc", &PcbDatSettings::event_margin_minutes, nullptr, 0},
        {57, "-1", nullptr, &PcbDatSettings::transmit_ignores_cts, 1},
        {57, "Y", nullptr, &PcbDatSettings::transmit_ignores_cts, 1},
        {57, "y", nullptr, &PcbDatSettings::transmit_ignores_cts, 0},
        {57, " 0", nullptr, &PcbDatSettings::transmit_ignores_cts, 0},
        {57, "", nullptr, &PcbDatSettings::transmit_ignores_cts, 0},
        {81, "Yes", nullptr, &PcbDatSettings::subscription_mode, 1},
    };
    for (const auto& c : cases) {
        // The assignment replaces the whole list, so the line changed by the previous case is back
        // to its default.
        bbs.dat.raw_lines = {{c.line, c.text}};
        load();
        int got = c.number ? door.dat.*c.number : int(door.dat.*c.flag);
        EXPECT_EQ(got, c.want) << "line " << c.line << " [" << c.text << "]";
    }
}

// The port is the number after "COM" less one. "NONE", an empty line and "COM" without a digit
// give -1, no port. load() uses a local connect here, which shows that the port line is read the
// same way for local callers.
TEST_F(PcbDat, PortLine) {
    struct Case {
        const char* text;
        int want;
    } cases[] = {{"COM1", 0}, {"COM2", 1}, {"NONE", -1}, {"", -1}, {"COM", -1}};
    for (const auto& c : cases) {
        bbs.dat.port_line = c.text;
        load();
        EXPECT_EQ(door.com_port, c.want) << c.text;
    }
}

// Up to 9600 the result is a tenth of the speed, so 2400 gives 240. For 19200 and 38400 it is a
// twentieth, 960 and 1920. A local caller gets 960, the same as 9600, and "14.4K" gives 14, the
// digits before the point.
TEST_F(PcbDat, CharactersPerSecondFromTheConnectSpeed) {
    struct Case {
        const char* connect;
        int want;
    } cases[] = {{"19200", 960}, {"2400", 240}, {"38400", 1920}, {"Local", 960},
                 {"1200", 120},  {"9600", 960}, {"14.4K", 14}};
    for (const auto& c : cases) {
        load(c.connect);
        EXPECT_EQ(door.chars_per_second, c.want) << c.connect;
    }
}

// Only '7' turns seven-bit on; both 'Y' and 'N' leave it off.
TEST_F(PcbDat, SevenBitFromTheGraphicsByte) {
    for (char g : {'7', 'Y', 'N'}) {
        load("2400", g);
        EXPECT_EQ(door.seven_bit, g == '7') << g;
    }
}

// The dot counts towards the four characters, so ".ARCX" loses its X. An empty line stays empty
// and no default extension takes its place.
TEST_F(PcbDat, ArchiveExtensionIsCutToFour) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {{".ARCX", ".ARC"}, {"", ""}, {".LZH", ".LZH"}};
    for (const auto& c : cases) {
        bbs.dat.archive_ext = c.text;
        load();
        EXPECT_EQ(door.dat.archive_ext, c.want) << c.text;
    }
}

TEST_F(PcbDat, HashLinesArePassedOverOnlyBySkippingReads) {
    // Before line 1 (a skipping read) and before 3 (a skip): passed over.
    bbs.dat.inserted_before = {{1, {"# comment", "#another"}}, {3, {"# skipped"}}};
    // A name other than the default "SYSOP", so the check cannot pass on a value that was there
    // anyway.
    bbs.dat.sysop_name = "THE SYSOP";
    load();
    EXPECT_EQ(door.dat.sysop_name, "THE SYSOP");
    EXPECT_EQ(door.dat.users_file, bbs.users_file);

    // A "#" line where a text read stands is that line's value and counts.
    bbs.dat.inserted_before.clear();
    bbs.dat.raw_lines = {{25, "# not a comment"}};
    load();
    EXPECT_EQ(door.dat.users_file, bbs.users_file);
    // Before a text read (line 29) it is taken as the value and shifts the rest.
    bbs.dat.raw_lines.clear();
    bbs.dat.inserted_before = {{29, {"#X"}}};
    load();
    EXPECT_EQ(door.dat.users_file, "#X");
    // The line that held the USERS file name is now one further down, where the caller log name is
    // read.
    EXPECT_EQ(door.dat.caller_log_name, bbs.users_file);
}

TEST_F(PcbDat, ShortFileReadsTheEndOfFileLine) {
    bbs.dat.line_count = 28;
    load();
    EXPECT_EQ(door.dat.sysop_name, "SYSOP");
    EXPECT_EQ(door.dat.users_file, "\x1a");
    EXPECT_EQ(door.dat.printer_number, "\x1a");
    EXPECT_FALSE(door.dat.network);
    EXPECT_EQ(door.dat.keyboard_timeout_minutes, 0);
}

// A file that ends before the USERS file line would name the null device:
// the sysop is told of the short PCBOARD.DAT, not of a bad USERS record.
TEST_F(PcbDat, ShortFileIsNamedWhenTheUsersFileIsWanted) {
    bbs.dat.line_count = 20;
    bbs.write();
    // The error ends the process, so the calls run in a child. Exit code 42 would mean that they
    // all returned; 99 is the fatal exit.
    ChildResult r = run_child(
        [&] {
            init_door_for(bbs);
            load_pcboard_dat();
            // A short file does not stop the load by itself, as the test above shows. The error is
            // due here, where the USERS file is needed.
            load_caller_record();
            process_exit(42);
        },
        bbs.work_dir);
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_NE(r.stdout_text.find("PCBOARD.DAT has fewer lines than the door reads!"),
              std::string::npos)
        << r.stdout_text;
    std::string err = read_file(bbs.work_dir + "/$door.err");
    EXPECT_NE(err.find(" Error: Too few lines in " + bbs.system_dir + "\\PCBOARD.DAT\r\n"),
              std::string::npos)
        << err;
    // The error log must not blame the USERS file as well, which would send the sysop to the wrong
    // file.
    EXPECT_EQ(err.find("USER record"), std::string::npos) << err;
}

TEST_F(PcbDat, OverlongLineDoesNotShiftTheLinesAfterIt) {
    bbs.dat.sysop_name = std::string(300, 'S');
    bbs.dat.raw_lines = {{28, std::string(255, 'x')}};  // exactly the reader's capacity
    load();
    // Of the 300 characters 254 are kept. The other 46 must be read and dropped, or they would
    // pass for the next line.
    EXPECT_EQ(door.dat.sysop_name, std::string(254, 'S'));
    EXPECT_TRUE(door.dat.local_graphics);
    EXPECT_EQ(door.dat.users_file, bbs.users_file);
    EXPECT_EQ(door.dat.printer_number, "1");
}

// The version warning goes to standard output; the door goes on either way.
TEST_F(PcbDat, VersionWarning) {
    // Text too short to hold a version warns just like a different version does.
    struct Case {
        const char* version;
        bool warned;
    } cases[] = {
        {"*** PCBoard Version 14.5 ***", false},
        {"*** PCBoard Version 15.0 ***", true},
        {"short", true},
    };
    for (const auto& c : cases) {
        bbs.dat.version_line = c.version;
        bbs.write();
        ChildResult r = run_child(
            [&] {
                init_door_for(bbs);
                load_pcboard_dat();
                // The child's door state is out of the parent's reach, so the exit code carries
                // the result: 42 if the settings were still read properly after the warning, 43 if
                // not.
                process_exit(door.dat.users_file == bbs.users_file ? 42 : 43);
            },
            bbs.work_dir);
        EXPECT_EQ(r.exit_code, 42) << c.version;
        EXPECT_EQ(
            r.stdout_text.find("Warning: DOOR not tested with this version of PCBoard!\r\n") !=
                std::string::npos,
            c.warned)
            << c.version;
    }
}

TEST_F(PcbDat, MissingFileIsAFatalErrorNamingIt) {
    bbs.write();
    // Everything is written first and only this file removed, so nothing else can be the cause of
    // the error.
    std::remove(bbs.pcboard_dat.c_str());
    ChildResult r = run_child(
        [&] {
            clock_use_fake(LocalTime{2026, 12, 22, 10, 30, 0, 0});
            init_door_for(bbs);
            load_pcboard_dat();
            process_exit(42);
        },
        bbs.work_dir);
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_NE(read_file(bbs.work_dir + "/$door.err")
                  .find(" Error: Can't open: " + bbs.system_dir + "\\PCBOARD.DAT\r\n"),
              std::string::npos);
}

}  // namespace
