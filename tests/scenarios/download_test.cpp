// tests/scenarios/download_test.cpp - choice 3 end to end with the shipped
// PKZIP.exe and DSZ.com, Info-ZIP zip and lrzsz: the caller on a pty, a
// socket, a telnet socket and standard I/O receives with rz, rb and rx; the
// archive is opened with unzip and ORDER.FRM compared byte for byte; Q,
// missing programs, an archive never made, and a caller hanging up during
// the transfer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/line_door.h"

namespace {

const std::string shipped_tools = std::string(CORV_SOURCE_DIR) + "/tools/";

// The form as a sysop would write it by hand from the layout: the fixture's
// remit-to lines, the blanks of 78 spaces, the rules and the fields.
std::string expected_form_head() {
    const std::string blank(78, ' ');
    const char* const lines[] = {
        "REMIT TO:",
        "The Test BBS",
        "1 Main Street",
        "Anytown, USA",
        " ",
        "------------------------------------------------------------------------------",
        "",
        " Name: ________________________________________________________ Date _______  ",
        "",
        " Address: ___________________________________________________                 ",
        "",
        " City: _____________________ State:______Zip Code:________                    ",
        "",
        " Phone (REQUIRED)  (_____)________________________                            ",
        "",
        " Product Ordered _______________________ Order Number _________ Price ________",
        "",
        " Product Ordered _______________________ Order Number _________ Price ________",
        "",
        " Product Ordered _______________________ Order Number _________ Price ________",
        "",
        " Total Cost of Order:                                                 ________",
        "",
        " Payment made by: Check _____ Visa _____ MasterCard _____ Money Order _____   ",
        "",
        " Visa/MasterCard Number: __________________________________ Exp. Date ________",
        "",
        " Signature __________________________________________________________________ ",
        "",
        " Please make all checks or money orders payable to name at the top of the file.",
        " Thank you for your order and please allow three to five weeks for delivery.  ",
    };
    std::string form;
    for (const char* line : lines) form += std::string(*line ? line : blank) + "\r\n";
    return form;
}

// A store of `departments` departments on a fixture BBS, its caller logged
// on just now; the tools directory is the shipped one unless a test says.
struct DownloadBbs {
    BbsFixture bbs;
    ScratchDir received;  // where the caller's receiver puts the archive

