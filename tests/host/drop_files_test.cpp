// tests/host/drop_files_test.cpp - DOOR32.SYS and DOOR.SYS as the packages
// write them: the caller's line each file names (the Synchronet rule
// included), lenient values, and the faults that keep the door from running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/drop_files.h"
#include "tests/support/bbs_fixture.h"

namespace {

// The whole last part of the path must match, whatever its case, and both kinds of slash end a
// directory. So a path ending in a slash names no file even when its directory is called
// door32.sys, and MYDOOR32.SYS is not taken for its ending.
TEST(DropKind, TheSecondArgumentsFileNameInAnyCase) {
    struct Case {
        const char* name;
        DropKind want;
    };
    const Case cases[] = {
        {"/opt/enigma-bbs/drop/node1/door32.sys", DropKind::door32},
        {"C:\\SBBS\\NODE1\\DOOR32.SYS", DropKind::door32},
        {"Door.Sys", DropKind::door_sys},
        {"/sbbs/node2/PCBOARD.SYS", DropKind::pcboard_sys},
        {"/sbbs/node2/", DropKind::none},
        {"/sbbs/door32.sys/", DropKind::none},
        {"C:\\PCB", DropKind::none},
        {"MYDOOR32.SYS", DropKind::none},
    };
    for (const Case& c : cases) EXPECT_EQ(drop_kind_of(c.name), c.want) << c.name;
}

// A DOOR32.SYS from its eleven values.
std::string door32(const char* comm, const char* handle, const char* software,
                   const char* emulation = "1", const char* minutes = "60",
                   const char* end = "\r\n") {
    // Only five of the eleven values can be chosen here. The rest stay as Door32Fields has them,
    // and the tests below count on two of those: node 3 and the caller John Doe.
    Door32Fields f;
    f.comm_type = comm;
    f.comm_handle = handle;
    f.software = software;
    f.emulation = emulation;
    f.minutes_left = minutes;
    return door32_text(f, end);
}

TEST(Door32, EachPackagesFileNamesTheLineItMeans) {
    struct Case {
        const char* what;
        std::string bytes;
        DropLine line;
        int handle;
        char graphics;
    };
    // The comm type alone does not settle the line; the handle and the software name count too.
    // Type 2 with handle 7 is telnet, but type 2 with handle -1 is standard I/O. Under a
    // Synchronet name, type 2 with handle 5 is a plain descriptor instead of telnet, and type 0
    // with handle -1 is standard I/O, where type 0 with handle 0 is local under another name. For
    // graphics, 0 and ASCII give N, while 1, 2 and ANSI give Y.
    const Case cases[] = {
        {"ENiGMA, every mode", door32("2", "-1", "Harbour Light"), DropLine::standard_io, -1, 'Y'},
        {"newer ENiGMA, stdio", door32("0", "0", "Harbour Light"), DropLine::local, 0, 'Y'},
        {"newer ENiGMA, serial", door32("1", "0", "Harbour Light"), DropLine::standard_io, 0, 'Y'},
        {"a telnet socket", door32("2", "7", "Mystic BBS", "ANSI", "60", "\n"), DropLine::telnet, 7,
         'Y'},
        {"a serial port's handle", door32("1", "4", "Some BBS"), DropLine::descriptor, 4, 'Y'},
        {"Synchronet, socket", door32("2", "5", "Synchronet BBS for Linux  Version 3.22a", "0"),
         DropLine::descriptor, 5, 'N'},
        {"Synchronet, standard I/O", door32("0", "-1", "Synchronet BBS for Linux  Version 3.22a"),
         DropLine::standard_io, -1, 'Y'},
        {"Maximus, ASCII", door32("2", "6", "Maximus", "ASCII", "60", "\n"), DropLine::telnet, 6,
         'N'},
        {"Avatar", door32("2", "6", "Some BBS", "2"), DropLine::telnet, 6, 'Y'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropFile d;
        std::string error;
        // A refused file ends the whole test here, because the fields checked next would mean
        // nothing; the trace above names the case.
        ASSERT_TRUE(read_door32(c.bytes, d, error)) << error;
        EXPECT_EQ(d.line, c.line);
        EXPECT_EQ(d.handle, c.handle);
        EXPECT_EQ(d.graphics, c.graphics);
        EXPECT_EQ(d.node, 3);
        EXPECT_EQ(drop_caller_name(d), "John Doe");
    }
}

TEST(Door32, ValuesAreTakenAsThePackagesWriteThem) {
    // The same DropFile takes all three reads, so each must replace what the one before left: the
    // minutes go from 546 to 3600 and the node from 1 to 3.
    DropFile d;
    std::string error;
    // ENiGMA's: 115200, a fixed 546 minutes; blanks around values; no last line end.
    std::string enigma =
        "2\r\n-1\r\n115200\r\n  Harbour Light BBS \r\n1\r\n\r\n  sparrow  \r\n"
        "20\r\n546\r\n1\r\n1";
    ASSERT_TRUE(read_door32(enigma, d, error)) << error;
    EXPECT_EQ(d.baud, 115200);
    EXPECT_EQ(d.software, "Harbour Light BBS");
    EXPECT_EQ(d.minutes_left, 546);
    EXPECT_EQ(d.security, 20);
    EXPECT_EQ(d.node, 1);
    EXPECT_EQ(drop_caller_name(d), "sparrow");  // no real name: the handle
    // WWIV writes seconds where the minutes belong: they are taken as they are.
    ASSERT_TRUE(read_door32(door32("0", "0", "WWIV", "1", "3600", "\n"), d, error)) << error;
    EXPECT_EQ(d.minutes_left, 3600);
    // Lines after the eleventh, and a ^Z end, change nothing.
    ASSERT_TRUE(read_door32(door32("2", "-1", "X") + "extra\r\n\x1a junk", d, error)) << error;
    // Still the eleventh line's value: the text from door32 ends its last line, so "extra" starts
    // a twelfth.
    EXPECT_EQ(d.node, 3);
}

TEST(Door32, FilesTheDoorCannotRunOnSayWhichLineIsWrong) {
    struct Case {
        std::string bytes;
        const char* error;
    };
    // The node is the last line of the text, so the last "3\r\n" is that line whole. Cutting there
    // leaves ten complete lines, and a search from the front could stop at an earlier value that
    // ends in 3.
    std::string ten = door32("2", "-1", "X");
    ten = ten.substr(0, ten.rfind("3\r\n"));
    const Case cases[] = {
        {"", "line 1 (comm type) is missing"},
        {ten, "line 11 (node number) is missing"},
        {door32("3", "-1", "X"), "line 1 (comm type): \"3\" is not 0, 1 or 2"},
        {door32("2", "five", "X"), "line 2 (comm handle): \"five\" is not a number"},
        {door32("2", "-1", "X", "1", "-5"), "line 9 (minutes left): \"-5\" is negative"},
        {door32("2", "-1", "X", "1", "lots"), "line 9 (minutes left): \"lots\" is not a number"},
        {lines_text({"2", "-1", "0", "X", "1", "", "", "10", "60", "1", "1"}, "\n"),
         "line 6 (real name) and line 7 (handle) are both empty"},
    };
    for (const Case& c : cases) {
        DropFile d;
        std::string error;
        EXPECT_FALSE(read_door32(c.bytes, d, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(DoorSys, FiftyTwoLinesAndTheOlderThirtyOne) {
    std::vector<std::string> l = door_sys_lines();
    DropFile d;
    std::string error;
    ASSERT_TRUE(read_door_sys(lines_text(l, "\r\n"), d, error)) << error;
    EXPECT_EQ(d.line, DropLine::com_port);
    // Ports are counted from zero: "com2" gives 1 in the next test.
    EXPECT_EQ(d.com_port, 0);
    EXPECT_EQ(d.baud, 38400);
    EXPECT_EQ(d.node, 2);
    EXPECT_EQ(d.real_name, "MARY SMITH");
    EXPECT_EQ(d.alias, "Mare");
    EXPECT_EQ(d.city, "ANYTOWN, ST");
    EXPECT_EQ(d.home_phone, "555-123-4567");
    EXPECT_EQ(d.work_phone, "555-765-4321");
    EXPECT_EQ(d.security, 40);
    EXPECT_EQ(d.times_on, 17);
    // Dates are held as year, month and day in two digits each, so March 14, 2026 is 260314.
    EXPECT_EQ(d.last_on_date, "260314");
    EXPECT_EQ(d.minutes_left, 59);
    EXPECT_EQ(d.graphics, 'Y');
    EXPECT_EQ(d.page_length, 24);
    EXPECT_EQ(d.expiry_date, "271231");
    EXPECT_EQ(d.uploads, 4);
    EXPECT_EQ(d.downloads, 9);
    EXPECT_EQ(d.sysop_name, "Sam Sysop");
    EXPECT_EQ(d.last_on_time, "09:00");
    EXPECT_EQ(d.upload_kb, 300);
    EXPECT_EQ(d.download_kb, 2048);
    EXPECT_EQ(d.comment, "Regular caller");
    // The password is on line 14 and nowhere in what was read.
    for (const std::string* s : {&d.real_name, &d.alias, &d.city, &d.comment, &d.sysop_name})
        EXPECT_EQ(s->find("HUNTER2"), std::string::npos);

    l.resize(31);
    ASSERT_TRUE(read_door_sys(lines_text(l, "\n"), d, error)) << error;
    EXPECT_EQ(d.real_name, "MARY SMITH");
    EXPECT_EQ(d.alias, "");
    EXPECT_EQ(d.sysop_name, "");
    // A count the file does not carry is -1, which keeps it apart from a real 0.
    EXPECT_EQ(d.download_kb, -1);
    EXPECT_EQ(d.minutes_left, 59);
}

TEST(DoorSys, PortsGraphicsAndDatesAsTheyAreWritten) {
    struct Case {
        int line;
        const char* value;
        DropLine want_line;
        int com_port;
        char graphics;
        const char* last_on;
    };
    const Case cases[] = {
        {1, "COM0:", DropLine::local, 0, 'Y', "260314"},
        {1, "com2", DropLine::com_port, 1, 'Y', "260314"},
        {1, "COM3:", DropLine::com_port, 0, 'Y', "260314"},
        {20, "NG", DropLine::com_port, 0, 'N', "260314"},
        {20, "7E", DropLine::com_port, 0, '7', "260314"},
        {17, "03-14-2026", DropLine::com_port, 0, 'Y', "260314"},
        {17, "00/00/00", DropLine::com_port, 0, 'Y', ""},
        {17, "yesterday", DropLine::com_port, 0, 'Y', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + " " + c.value);
        std::vector<std::string> l = door_sys_lines();
        // The cases number lines from 1 and the vector counts from 0.
        l[size_t(c.line - 1)] = c.value;
        DropFile d;
        std::string error;
        ASSERT_TRUE(read_door_sys(lines_text(l, "\r\n"), d, error)) << error;
        EXPECT_EQ(d.line, c.want_line);
        EXPECT_EQ(d.com_port, c.com_port);
        EXPECT_EQ(d.graphics, c.graphics);
        EXPECT_EQ(d.last_on_date, c.last_on);
    }
}

TEST(DoorSys, FilesTheDoorCannotRunOnSayWhichLineIsWrong) {
    struct Case {
        int line;  // 0: the file cut to 30 lines
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {0, "", "line 31 (daily download limit) is missing"},
        {1, "LPT1", "line 1 (port): \"LPT1\" is not a port such as COM1:"},
        {4, "", "line 4 (node number): \"\" is not a number"},
        {19, "-3", "line 19 (minutes left): \"-3\" is negative"},
        {10, "", "line 10 (full name) is empty"},
    };
    // The fixture's lines are taken afresh on every turn, so one case's damage never reaches the
    // next.
    for (const Case& c : cases) {
        std::vector<std::string> l = door_sys_lines();
        if (c.line == 0)
            l.resize(30);
        else
            l[size_t(c.line - 1)] = c.value;
        if (c.line == 10) l.resize(31);  // no alias either
        DropFile d;
        std::string error;
        EXPECT_FALSE(read_door_sys(lines_text(l, "\r\n"), d, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
