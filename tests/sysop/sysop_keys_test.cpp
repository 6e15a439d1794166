// tests/sysop/sysop_keys_test.cpp - the sysop's keys and the status line as
// the sysop sees it on rows 24 and 25.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callerio/console.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "host/time_limits.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "sysop/sysop_keys.h"

namespace {

// Copies no terminating zero, and bytes past the text keep their old value. The caller must see to
// it that the text fits its field.
void set_bytes(uint8_t* at, const char* text) {
    std::memcpy(at, text, std::strlen(text));
}

// SetUp builds one known caller and draws the status line from him, so the expected rows in the
// tests depend on the values set here.
class SysopKeys : public ::testing::Test {
   protected:
    static void SetUpTestSuite() { install_console(); }

    void SetUp() override {
        // Half an hour after the 14:00 logon below, so that both times on the status line are
        // fixed.
        clock_use_fake(LocalTime{2026, 3, 5, 14, 30, 0, 0});
        screen_reset();
        console_clear_keys();
        door = DoorState{};
        // The record is text padded with blanks, so the fill has to come before the single fields
        // are written over it.
        std::memset(door.pcb_sys.bytes, ' ', sizeof door.pcb_sys.bytes);
        set_bytes(door.pcb_sys.bytes + pcbsys::display_flag, "-1");
        set_bytes(door.pcb_sys.bytes + pcbsys::alarm_flag, "-1");
        set_bytes(door.pcb_sys.bytes + pcbsys::logon_time_text, "14:00");
        // The logon time is held twice, as the text "14:00" and as minute 840 of the day; change
        // both together.
        set_sys_word(door.pcb_sys, pcbsys::logon_minute, 14 * 60);
        set_minutes_allowed(door.pcb_sys, 60);
        std::memset(door.user.bytes, ' ', sizeof door.user.bytes);
        set_bytes(door.user.bytes + userrec::city, "SPRINGFIELD, IL         ");
        set_bytes(door.user.bytes + userrec::last_on_date, "260304");
        set_user_word(door.user, userrec::times_on, 12);
        set_user_word(door.user, userrec::upload_count, 3);
        set_user_word(door.user, userrec::download_count, 4);
        // These are binary counts, and the blanks of the fill above would read as large numbers.
        // Zeroed, they give the 0k after Up= and Dn=.
        std::memset(door.user.bytes + userrec::download_bytes, 0, 16);
        door.user.bytes[userrec::last_conference] = 2;
        door.connect_text = "2400";
        door.caller_name = "JOHN DOE";
        door.program_name = "Corvstr";
        door.security_level = 20;
        printer_echo = false;
        type_ahead.clear();
        line_counter = 0;
        // Comes last because it draws the line from the fields set above.
        init_status_line();
    }
    // The clock outlives the fixture, so later tests would otherwise keep the fixed time.
    void TearDown() override { clock_use_system(); }
};

TEST_F(SysopKeys, NormalStatusLineShowsTheCallerAndTheDoor) {
    // The stored date 260304 appears as 03-04-26, and (A) stands for the alarm flag that SetUp
    // turned on with "-1".
    EXPECT_EQ(screen_dump_rows(24, 25),
              "| (2400) JOHN DOE - SPRINGFIELD, IL                         Corvstr 14:00 14:30|\n"
              "| (03-04-26)  #On=12  Sec2=20  Up=3/0k  Dn=4/0k  (A)              0 (Home)=Help|\n");
    EXPECT_EQ(cursor_row(), 23);
    // The window ends above the two status rows, which keeps the caller's scrolling output off
    // them.
    EXPECT_EQ(screen.window_bottom, 23);
    EXPECT_TRUE(status_line_shown);
}

TEST_F(SysopKeys, WithoutSecurityTheSecondRowHoldsOnlyTheFlags) {
    // Level 0 drops the date, the call count, the level and the transfer counts together; changing
    // the field shows nothing until the line is drawn again.
    door.security_level = 0;
    show_status_line(0);
    EXPECT_EQ(screen_dump_rows(25, 25),
              "|  (A)                                                            0 (Home)=Help|\n");
}

TEST_F(SysopKeys, ALongNameIsOverwrittenByTheProgramName) {
    // With 8 columns before it, 26 letters of name, 3 for the dash and the 24-byte city field, the
    // text comes to 61 columns and runs into the program name at index 59.
    door.caller_name = "BARTHOLOMEW JONATHAN SMITH";
    show_status_line(0);
    std::string row = screen_row_text(24);
    EXPECT_EQ(row.substr(59, 7), "Corvstr") << row;
}

// One key press: the flag's place in the pcb_sys record and its text before and after. The length
// of the text is the width compared, two bytes for the on/off flags and one for sysop_flag.
struct FlagKey {
    uint8_t scan;
    int offset;
    const char* before;
    const char* after;
};

TEST_F(SysopKeys, KeysToggleTheFlagsOfTheDropFile) {
    // A blank pair counts as off, so F3 turns it to "-1", and from there to " 0" rather than back
    // to blanks. Alt-N and Alt-X share one byte, so setting one replaces the other.
    const FlagKey cases[] = {
        {0x3D, pcbsys::printer_flag, "  ", "-1"},    // F3 on a blank pair
        {0x3D, pcbsys::printer_flag, "-1", " 0"},    // F3 again
        {0x3E, pcbsys::page_bell_flag, " 0", "-1"},  // F4
        {0x41, pcbsys::alarm_flag, "-1", " 0"},      // F7
        {0x31, pcbsys::sysop_flag, "X", "N"},        // Alt-N over X
        {0x31, pcbsys::sysop_flag, "N", " "},        // Alt-N again
        {0x2D, pcbsys::sysop_flag, " ", "X"},        // Alt-X
    };
    for (const auto& c : cases) {
        // Each row writes its own starting value, so no row depends on the key pressed before it.
        set_bytes(door.pcb_sys.bytes + c.offset, c.before);
        sysop_key_action(c.scan);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(door.pcb_sys.bytes + c.offset),
                              std::strlen(c.after)),
                  c.after)
            << "scan " << int(c.scan) << " from '" << c.before << "'";
    }
}

