// Tests of DOS names to host paths and of errno to DOS error numbers.
#include "platform/paths.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/fixtures.h"

// A drive Q: on a scratch directory holding Pcb/PCBOARD.SYS, Pcb/Users and
// an empty Dept1/.
class HostPath : public ::testing::Test {
   protected:
    void SetUp() override {
        mkdir(dir.file("Pcb").c_str(), 0755);
        mkdir(dir.file("Dept1").c_str(), 0755);
        write_file(dir.file("Pcb/PCBOARD.SYS"), "x");
        write_file(dir.file("Pcb/Users"), "x");
        // The drive letter is the end of the variable's name, and its value is the directory where
        // the drive's root lies.
        setenv("VEXDRIVE_Q", dir.path.c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a mapping left set would change what
        // later tests see; VEXLPT1 is set by one test only, and clearing an unset name is
        // harmless.
        unsetenv("VEXDRIVE_Q");
        unsetenv("VEXLPT1");
    }
    ScratchDir dir;
};

TEST_F(HostPath, DrivesBackslashesAndCase) {
    const std::string d = dir.path;
    struct Case {
        std::string dos, want;
    };
    // Each component is matched against the disk without regard to case: PCB finds Pcb. A
    // component with no match keeps its typed spelling, as NOPE and everything after it do. A
    // drive without a backslash still counts from the drive's root, a final separator is kept, and
    // doubled ones collapse to one.
    const Case cases[] = {
        {"Q:\\PCB\\PCBOARD.SYS", d + "/Pcb/PCBOARD.SYS"},
        {"q:\\pcb\\pcboard.sys", d + "/Pcb/PCBOARD.SYS"},
        {"Q:\\PCB\\USERS", d + "/Pcb/Users"},
        {"Q:\\PCB\\", d + "/Pcb/"},
        {"Q:\\", d + "/"},
        {"Q:PCB\\USERS", d + "/Pcb/Users"},
        {"Q:\\DEPT1\\ORDER.FRM", d + "/Dept1/ORDER.FRM"},   // a file to be made
        {"Q:\\NOPE\\Sub\\X.DAT", d + "/NOPE/Sub/X.DAT"},    // nothing to match
        {d + "/pcb/pcboard.sys", d + "/Pcb/PCBOARD.SYS"},   // a Unix path as it stands
        {d + "/PCB\\PCBOARD.SYS", d + "/Pcb/PCBOARD.SYS"},  // with the \ the door appends
        {d + "//Pcb//Users", d + "/Pcb/Users"},
    };
    for (const auto& c : cases) EXPECT_EQ(host_path(c.dos), c.want) << c.dos;
}

TEST_F(HostPath, UnmappedDriveStartsAtTheRoot) {
    unsetenv("VEXDRIVE_Y");
    // Relies on the host having /tmp but no such file in it: TMP takes the spelling on disk, the
    // last name stays as typed.
    EXPECT_EQ(host_path("Y:\\TMP\\NOSUCHFILE.XYZ"), "/tmp/NOSUCHFILE.XYZ");
    EXPECT_EQ(host_path("y:\\"), "/");
    EXPECT_EQ(host_path("\\tmp"), "/tmp");
    // The slash ending the mapped directory must not be doubled in the result.
    setenv("VEXDRIVE_Y", (dir.path + "/").c_str(), 1);
    EXPECT_EQ(host_path("Y:\\PCB"), dir.path + "/Pcb");
    unsetenv("VEXDRIVE_Y");
}

TEST_F(HostPath, RelativeNamesStayRelative) {
    // With a null buffer getcwd allocates the string, hence the free below. The working directory
    // is shared by the process, so it is put back before the scratch directory goes away.
    char* here = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    EXPECT_EQ(host_path("pcb\\pcboard.sys"), "Pcb/PCBOARD.SYS");
    EXPECT_EQ(host_path("DESCRIB.LST"), "DESCRIB.LST");
    // An empty name becomes the current directory, not an empty path.
    EXPECT_EQ(host_path(""), ".");
    ASSERT_EQ(chdir(here), 0);
    free(here);
}

TEST_F(HostPath, AFileMadeInOneCaseIsFoundInAnother) {
    // Nothing matches yet, so the file is created with the mixed case as typed; both later
    // spellings must then resolve to that one file.
    write_file(host_path("Q:\\COMMENT.dat"), "one");
    EXPECT_EQ(host_path("Q:\\COMMENT.DAT"), dir.file("COMMENT.dat"));
    EXPECT_EQ(read_file(host_path("q:\\comment.DAT")), "one");
}

TEST_F(HostPath, Devices) {
    struct Case {
        std::string dos, want;
    };
    // LPT numbers count from 1 and the host's from 0, so LPT2 is lp1. A final colon or a directory
    // in front does not hide a device, while LPT0 and LPT12 are ordinary names.
    const Case cases[] = {
        {"NUL", "/dev/null"}, {"nul", "/dev/null"},  {"Nul", "/dev/null"}, {"C:\\NUL", "/dev/null"},
        {"LPT2", "/dev/lp1"}, {"lpt3:", "/dev/lp2"}, {"PRN", "/dev/lp0"},  {"LPT1", "/dev/lp0"},
        {"NULL", "NULL"},     {"LPT0", "LPT0"},      {"LPT12", "LPT12"},
    };
    for (const auto& c : cases) EXPECT_EQ(host_path(c.dos), c.want) << c.dos;
    EXPECT_TRUE(host_is_device("prn"));
    EXPECT_FALSE(host_is_device("PRN.TXT"));

    setenv("VEXLPT1", dir.file("printer.txt").c_str(), 1);
    // PRN follows the setting for LPT1, as both name the first printer; LPT2 keeps its default.
    EXPECT_EQ(host_path("PRN"), dir.file("printer.txt"));
    EXPECT_EQ(host_path("LPT1"), dir.file("printer.txt"));
    EXPECT_EQ(host_path("LPT2"), "/dev/lp1");
}

TEST_F(HostPath, ErrnoToDosErrors) {
    struct Case {
        int err;
        std::string path;
        int dos;
        std::string reason;
    };
    // ENOENT alone is ambiguous, so the path decides: Pcb exists, which makes a missing file in it
    // 2, whereas Gone does not, which gives 3. The rows with an empty path depend on errno alone.
    const Case cases[] = {
        {ENOENT, dir.file("Pcb/MISSING"), 2, "file not found"},
        {ENOENT, dir.file("Gone/MISSING"), 3, "dir not found"},
        {ENOENT, dir.file("Pcb/Users/X"), 3,
         "dir not found"},  // a file where a directory should be
        {ENOTDIR, dir.file("Pcb/Users/X"), 3, "dir not found"},
        {EMFILE, "", 4, "too many open files"},
        {ENFILE, "", 4, "too many open files"},
        {EACCES, "", 5, "access denied"},
        {EPERM, "", 5, "access denied"},
        {EROFS, "", 5, "access denied"},
        {EISDIR, "", 5, "access denied"},
        // Any other errno lies past the DOS numbers: EIO is not "access denied".
        {EIO, "", 1005, "1005"},
        {ETXTBSY, "", 1000 + ETXTBSY, std::to_string(1000 + ETXTBSY)},
        {ENOSPC, "", 1000 + ENOSPC, std::to_string(1000 + ENOSPC)},
    };
    for (const auto& c : cases) {
        int dos = dos_error_from_errno(c.err, c.path);
        EXPECT_EQ(dos, c.dos) << c.err << " " << c.path;
        EXPECT_EQ(dos_error_reason(dos), c.reason) << c.err;
    }
}
