// tests/host/host_settings_test.cpp - CORVHOST.CNF: the settings over their
// defaults, the lines it cannot take, and the PCBOARD.DAT made from it as the
// door's own PCBOARD.DAT reader takes it.
#include <gtest/gtest.h>

#include "host/door_state.h"
#include "host/host_settings.h"
#include "host/pcboard_dat.h"
#include "platform/clock.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/fixtures.h"

namespace {

TEST(HostSettings, SettingsInAnyCaseOverTheDefaults) {
    HostSettings s;
    // A value set beforehand stands for a default, to show that the line in the text replaces it.
    s.users_file = "DEFAULT-USERS";
    std::vector<std::string> warnings;
    // The text mixes both line ends, both comment signs, blanks around the equals sign and names
    // in upper, lower and mixed case. None of these may cause a warning.
    read_host_settings(
        "; the store under ENiGMA\r\n"
        "# a comment too\n"
        "sysop = Sam Sysop\r\n"
        "Local_Graphics=no\n"
        "USERS=/srv/store/USERS\n"
        "CALLER_LOG=/srv/store/CALLER\n"
        "NODE_FILE=/srv/store/NODES\n"
        "CLOSING_SCREEN=/srv/store/BYE\n"
        "KEYBOARD_TIMEOUT=3\n"
        "ALLOW_ALL_CHARS=yes\n"
        "EVENT_TIME=04:30\n"
        "EVENT_MARGIN=15\n"
        "EVENT_CUT=off\n"
        "PRINTER=2\n"
        "WORK_DIR=/var/lib/corvane\n"
        "PAGE_LENGTH=40\n"
        "MACRO1=Hello there!\n"
        "macro10 = Bye\n",
        s, warnings);
    // The message is only built when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(s.sysop, "Sam Sysop");
    EXPECT_FALSE(s.local_graphics);
    EXPECT_EQ(s.users_file, "/srv/store/USERS");
    EXPECT_EQ(s.caller_log, "/srv/store/CALLER");
    EXPECT_EQ(s.node_file, "/srv/store/NODES");
    EXPECT_EQ(s.closing_screen, "/srv/store/BYE");
    EXPECT_EQ(s.keyboard_timeout_minutes, 3);
    EXPECT_TRUE(s.allow_all_chars);
    EXPECT_EQ(s.event_time, "04:30");
    EXPECT_EQ(s.event_margin_minutes, 15);
    EXPECT_FALSE(s.event_cut);
    EXPECT_EQ(s.printer, "2");
    EXPECT_EQ(s.work_dir, "/var/lib/corvane");
    EXPECT_EQ(s.page_length, 40);
    // Macros are numbered from 1 in the file and from 0 in the array, so MACRO1 is macros[0] and
    // macro10 is macros[9].
    EXPECT_EQ(s.macros[0], "Hello there!");
    EXPECT_EQ(s.macros[9], "Bye");
}

TEST(HostSettings, ALineItCannotTakeIsWarnedOfAndLeavesTheDefault) {
    struct Case {
        const char* line;
        const char* warning;
    };
    // A value is taken whole or not at all: "5 min" does not count as 5, and 300 is not cut down
    // to 255. An empty value is refused for USERS, which must name a file.
    const Case cases[] = {
        {"SYSOP Sam", "line 2: no NAME=value"},
        {"SYSOPNAME=Sam", "line 2: no setting is called SYSOPNAME"},
        {"KEYBOARD_TIMEOUT=5 min",
         "line 2: KEYBOARD_TIMEOUT: \"5 min\" is not a number from 0 to 999"},
        {"PAGE_LENGTH=300", "line 2: PAGE_LENGTH: \"300\" is not a number from 0 to 255"},
        {"LOCAL_GRAPHICS=maybe", "line 2: LOCAL_GRAPHICS: \"maybe\" is not yes or no"},
        {"EVENT_TIME=25:00", "line 2: EVENT_TIME: \"25:00\" is not a time HH:MM"},
        {"USERS=", "line 2: USERS: a file name is needed"},
    };
    for (const Case& c : cases) {
        HostSettings s;
        std::vector<std::string> warnings;
        read_host_settings(std::string("\n") + c.line + "\n", s, warnings);
        // The size must be right before warnings[0] is looked at. Exactly one is expected, so a
        // bad line is not reported twice.
        ASSERT_EQ(warnings.size(), 1u) << c.line;
        EXPECT_EQ(warnings[0], c.warning);
        // Compared with a fresh HostSettings and not with fixed values, so that a changed default
        // does not break this test.
        HostSettings defaults;
        EXPECT_EQ(s.sysop, defaults.sysop);
        EXPECT_EQ(s.keyboard_timeout_minutes, defaults.keyboard_timeout_minutes);
        EXPECT_EQ(s.page_length, defaults.page_length);
        EXPECT_EQ(s.local_graphics, defaults.local_graphics);
        EXPECT_EQ(s.event_time, defaults.event_time);
        EXPECT_EQ(s.users_file, defaults.users_file);
    }
}

// The PCBOARD.DAT that is made, read by the door's PCBOARD.DAT reader.
struct MadeDat : ::testing::Test {
    ScratchDir dir;
    void SetUp() override { clock_use_fake(LocalTime{2026, 12, 22, 10, 30, 0, 0}); }
    void TearDown() override { clock_use_system(); }
    // Writes the made file, then lets the door's own reader load it from the scratch directory.
    // The door's fields are set after init_door_for so that its setup cannot replace them. The
    // fixture is gone when this returns, so the tests look only at the global door.
    void read_back(const HostSettings& s, int node, const char* port_line) {
        write_file(dir.file("PCBOARD.DAT"), pcboard_dat_from_settings(s, node, port_line));
        BbsFixture bbs;
        init_door_for(bbs);
        door.system_dir = dir.path;
        door.local_connect = false;
        door.connect_text = "38400";
        load_pcboard_dat();
    }
};

TEST_F(MadeDat, EverySettingReachesTheLineTheDoorReadsItFrom) {
    HostSettings s;
    s.sysop = "#1 Sysop";  // a "#" where a text is read stays
    s.local_graphics = false;
    s.users_file = "/srv/store/USERS";
    s.caller_log = "/srv/store/CALLER";
    s.node_file = "/srv/store/NODES";
    s.closing_screen = "/srv/store/BYE";
    s.keyboard_timeout_minutes = 3;
    s.allow_all_chars = true;
    s.event_time = "04:30";
    s.event_margin_minutes = 15;
    s.event_cut = false;
    s.printer = "2";
    for (int i = 0; i < 10; ++i) s.macros[i] = "Macro " + std::to_string(i + 1);
    s.macros[4] = "a\rline\x1a end";  // no value can end its line early
    read_back(s, 12, "COM2");
    const PcbDatSettings& d = door.dat;
    EXPECT_EQ(d.sysop_name, "#1 Sysop");
    EXPECT_FALSE(d.local_graphics);
    EXPECT_EQ(d.users_file, "/srv/store/USERS");
    EXPECT_EQ(d.caller_log_name, "/srv/store/CALLER");
    // The node number is put straight after the configured name: CALLER and node 12 make CALLER12.
    EXPECT_EQ(door.caller_log_file, "/srv/store/CALLER12");
    EXPECT_EQ(d.node_file, "/srv/store/NODES");
    EXPECT_EQ(d.closing_screen, "/srv/store/BYE");
    EXPECT_EQ(door.com_port, 1);
    // Nothing in the settings above asks for this or the next field; like exit_after_call and
    // subscription_mode below, they must come out off.
    EXPECT_FALSE(d.transmit_ignores_cts);
    EXPECT_FALSE(d.offhook_after_logoff);
    EXPECT_TRUE(d.allow_all_chars);
    EXPECT_FALSE(d.exit_after_call);
    EXPECT_FALSE(d.subscription_mode);
    EXPECT_EQ(d.keyboard_timeout_minutes, 3);
    EXPECT_TRUE(d.network);
    EXPECT_EQ(d.node_text, "12");
    EXPECT_EQ(d.archive_ext, ".ZIP");
    EXPECT_EQ(d.sysop_macros[0], "Macro 1");
    // The carriage return and the ^Z each turn into one blank. The two blanks before "end" are the
    // replaced ^Z and the blank that already followed it.
    EXPECT_EQ(d.sysop_macros[4], "a line  end");
    EXPECT_EQ(d.sysop_macros[9], "Macro 10");
    // The test switches no event on by itself: with an event time given it is active, and with the
    // defaults of the next test it is not.
    EXPECT_TRUE(d.event_active);
    EXPECT_EQ(d.event_time, "04:30");
    EXPECT_EQ(d.event_margin_minutes, 15);
    // The file holds the opposite of the setting, so event_cut off reads back as no_event_cut on.
    EXPECT_TRUE(d.no_event_cut);
    EXPECT_EQ(d.printer_number, "2");
}

TEST_F(MadeDat, TheDefaultsAndThePortLines) {
    struct Case {
        const char* port_line;
        int16_t com_port;
    };
    // COM ports count from zero, so COM1 is 0, and -1 means there is no port.
    for (const Case& c : {Case{"COM1", 0}, Case{"NONE", -1}}) {
        HostSettings s;
        // Only the two file names are given here; everything else checked below comes from the
        // defaults.
        s.users_file = "USERS";
        s.caller_log = "CALLER";
        read_back(s, 1, c.port_line);
        const PcbDatSettings& d = door.dat;
        EXPECT_EQ(door.com_port, c.com_port);
        EXPECT_EQ(d.sysop_name, "Sysop");
        EXPECT_TRUE(d.local_graphics);
        // With no node file set, the line holds the device name NUL instead of staying empty,
        // unlike the closing screen.
        EXPECT_EQ(d.node_file, "NUL");
        EXPECT_EQ(d.closing_screen, "");
        EXPECT_EQ(d.keyboard_timeout_minutes, 10);
        EXPECT_FALSE(d.allow_all_chars);
        EXPECT_FALSE(d.event_active);
        EXPECT_FALSE(d.no_event_cut);
        EXPECT_EQ(d.event_margin_minutes, 5);
        EXPECT_EQ(door.caller_log_file, "CALLER1");
        EXPECT_EQ(d.printer_number, "1");
    }
}

}  // namespace