TEST_F(SysopKeys, DisplayKeyBlanksTheScreenAndBringsTheStatusLineBack) {
    // Column 1, row 5: the row looked at again after the second F9.
    set_cursor(1, 5);
    console_out("caller output");
    sysop_key_action(0x43);  // F9
    std::string blank;
    // An empty row is dumped as two bars with nothing between; all 25 are expected, so the status
    // rows must go blank too.
    for (int i = 0; i < 25; ++i) blank += "||\n";
    EXPECT_EQ(screen_dump_rows(1, 25), blank);
    sysop_key_action(0x43);
    EXPECT_EQ(screen_dump_rows(5, 5), "||\n") << "the old output stays gone";
    EXPECT_NE(screen_dump_rows(24, 24), "||\n") << "the status line is back";
}

TEST_F(SysopKeys, ArrowsChangeTheCallersTime) {
    // Compared with the value at the start, so the test does not depend on how the minutes are
    // worked out: one step up gives +5, two down from there give -5.
    int16_t left = minutes_left();
    sysop_key_action(0x48);
    EXPECT_EQ(minutes_left(), left + 5);
    sysop_key_action(0x50);
    sysop_key_action(0x50);
    EXPECT_EQ(minutes_left(), left - 5);
}

TEST_F(SysopKeys, ShiftFunctionKeyReplacesTheTypedKeys) {
    // The macros count from 0. Shift-F1 has scan code 0x54, so 0x56 is the third key and takes
    // entry 2.
    door.dat.sysop_macros[2] = "HELLO CALLER";
    type_ahead = "abc";
    sysop_key_action(0x56);  // Shift-F3
    // The waiting "abc" is discarded, not added to, and a carriage return is put after the macro
    // so that it is entered as a line.
    EXPECT_EQ(type_ahead, "HELLO CALLER\r");
}