    explicit DownloadBbs(int departments = 1, const std::string& tools = shipped_tools) {
        bbs.config.tools_dir = tools;
        add_departments(bbs, departments);
        bbs.users[0].option_bits = 0xFF;
        log_caller_on_now(bbs.sys, 120);
        bbs.write();
        write_store_screens(bbs, departments);
        age_drop_file(bbs);
    }
    std::string dept(int i) const { return bbs.department_dir(i) + "/"; }
};

// From the title to the product menu of department `department`.
void to_product_menu(LineDoor& d, int departments, int department) {
    ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
    d.type("\r");
    ASSERT_TRUE(d.expect("Do you need help?"));
    d.type("\r");
    if (departments > 1) {
        ASSERT_TRUE(d.expect("]uit "));
        d.type(std::to_string(department) + "\r");
    }
    ASSERT_TRUE(d.expect("DEPT SCREEN " + std::to_string(department)));
    d.type("\r");
    ASSERT_TRUE(d.expect("Enter your Choice > "));
}

// Choice 3 and the protocol, up to the transfer's start.
void ask_for_download(LineDoor& d, const std::string& protocol, const std::string& archive) {
    d.type("3\r");
    ASSERT_TRUE(d.expect("Enter your Choice: "));
    d.type(protocol + "\r");
    ASSERT_TRUE(d.expect("Ready to start the file transfer, file name is " + archive));
    ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
    d.type("\r");
}

// The archive's member, as unzip extracts it.
std::string member(const std::string& archive, const std::string& name) {
    return run_output("unzip -p '" + archive + "' '" + name + "'");
}

std::vector<std::string> members(const std::string& archive) {
    std::vector<std::string> names;
    std::string list = run_output("unzip -Z1 '" + archive + "'");
    size_t start = 0;
    for (size_t nl; (nl = list.find('\n', start)) != std::string::npos; start = nl + 1)
        names.push_back(list.substr(start, nl - start));
    return names;
}

// The one file the receiver wrote, whatever case it gave the name.
std::string received_file(const ScratchDir& dir) {
    std::string found;
    if (DIR* d = opendir(dir.path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') found = dir.file(e->d_name);
        closedir(d);
    }
    return found;
}

struct Transfer {
    Wire wire;
    const char* protocol;  // the caller's answer
    std::vector<std::string> receiver;
};

const Transfer transfers[] = {
    {Wire::pty, "Z", {"rz", "-u"}},
    {Wire::pty, "y", {"rb", "-u"}},
    {Wire::pty, "X", {"rx", "-c", "ORDER1.ZIP"}},
    {Wire::pty, "C", {"rx", "-c", "ORDER1.ZIP"}},
    {Wire::socket, "z", {"rz", "-u"}},
    {Wire::socket, "Y", {"rb", "-u"}},
    {Wire::socket, "x", {"rx", "ORDER1.ZIP"}},
    {Wire::socket, "c", {"rx", "-c", "ORDER1.ZIP"}},
    {Wire::telnet, "Z", {"rz", "-u"}},
    {Wire::stdio, "Z", {"rz", "-u"}},
};

void download_once(const Transfer& t) {
    DownloadBbs s;
    write_file(s.dept(1) + "describ.lst", "Telescope 1\r\nTelescope 2\r\n");
    write_file(s.dept(1) + "prices.lst", std::string("Telescope 1  $100\r\n\xff\x00\r\n", 23));
    LineDoor d(s.bbs, t.wire);
    to_product_menu(d, 1, 1);
    ask_for_download(d, t.protocol, "ORDER1.ZIP");
    ASSERT_EQ(d.receive(t.receiver, s.received.path), 0);
    // The screen, not the line: what the door sends right after the transfer
    // may reach the receiver together with Zmodem's last bytes.
    ASSERT_TRUE(d.expect_screen("Enter your Choice >")) << d.door_stderr();

    std::string archive = received_file(s.received);
    ASSERT_NE(archive, "");
    EXPECT_EQ(members(archive), (std::vector<std::string>{"ORDER.FRM", "prices.lst"}));
    // Xmodem pads the last block; unzip finds the archive from its end.
    EXPECT_EQ(member(archive, "ORDER.FRM"),
              expected_form_head() + "Telescope 1\r\nTelescope 2\r\n");
    EXPECT_EQ(member(archive, "prices.lst"), read_file(s.dept(1) + "prices.lst"));
    EXPECT_FALSE(file_exists(s.dept(1) + "ORDER.FRM"));
    EXPECT_FALSE(file_exists(s.dept(1) + "ORDER1.ZIP"));
    // The programs' own words reach the sysop, never the caller.
    EXPECT_EQ(d.received().find("adding:"), std::string::npos);
    if (t.wire != Wire::stdio) {
        EXPECT_NE(d.door_stderr().find("adding: ORDER.FRM"), std::string::npos);
    }
    d.type("Q\r");
    EXPECT_TRUE(d.expect("Closing the Door! "));
    EXPECT_EQ(d.wait_exit(), 0);
}

}  // namespace

TEST(DownloadScenario, EveryProtocolOnEveryLineBringsTheListsHome) {
    for (const Transfer& t : transfers) {
        SCOPED_TRACE(std::string(wire_name(t.wire)) + " " + t.protocol + " " + t.receiver[0]);
        download_once(t);
    }
}

// Department 12 packs ORDER12.ZIP; an empty describ.lst still gives one empty
// line after the form; a second download replaces a form left from before.
TEST(DownloadScenario, DepartmentTwelveEmptyDescriptionsAndASecondDownload) {
    DownloadBbs s(12);
    write_file(s.dept(12) + "describ.lst", "");
    write_file(s.dept(12) + "order.frm", std::string(5000, 'x'));  // an old one, longer
    LineDoor d(s.bbs, Wire::socket);
    to_product_menu(d, 12, 12);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ask_for_download(d, "Z", "ORDER12.ZIP");
        ScratchDir into;
        ASSERT_EQ(d.receive({"rz", "-u"}, into.path), 0);
        ASSERT_TRUE(d.expect_screen("Enter your Choice >"));
        std::string archive = into.file("ORDER12.ZIP");
        ASSERT_TRUE(file_exists(archive));
        std::vector<std::string> names = members(archive);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(member(archive, names[0]), expected_form_head() + "\r\n");
        EXPECT_EQ(member(archive, "prices.lst"), "PRICES 12\r\n");
        EXPECT_FALSE(file_exists(s.dept(12) + "order.frm"));
        EXPECT_FALSE(file_exists(s.dept(12) + "ORDER12.ZIP"));
    }
    d.type("Q\r");
    d.expect("]uit ");
    d.type("Q\r");
    EXPECT_EQ(d.wait_exit(), 0);
}

