// tests/tools/tools_test.cpp - the shipped PKZIP.exe and DSZ.com on their
// own: DOS names mapped as the door maps them, names stored without paths,
// an archive that exists added to, nothing on standard output but what the
// protocol sends, and the tails that DSZ refuses.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/fixtures.h"

namespace {

const std::string tools = std::string(CORV_SOURCE_DIR) + "/tools/";

struct ToolRun {
    int exit_code = -1;
    std::string out, err;
};

// The tool with the tail's words (single-quoted), drive C: on `drive`, in `cwd`.
ToolRun run_tool(const std::string& tool, const std::string& words, const ScratchDir& drive,
                 const std::string& cwd) {
    std::string command = "cd '" + cwd + "' && VEXDRIVE_C='" + drive.path + "' '" + tools + tool +
                          "' " + words + " </dev/null >'" + drive.file("out.txt") + "' 2>'" +
                          drive.file("err.txt") + "'";
    int status = std::system(command.c_str());
    ToolRun r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(drive.file("out.txt"));
    r.err = read_file(drive.file("err.txt"));
    return r;
}

std::string listing(const std::string& archive) {
    return run_output("unzip -Z1 '" + archive + "'");
}

struct ZipCase {
    const char* what;
    const char* words;
    const char* archive;  // the host file that must hold the two lists
};
const ZipCase zip_cases[] = {
    {"drive, backslashes, any case",
     R"('C:\DEPT1\ORDER1' 'c:\dept1\Order.Frm' 'C:\DEPT1\PRICES.LST')", "Dept1/ORDER1.ZIP"},
    {"an archive name with its extension",
     R"(-a 'C:\Dept1\LISTS.ZIP' 'C:\DEPT1\ORDER.FRM' 'C:\DEPT1\prices.lst')", "Dept1/LISTS.ZIP"},
    {"names relative to the current directory", R"('ORDER2' 'ORDER.FRM' 'PRICES.LST')",
     "Dept1/ORDER2.ZIP"},
};

TEST(Tools, PkzipPacksDosNamesWithoutTheirPaths) {
    for (const ZipCase& c : zip_cases) {
        SCOPED_TRACE(c.what);
        ScratchDir drive;
        mkdir(drive.file("Dept1").c_str(), 0755);
        write_file(drive.file("Dept1/order.frm"), "FORM\r\n");
        write_file(drive.file("Dept1/prices.lst"), "PRICES\r\n");
        ToolRun r = run_tool("PKZIP.exe", c.words, drive, drive.file("Dept1"));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");  // the caller's line while the door runs it
        EXPECT_NE(r.err.find("adding: order.frm"), std::string::npos) << r.err;
        EXPECT_EQ(listing(drive.file(c.archive)), "order.frm\nprices.lst\n");
    }
}

TEST(Tools, PkzipAddsToAnArchiveThatExists) {
    ScratchDir drive;
    write_file(drive.file("a.txt"), "A");
    write_file(drive.file("b.txt"), "B");
    ASSERT_EQ(run_tool("PKZIP.exe", R"('C:\order1.zip' 'C:\A.TXT')", drive, drive.path).exit_code,
              0);
    ASSERT_EQ(run_tool("PKZIP.exe", R"('C:\ORDER1' 'C:\B.TXT')", drive, drive.path).exit_code, 0);
    EXPECT_EQ(listing(drive.file("order1.zip")), "a.txt\nb.txt\n");
    EXPECT_FALSE(file_exists(drive.file("ORDER1.ZIP")));
}

struct RefusedCase {
    const char* tool;
    const char* words;
    const char* message;
};
const RefusedCase refused_cases[] = {
    {"DSZ.com", "port 1 'C:\\LISTS.ZIP'", "is not a DSZ word"},  // no protocol chosen
    {"DSZ.com", "port 1 handshake both", "no command"},
    {"DSZ.com", "port 1 sz", "no file"},
    {"DSZ.com", "port 1 sz 'C:\\MISSING.ZIP'", "file not found"},
    {"DSZ.com", "port 1 speed sz 'C:\\LISTS.ZIP'", "speed is not"},
    {"DSZ.com", "port 1 sx -r 'C:\\LISTS.ZIP'", "option -r"},
    {"PKZIP.exe", "'C:\\LISTS'", "usage"},
    {"PKZIP.exe", "-d 'C:\\LISTS' 'C:\\A.TXT'", "option -d"},
};

TEST(Tools, TailsTheToolsRefuseSendNothing) {
    for (const RefusedCase& c : refused_cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.words);
        ScratchDir drive;
        write_file(drive.file("LISTS.ZIP"), "PK");
        write_file(drive.file("A.TXT"), "A");
        ToolRun r = run_tool(c.tool, c.words, drive, drive.path);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