TEST_F(SysopKeys, UnknownKeyOnlyRedrawsTheNormalLine) {
    std::string before = screen_dump_rows(1, 25);
    sysop_key_action(0x47);  // Home: the help rows
    EXPECT_NE(screen_dump_rows(24, 25), before.substr(before.size() - 2 * 83));
    // Pressed while the help rows are up, so the match with the first dump proves a redraw of the
    // normal line and not just an ignored key.
    sysop_key_action(0x5E);  // Ctrl-F1
    EXPECT_EQ(screen_dump_rows(1, 25), before);
}

TEST_F(SysopKeys, DisconnectKeyLogsTheCallerOff) {
    sysop_key_action(0x42);
    EXPECT_TRUE(door.logged_off);
}

TEST_F(SysopKeys, RemovingTheStatusLineGivesTheRowsBack) {
    remove_status_line();
    EXPECT_EQ(screen_dump_rows(24, 25), "||\n||\n");
    EXPECT_EQ(screen.window_bottom, 25);
    EXPECT_FALSE(status_line_shown);
}

struct StatusKind {
    uint8_t scan;
    const char* rows;
};

// Home, PgUp and PgDn: the help, the areas and the caller's record, whose
// password is never shown.
TEST_F(SysopKeys, OtherKindsOfTheStatusLine) {
    set_bytes(door.user.bytes + userrec::password, "SECRETWORD12");
    set_bytes(door.user.bytes + userrec::first_phone, "555-123-4567 ");
    set_bytes(door.user.bytes + userrec::second_phone, "555-765-4321 ");
    set_bytes(door.user.bytes + userrec::expiry_date, "271231");
    set_bytes(door.user.bytes + userrec::comment_1, "PAYS BY CARD");
    set_bytes(door.user.bytes + userrec::comment_2, "LIKES TEA");
    // The dump writes the arrow characters 18h and 19h as escapes, hence the doubled backslashes.
    // The expiry date is shown as stored, 271231, unlike the rearranged last-on date of the normal
    // line.
    const StatusKind cases[] = {
        {0x47,
         "|  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \\x18\\x19=+/-5min  v3.0|\n"
         "|  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat|\n"},
        {0x49,
         "|       M.........1.........2.........3.........4.........5.........6.........|\n"
         "| Areas:|\n"},
        {0x51,
         "|  555-123-4567  /  555-765-4321   E/D: 271231  P/W: ************|\n"
         "|  C1: PAYS BY CARD                     C2: LIKES TEA|\n"},
    };
    for (const auto& c : cases) {
        // A spot away from the status rows: drawing them has to put the cursor back, or the
        // caller's next output would land in the wrong place.
        set_cursor(7, 12);
        sysop_key_action(c.scan);
        EXPECT_EQ(screen_dump_rows(24, 25), c.rows) << "scan " << int(c.scan);
        EXPECT_EQ(cursor_column(), 7) << "scan " << int(c.scan);
        EXPECT_EQ(cursor_row(), 12) << "scan " << int(c.scan);
        // Rows 24 and 25 are already matched in full, stars included, so this search covers the
        // rest of the screen.
        EXPECT_EQ(screen_dump_rows(1, 23).find("SECRET"), std::string::npos);
    }
}

// On a network the node number leads the line in bright white.
TEST_F(SysopKeys, NetworkNodeLeadsTheLine) {
    door.dat.network = true;
    door.dat.node_text = "3";
    show_status_line(0);
    EXPECT_EQ(screen_row_text(24).substr(0, 8), "3 (2400)");
    // The dump gives attribute and run length: two cells in 0F, the digit and the blank after it,
    // then 70 cells in 70, black on grey.
    EXPECT_EQ(screen_dump_attrs(24).substr(0, 10), "0Fx2 70x70");
}

}  // namespace