TEST(DownloadScenario, QuitAtTheProtocolQuestionMakesNothing) {
    for (const char* answer : {"Q", "q"}) {
        SCOPED_TRACE(answer);
        DownloadBbs s;
        LineDoor d(s.bbs, Wire::socket);
        to_product_menu(d, 1, 1);
        d.type("3\r");
        ASSERT_TRUE(d.expect("Enter your Choice: "));
        // Each key in its colour, each menu text in white.
        EXPECT_NE(d.received().find("\r\n\r\n\x1b[1;33m      Which Protocal you want to use?\r\n"
                                    "\x1b[1;31m          C\x1b[1;37m - Xmodem(CRC)\r\n"
                                    "\x1b[1;31m          X\x1b[1;37m - Xmodem-1K\r\n"
                                    "\x1b[1;31m          Y\x1b[1;37m - Ymodem\r\n"
                                    "\x1b[1;31m          Z\x1b[1;37m - Zmodem\r\n"
                                    "\x1b[1;32m          Q\x1b[1;37m - Quit \r\n"
                                    "\r\n\x1b[1;36m     Enter your Choice: "),
                  std::string::npos);
        d.type(std::string(answer) + "\r");
        ASSERT_TRUE(d.expect("Enter your Choice > "));
        EXPECT_EQ(d.received().find("Creating files"), std::string::npos);
        EXPECT_FALSE(file_exists(s.dept(1) + "ORDER.FRM"));
        d.type("Q\r");
        EXPECT_EQ(d.wait_exit(), 0);
    }
}

// Programs that cannot be started, or a zip program that makes no archive:
// the number on the local screen, the caller's message, the product menu.
struct ToolsCase {
    const char* name;
    const char* pkzip;  // the script put in as PKZIP.exe; nullptr: none
    bool with_dsz;      // the shipped DSZ.com beside it
    bool missing_dir;   // tools_dir names a directory that is not there
    const char* local_line;
    bool transfer_offered;
};

const ToolsCase tools_cases[] = {
    {"no programs", nullptr, false, false, "DOS Error  #2", false},
    {"no directory", nullptr, false, true, "DOS Error  #3", false},
    {"no archive made", "#!/bin/sh\nexit 0\n", true, false, "DOS Error  #2", false},
    {"no DSZ", "shipped", false, false, "DOS Error  #2", true},
    {"PKZIP not executable", "", true, false, "DOS Error  #5", false},
};

TEST(DownloadScenario, ProgramsThatCannotRunAreReportedAndTheStoreGoesOn) {
    for (const ToolsCase& c : tools_cases) {
        SCOPED_TRACE(c.name);
        ScratchDir tools;
        std::string tools_dir = c.missing_dir ? tools.file("GONE") : tools.path;
        if (c.pkzip && std::string(c.pkzip) == "shipped") {
            write_file(tools.file("PKZIP.exe"), read_file(shipped_tools + "PKZIP.exe"));
            write_file(tools.file("dos-path.sh"), read_file(shipped_tools + "dos-path.sh"));
            chmod(tools.file("PKZIP.exe").c_str(), 0755);
        } else if (c.pkzip) {
            write_file(tools.file("pkzip.EXE"), c.pkzip);  // found without regard to case
            if (*c.pkzip) chmod(tools.file("pkzip.EXE").c_str(), 0755);
        }
        if (c.with_dsz) {
            write_file(tools.file("DSZ.com"), read_file(shipped_tools + "DSZ.com"));
            chmod(tools.file("DSZ.com").c_str(), 0755);
        }
        DownloadBbs s(1, tools_dir);
        LineDoor d(s.bbs, Wire::pty);
        to_product_menu(d, 1, 1);
        d.type("3\r");
        ASSERT_TRUE(d.expect("Enter your Choice: "));
        d.type("Z\r");
        if (c.transfer_offered) {
            ASSERT_TRUE(d.expect("file name is ORDER1.ZIP"));
            d.type("\r");
        }
        ASSERT_TRUE(d.expect("An Error has occured, Please notify the SYSOP"));
        ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
        ASSERT_TRUE(d.expect_screen(c.local_line));
        EXPECT_EQ(d.received().find("DOS Error"), std::string::npos);
        EXPECT_EQ(d.received().find("file name is") != std::string::npos, c.transfer_offered);
        // What was made stays for the sysop to look at.
        EXPECT_TRUE(file_exists(s.dept(1) + "ORDER.FRM"));
        EXPECT_EQ(file_exists(s.dept(1) + "ORDER1.ZIP"), c.transfer_offered);
        d.type("\r");
        ASSERT_TRUE(d.expect("Enter your Choice > "));
        d.type("Q\r");
        EXPECT_EQ(d.wait_exit(), 0);
    }
}

