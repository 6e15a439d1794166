// tests/host/pcboard_sys_test.cpp - the drop file: its named views, reading
// and checking it, the invalid-record exit, and writing the image back whole.
#include <gtest/gtest.h>

#include <cstring>

#include "host/door_state.h"
#include "host/pcboard_sys.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/bbs_fixture.h"

namespace {

// Tests set fields of bbs.sys, write the files and let the door load the drop file. written()
// reads it back from disk, so the write-back tests compare real file contents and not the image in
// memory.
struct PcbSys : ::testing::Test {
    BbsFixture bbs;
    void SetUp() override { clock_use_fake(LocalTime{2026, 12, 22, 10, 30, 0, 0}); }
    void TearDown() override { clock_use_system(); }
    std::string written() { return read_file(bbs.pcboard_sys); }
};

TEST_F(PcbSys, NamedViewsReadAndWriteTheImage) {
    PcbSysRecord r;
    // Filling with blanks gives every byte a known value, so a write past the end of a field can
    // be seen.
    std::memset(r.bytes, ' ', 128);
    // Words are stored low byte first and signed: -2 is 0xFFFE, so 0xFE goes to byte 61 and 0xFF
    // to byte 62.
    set_sys_word(r, pcbsys::minutes_allowed, -2);
    EXPECT_EQ(r.bytes[61], 0xFE);
    EXPECT_EQ(r.bytes[62], 0xFF);
    EXPECT_EQ(minutes_allowed(r), -2);
    set_sys_word(r, pcbsys::user_record_number, 0x1234);
    EXPECT_EQ(r.bytes[23], 0x34);
    EXPECT_EQ(user_record_number(r), 0x1234);

    // Short text is padded with blanks to the full field width, so nothing of a longer earlier
    // value stays behind. Text that is too long is cut, as ".SPAN" is to ".SPA" below.
    set_sys_text(r, pcbsys::first_name_field, 15, "ANN");
    EXPECT_EQ(sys_text(r, pcbsys::first_name_field, 15), "ANN            ");
    set_sys_text(r, pcbsys::language_field, 4, ".SPAN");
    EXPECT_EQ(sys_text(r, pcbsys::language_field, 4), ".SPA");
    EXPECT_EQ(r.bytes[84], ' ');  // the cut text stays inside its field

    // In all four cases the first character decides: "-0" is on although its digit is 0, and " 1"
    // is off although its digit is 1.
    struct Case {
        const char* pair;
        bool on;
    } pairs[] = {{"-1", true}, {" 0", false}, {"-0", true}, {" 1", false}};
    for (const auto& c : pairs) {
        // Two bytes only, so the string's terminating zero does not run into the next field.
        std::memcpy(r.bytes + pcbsys::printer_flag, c.pair, 2);
        EXPECT_EQ(flag_on(r, pcbsys::printer_flag), c.on) << c.pair;
    }
    // Setting and toggling write the full pair, "-1" for on and " 0" for off, never the odd forms
    // that reading also accepts.
    set_flag(r, pcbsys::page_bell_flag, true);
    EXPECT_EQ(sys_text(r, pcbsys::page_bell_flag, 2), "-1");
    toggle_flag(r, pcbsys::page_bell_flag);
    EXPECT_EQ(sys_text(r, pcbsys::page_bell_flag, 2), " 0");
}

TEST_F(PcbSys, LoadTakesConnectionAndNames) {
    // The blank that pads "2400 " is dropped from the connect text. ANSI graphics is on only for
    // 'Y'; '7' turns it off just as 'N' does.
    struct Case {
        const char* connect;
        char graphics;
        const char* language;
        bool local;
        const char* connect_text;
        bool ansi;
    } cases[] = {
        {"2400 ", 'Y', "", false, "2400", true},
        {"Local", 'N', ".SPA", true, "Local", false},
        {"19200", '7', ".FR", false, "19200", false},
    };
    for (const auto& c : cases) {
        bbs.sys.connect_speed = c.connect;
        bbs.sys.graphics_mode = c.graphics;
        bbs.sys.language = c.language;
        bbs.sys.first_name = "MARY\x01";
        // Files and door state are made anew for each case, so no value can be left over from the
        // one before.
        bbs.write();
        init_door_for(bbs);
        load_pcboard_sys();
        EXPECT_EQ(door.local_connect, c.local) << c.connect;
        EXPECT_EQ(door.connect_text, c.connect_text) << c.connect;
        EXPECT_EQ(door.ansi_graphics, c.ansi) << c.connect;
        EXPECT_EQ(door.language, c.language) << c.connect;
        EXPECT_EQ(door.first_name, "MARY") << "trailing control characters go";
    }
}

TEST_F(PcbSys, ShortFileKeepsTheStartImageAndIsWrittenBackSo) {
    // Only the first 100 bytes reach the disk. The load must accept that, and the image's last 28
    // bytes keep the blanks they started with.
    bbs.sys.size = 100;
    bbs.write();
    std::string original = read_file(bbs.pcboard_sys);
    init_door_for(bbs);
    load_pcboard_sys();
    save_pcboard_sys();
    std::string back = written();
    // The size has to be asserted first, because substr throws when its start lies beyond the end
    // of the string.
    ASSERT_EQ(back.size(), 128u);
    EXPECT_EQ(back.substr(0, 100), original);
    EXPECT_EQ(back.substr(100), std::string(28, ' '));
}

TEST_F(PcbSys, WriteBackCarriesUnreadBytesAndLogoffBlanksFromByteNine) {
    bbs.sys.sysop_flag = 'N';
    bbs.sys.printer_flag = "-1";
    bbs.write();
    std::string original = read_file(bbs.pcboard_sys);
    init_door_for(bbs);
    load_pcboard_sys();
    save_pcboard_sys();
    // The whole file is compared, so bytes that the door has no use for must survive the load and
    // save too.
    EXPECT_EQ(written(), original);

    save_pcboard_sys_logged_off();
    std::string back = written();
    // The first nine bytes outlast the logoff; the other 119 of the 128 become blanks.
    EXPECT_EQ(back.substr(0, 9), original.substr(0, 9));
    EXPECT_EQ(back.substr(9), std::string(119, ' '));
}

// Hosts write longer records (Synchronet 144 bytes): what follows the 128
// bytes comes back as read, after the record, at either write-back.
TEST_F(PcbSys, HostBytesPastTheRecordComeBackUnchanged) {
    // 16 extra bytes make the 144-byte record; 900 checks that the tail is not limited to a small
    // size.
    for (size_t extra : {size_t(16), size_t(900)}) {
        SCOPED_TRACE(extra);
        bbs.sys.connect_speed = "Telne";
        bbs.sys.port_speed = "38400";
        bbs.write();
        std::string tail;
        // The values run 1, 38, 75 and so on, wrapping at 256. As 37 is odd, all 256 byte values
        // turn up within the 900, including zero, line ends and 0x1A, so a write-back that treats
        // the tail as text would be noticed.
        for (size_t i = 0; i < extra; ++i) tail.push_back(char(i * 37 + 1));
        std::string original = read_file(bbs.pcboard_sys) + tail;
        write_file(bbs.pcboard_sys, original);
        init_door_for(bbs);
        load_pcboard_sys();
        save_pcboard_sys();
        EXPECT_EQ(written(), original);
        save_pcboard_sys_logged_off();
        std::string back = written();
        ASSERT_EQ(back.size(), original.size());
        EXPECT_EQ(back.substr(0, 9), original.substr(0, 9));
        // The blanks must stop at byte 128, where the host's bytes begin.
        EXPECT_EQ(back.substr(9, 119), std::string(119, ' '));
        EXPECT_EQ(back.substr(128), tail);
    }
}

// The validity test and its exit 0, run in a child: message, $DOOR.BAT by
// call mode, nothing written back.
TEST_F(PcbSys, InvalidRecordEndsWithZeroAndDeletesDoorBatByMode) {
    // A name that starts with a blank or a control character is invalid, and so is a record text
    // of two blanks or "-1". Without a mode, or with N or R, the batch file is deleted; with G or
    // X it stays. The valid row shows that a good record leaves it alone too.
    struct Case {
        const char* full_name;
        const char* record_text;
        const char* mode;  // parameter 3, "" for none
        bool valid;
        bool bat_deleted;
    } cases[] = {
        {" JOHN DOE", "", "", false, true},
        {"\x07JOHN", "", "N", false, true},
        {"JOHN DOE", "  ", "R", false, true},
        {"JOHN DOE", "-1", "G", false, false},
        {"JOHN DOE", "-1", "X", false, false},
        {"JOHN DOE", "", "", true, false},  // record number 1 as a word: valid
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.full_name) + "/" + c.record_text + "/" + c.mode);
        bbs.sys.full_name = c.full_name;
        bbs.sys.record_number_text = c.record_text;
        bbs.write();
        std::string bat = bbs.system_dir + "/$DOOR.BAT";
        write_file(bat, "door\r\n");
        std::string original = read_file(bbs.pcboard_sys);
        std::vector<std::string> extra;
        // An empty mode is left out altogether, since an empty argument would still count as a
        // parameter.
        if (*c.mode) extra.push_back(c.mode);
        ChildResult r = run_child(
            [&] {
                clock_use_fake(LocalTime{2026, 12, 22, 10, 30, 0, 0});
                init_door_for(bbs, extra);
                load_pcboard_sys();
                process_exit(42);  // the record was taken as valid
            },
            bbs.work_dir);
        const char* message = "User not logged in or Invalid PCBOARD.SYS!\r\n";
        if (c.valid) {
            EXPECT_EQ(r.exit_code, 42);
            EXPECT_EQ(r.stdout_text.find(message), std::string::npos);
        } else {
            // Zero, not the 99 of a fatal error: a caller who is not logged in is an expected way
            // to end.
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_NE(r.stdout_text.find(message), std::string::npos) << r.stdout_text;
        }
        EXPECT_EQ(file_exists(bat), !c.bat_deleted);
        // In every case, valid or not, the drop file is unchanged and no caller log has been
        // started.
        EXPECT_EQ(read_file(bbs.pcboard_sys), original);
        EXPECT_FALSE(file_exists(bbs.caller_log));
    }
}

TEST_F(PcbSys, MissingFileIsAFatalErrorNamingIt) {
    // The rest of the BBS is written as usual, so only the drop file is missing.
    bbs.write_sys = false;
    bbs.write();
    ChildResult r = run_child(
        [&] {
            clock_use_fake(LocalTime{2026, 12, 22, 10, 30, 0, 0});
            init_door_for(bbs);
            load_pcboard_sys();
            process_exit(42);
        },
        bbs.work_dir);
    EXPECT_EQ(r.exit_code, 99);
    std::string err = read_file(bbs.work_dir + "/$door.err");
    EXPECT_NE(err.find(" Error: Can't open: " + bbs.system_dir + "\\PCBOARD.SYS\r\n"),
              std::string::npos)
        << err;
    // The failed open must not leave a new, empty drop file behind.
    EXPECT_FALSE(file_exists(bbs.pcboard_sys));
}

}  // namespace