// The caller hangs up at the protocol question, at the prompt before the
// transfer, or once DSZ has begun: the door notices (after the program when
// one runs), logs the loss, leaves nothing behind and ends as after any lost
// carrier.
enum class HangUpAt { protocol_question, transfer_prompt, transfer };
struct HangUpCase {
    HangUpAt at;
    Wire wire;
};
const HangUpCase hang_up_cases[] = {
    {HangUpAt::protocol_question, Wire::socket},
    {HangUpAt::transfer_prompt, Wire::pty},
    {HangUpAt::transfer, Wire::pty},
    {HangUpAt::transfer, Wire::socket},
    {HangUpAt::transfer, Wire::telnet},
    {HangUpAt::transfer, Wire::stdio},
};

TEST(DownloadScenario, CallerHangingUp) {
    for (const HangUpCase& c : hang_up_cases) {
        SCOPED_TRACE(std::string(wire_name(c.wire)) + " " + std::to_string(int(c.at)));
        DownloadBbs s;
        // Connected at the port's speed: no pause before the hang-up.
        s.bbs.sys.connect_speed = s.bbs.sys.port_speed;
        write_file(s.bbs.pcboard_sys, pcboard_sys_image(s.bbs.sys));
        age_drop_file(s.bbs);
        LineDoor d(s.bbs, c.wire);
        to_product_menu(d, 1, 1);
        d.type("3\r");
        ASSERT_TRUE(d.expect("Enter your Choice: "));
        if (c.at != HangUpAt::protocol_question) {
            d.type("Z\r");
            ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
        }
        if (c.at == HangUpAt::transfer) {
            d.type("\r");
            ASSERT_TRUE(
                d.expect("rz\r**\x18"
                         "B00"));
        }
        d.hang_up();
        EXPECT_EQ(d.wait_exit(30000), 0);
        EXPECT_TRUE(drop_file_written_back(s.bbs));
        EXPECT_NE(read_file(s.bbs.caller_log).find("Carrier Lost ..."), std::string::npos);
        EXPECT_FALSE(file_exists(s.dept(1) + "ORDER.FRM"));
        EXPECT_FALSE(file_exists(s.dept(1) + "ORDER1.ZIP"));
    }
}

// With no caller the transfer runs on the sysop's own terminal, where a
// terminal program with Zmodem receives it; the screen is drawn again after.
TEST(DownloadScenario, LocalModeSendsOnTheSysopsTerminal) {
    DownloadBbs s;
    LineDoor d(s.bbs, Wire::local);
    struct Step {
        const char* shown;
        const char* keys;
    };
    const Step steps[] = {
        {"Press (Enter) to continue:", "\r"},
        {"Do you need help?", "\r"},
        {"DEPT SCREEN 1", "\r"},
        {"Enter your Choice >", "3\r"},
        {"Enter your Choice:", "Z\r"},
        {"file name is ORDER1.ZIP", "\r"},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(d.expect_screen(step.shown));
        d.type(step.keys);
    }
    ASSERT_EQ(d.receive({"rz", "-u"}, s.received.path), 0);
    ASSERT_TRUE(d.expect_screen("Enter your Choice >"));
    EXPECT_EQ(member(s.received.file("ORDER1.ZIP"), "prices.lst"), "PRICES 1\r\n");
    EXPECT_FALSE(file_exists(s.dept(1) + "ORDER1.ZIP"));
    d.type("Q\r");
    EXPECT_EQ(d.wait_exit(), 0);
}
