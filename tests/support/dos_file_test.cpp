// Tests of the DOS file layer: names, opens with their messages, handle
// calls, the append point, the handle text driver, locks held elsewhere and
// files renamed over, rewrites that cannot go through, the fast line reader
// and DOS memory.
#include "support/dos_file.h"
#include "platform/wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "tests/support/file_trouble.h"
#include "tests/support/fixtures.h"

// Runs the DOS file layer against real files in a scratch directory and checks three things after
// a call: its result, the bytes on disk and the messages on the in-memory screen. The current file
// name, the last error, the lock results and the lock-wait settings are globals shared by the
// calls, so tests that change the wait settings put them back. Work that needs a second process,
// such as holding or probing a lock, or that lowers a limit for the whole process, happens in a
// forked child. Such a child reports through its exit code, and the parent then reads the file to
// see what really reached it.
class DosFile : public ::testing::Test {
   protected:
    void SetUp() override { screen_reset(); }
    // The sysop's screen, rows 1 to 10, without the blank right ends.
    std::vector<std::string> screen_lines() {
        std::vector<std::string> lines;
        for (int row = 1; row <= 10; ++row) {
            std::string r = screen_row_text(row);
            while (!r.empty() && r.back() == ' ') r.pop_back();
            // Blank rows are dropped, so an empty result means that no message was shown, and the
            // size counts rows with text wherever they stand.
            if (!r.empty()) lines.push_back(r);
        }
        return lines;
    }
    ScratchDir dir;
};

TEST_F(DosFile, FileNameIsCutStrippedAndNulWhenEmpty) {
    struct Case {
        std::string name, want;
    };
    // The limit is 64 characters. In the last case the name has 66: the cut leaves 63 letters and
    // one blank, and stripping then leaves 63. Stripping first would find nothing to remove behind
    // the x and would leave a blank at the end.
    const Case cases[] = {
        {"", "Nul"},
        {"   \t", "Nul"},
        {"C:\\PCB\\USERS  ", "C:\\PCB\\USERS"},
        {std::string(70, 'n'), std::string(64, 'n')},
        {std::string(63, 'n') + "  x", std::string(63, 'n')},  // cut first, then stripped
    };
    for (const auto& c : cases) {
        set_file_name(c.name);
        EXPECT_EQ(current_file_name.str(), c.want) << c.name;
    }
}

TEST_F(DosFile, MissingFileOpensAsMinusOneWithoutAMessage) {
    EXPECT_EQ(dos_open(dir.file("missing.dat"), 0), -1);
    // 2 is the DOS number for "file not found". The number is still recorded although nothing goes
    // to the screen.
    EXPECT_EQ(last_dos_error, 2);
    EXPECT_EQ(dos_open(dir.path, 0), -1);  // a directory is no file
    EXPECT_TRUE(screen_lines().empty());
}

TEST_F(DosFile, RefusedOpenIsShownOnEveryTry) {
    // A running program cannot be opened for writing: the system's number,
    // past the DOS numbers, is shown five times with the name.
    if (user_mode_emulation) {
        GTEST_SKIP() << "under qemu-user the test program is mapped, not executed: nothing is busy";
    }
    char exe[4096] = {};
    // readlink writes no terminating zero. The array starts zeroed and its last byte is held back,
    // so the path is a proper string even when it fills the buffer.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string name = std::string(exe).substr(0, 64);
    // File names are cut to 64 characters, so a longer program path could not be opened and shown
    // in full.
    if (std::string(exe).size() > 64) GTEST_SKIP() << "test program path too long";
    EXPECT_EQ(dos_open(exe, 1), -1);
    std::vector<std::string> lines = screen_lines();
    ASSERT_EQ(lines.size(), 5u);
    for (const auto& l : lines) {
        // System errors without a DOS number are shown as 1000 plus errno: ETXTBSY is 26 on Linux,
        // so the message reads [1026].
        EXPECT_EQ(l, " DOS error [" + std::to_string(1000 + ETXTBSY) + "] on file [" + name + "]");
    }
    EXPECT_EQ(last_dos_error, 1000 + ETXTBSY);
}

TEST_F(DosFile, FailedCallsShowTheReasonAndGiveMinusOne) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture; the scratch directory
        // reaches them as the argument.
        int32_t (*call)(const std::string&);
        std::string reason;
    };
    const Case cases[] = {
        {"create in a missing directory",
         [](const std::string& d) { return int32_t(dos_create(d + "/gone/new.dat")); },
         "dir not found"},
        {"create on a directory", [](const std::string& d) { return int32_t(dos_create(d)); },
         "access denied"},
        {"read from no file",
         [](const std::string&) {
             char b[4];
             return dos_read(-1, b, 4);
         },
         std::to_string(1000 + EBADF)},
        {"write to no file", [](const std::string&) { return dos_write(-1, "x", 1); },
         std::to_string(1000 + EBADF)},
        {"seek on no file", [](const std::string&) { return dos_seek(-1, 0, 0); },
         std::to_string(1000 + EBADF)},
    };
    for (const auto& c : cases) {
        // Each case starts with a blank screen, because the check below wants exactly one message
        // from this call alone.
        screen_reset();
        // The calls on handle -1 pass no name, so one is set beforehand for the message.
        set_file_name("C:\\SHOWN.DAT");
        EXPECT_EQ(c.call(dir.path), -1) << c.what;
        std::vector<std::string> lines = screen_lines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        // 12 is the length of " DOS error [" and the 1 is the closing bracket; for "access denied"
        // that compares 12 + 13 + 1 = 26 characters. The file name after the bracket is not
        // compared here.
        EXPECT_EQ(lines[0].substr(0, 12 + c.reason.size() + 1), " DOS error [" + c.reason + "]")
            << c.what;
    }
    screen_reset();
    set_file_name("");
    dos_error_message(5);
    EXPECT_EQ(screen_lines(), std::vector<std::string>{" DOS error [access denied] on file [Nul]"});
}

TEST_F(DosFile, HandleCalls) {
    std::string name = dir.file("Data.Bin");
    DosHandle h = dos_create(name);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(h, "0123456789", 10), 10);
    // The last argument is the origin: 0 the start, 1 the current position, 2 the end. The three
    // seeks give 4, then 4 + 2 = 6, then 10 - 1 = 9, which leaves a single byte for the 16-byte
    // read below.
    EXPECT_EQ(dos_seek(h, 4, 0), 4);
    EXPECT_EQ(dos_seek(h, 2, 1), 6);
    EXPECT_EQ(dos_seek(h, -1, 2), 9);
    char b[16] = {};
    EXPECT_EQ(dos_read(h, b, 16), 1);
    EXPECT_EQ(b[0], '9');
    EXPECT_EQ(dos_read(h, b, 16), 0);
    EXPECT_EQ(dos_seek_record(h, 3, 2, 0), 6);
    // Record 400 of size 65535 lies at 400 * 65535. Taken as a signed 16-bit number the size would
    // be -1 and the product -400. The position is far past the 10 bytes of the file, which a seek
    // allows.
    EXPECT_EQ(dos_seek_record(h, 400, 65535, 0), 26214000);  // unsigned product
    dos_close(h);

    // The file was created as Data.Bin: lookups must find it whatever the case of the letters, as
    // DOS does.
    EXPECT_TRUE(dos_exists(dir.file("DATA.BIN")));
    h = dos_open(dir.file("data.bin"), 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(fcntl(h, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(dos_write(h, "x", 1), -1);  // opened for reading only
    dos_close(h);

    h = dos_create(name);  // an existing file is cut to length 0
    dos_close(h);
    EXPECT_EQ(read_file(name), "");
    dos_delete(dir.file("DATA.bin"));
    EXPECT_FALSE(dos_exists(name));
    EXPECT_FALSE(dos_exists(dir.path));
    dos_close(-1);  // nothing to close: no message
    dos_delete(dir.file("never.there"));
    EXPECT_TRUE(dos_exists("NUL"));
}

TEST_F(DosFile, PrivateFilesAreTheOwnersAlone) {
    // A fixed umask makes the modes below predictable: an ordinary file gets 0666 less 022, which
    // is 0644, while the private ones must be 0600. It belongs to the whole process, so it is put
    // back before the checks.
    mode_t old = umask(022);
    DosHandle h = dos_create_private(dir.file("ccorder.dat"));
    dos_close(h);
    h = dos_create(dir.file("plain.dat"));
    dos_close(h);
    HandleText f;
    assign_handle_text(f, dir.file("cards.dat"));
    EXPECT_EQ(text_open_append_private(f), 0);
    text_writeln(f, "card");
    text_close(f);
    assign_handle_text(f, dir.file("log.txt"));
    EXPECT_EQ(text_open_append(f), 0);
    text_close(f);
    umask(old);

    struct stat st;
    for (auto [file, mode] : {std::pair{"ccorder.dat", 0600}, std::pair{"plain.dat", 0644},
                              std::pair{"cards.dat", 0600}, std::pair{"log.txt", 0644}}) {
        ASSERT_EQ(stat(dir.file(file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode_t(mode)) << file;
    }
}

// A printer that is not there is an error, never a plain file made in /dev;
// a file that VEXLPTn names is made like any other, but never deleted.
TEST_F(DosFile, DevicesAreNeverMadeNorDeleted) {
    // DOS counts printers from 1 and Linux from 0, so LPT9 stands for /dev/lp8. With a real device
    // there the opens could succeed.
    if (access("/dev/lp8", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/lp8";
    struct Case {
        const char* what;
        bool (*open)();
    };
    const Case cases[] = {
        {"create", [] { return dos_create("LPT9") >= 0; }},
        {"append",
         [] {
             HandleText f;
             assign_handle_text(f, "LPT9");
             return text_open_append(f) == 0;
         }},
    };
    // A value inherited from the environment would send LPT9 to a file, and the opens would no
    // longer fail.
    unsetenv("VEXLPT9");
    for (const auto& c : cases) {
        screen_reset();
        EXPECT_FALSE(c.open()) << c.what;
        EXPECT_NE(access("/dev/lp8", F_OK), 0) << c.what;
        // If a case did make the file, it is removed so that the next case does not find it and
        // fail as well.
        unlink("/dev/lp8");
        EXPECT_EQ(screen_lines(),
                  std::vector<std::string>{" DOS error [file not found] on file [LPT9]"})
            << c.what;
    }

    setenv("VEXLPT9", dir.file("printer.txt").c_str(), 1);
    DosHandle h = dos_create("LPT9");
    EXPECT_GE(h, 0);
    dos_close(h);
    EXPECT_TRUE(file_exists(dir.file("printer.txt")));
    // Deleting a device deletes nothing, also when a file stands in for it.
    dos_delete("lpt9");
    EXPECT_TRUE(file_exists(dir.file("printer.txt")));
    unsetenv("VEXLPT9");
}

// Appending through the text driver: at the first ^Z of the last 128-byte
// block, else at the end.
TEST_F(DosFile, AppendPoint) {
    const std::string block(128, '.');
    struct Case {
        const char* what;
        std::string before, after;
    };
    // Appending overwrites from the append point and does not cut the file. In the rubbish case
    // the file has 9 bytes and the point is 2; "NEW" with CR LF takes bytes 2 to 6, so the last
    // two ^Z stay. In the case with the earlier ^Z the file has 130 bytes and that ^Z is at offset
    // 1, outside the last 128, so the text goes to the end.
    const Case cases[] = {
        {"empty file", "", "NEW\r\n"},
        {"plain text", "old\r\n", "old\r\nNEW\r\n"},
        {"^Z at the end", "old\r\n\x1a", "old\r\nNEW\r\n"},
        {"^Z with rubbish after it", "ab\x1a\x1a\x1a\x1a\x1a\x1a\x1a", "abNEW\r\n\x1a\x1a"},
        {"^Z in an earlier block only", "a\x1a" + block, "a\x1a" + block + "NEW\r\n"},
        {"^Z opening the last block", block + "\x1a", block + "NEW\r\n"},
        {"block exactly full", block, block + "NEW\r\n"},
    };
    for (const auto& c : cases) {
        std::string name = dir.file("append.txt");
        write_file(name, c.before);
        HandleText f;
        assign_handle_text(f, name);
        ASSERT_EQ(text_open_append(f), 0) << c.what;
        text_writeln(f, "NEW");
        text_close(f);
        EXPECT_EQ(read_file(name), c.after) << c.what;
    }

    std::string name = dir.file("missing.txt");
    HandleText f;
    assign_handle_text(f, name);
    // Opening a missing file for append creates it instead of failing.
    ASSERT_EQ(text_open_append(f), 0);
    text_write(f, "made");
    text_close(f);
    EXPECT_EQ(read_file(name), "made");

    DosHandle h = dos_open(dir.file("append.txt"), 2);
    write_file(dir.file("append.txt"), "xy\x1a");
    // The handle was opened before the contents were replaced, so the point must come from the
    // bytes now in the file: the ^Z at offset 2.
    EXPECT_EQ(seek_append_point(h), 2);
    dos_close(h);
}

// An append that the disk cannot take whole (here a file-size limit, as a
// full disk stops a write short) leaves the file as it was and reports it.
TEST_F(DosFile, AppendThatCannotGoThroughWholeWritesNothing) {
    struct Case {
        const char* what;
        std::string before;
        int room;  // bytes the file may grow by
    };
    const Case cases[] = {
        {"plain text, stopped short", "old\r\n", 10},
        {"^Z and rubbish overwritten, then stopped", "ab\x1a\x1a\x1a\x1a\x1a\x1a\x1a", 10},
        {"no room at all", "old\r\n", 0},
    };
    for (const auto& c : cases) {
        std::string name = dir.file("ccorder.dat");
        write_file(name, c.before);
        // A lowered hard limit cannot be raised again by an ordinary process and would hit every
        // later test, so only the child takes it.
        pid_t pid = fork();
        if (pid == 0) {
            // By default SIGXFSZ kills the process that writes past the limit. Ignored, it lets
            // the write stop short or fail with an error, which is what the driver has to handle.
            signal(SIGXFSZ, SIG_IGN);
            // The limit is an absolute file size, hence the old length plus the room. The record
            // has 102 bytes. In the second case the limit is 19 and the append point 2, so 17
            // bytes can land over the old ^Z bytes before the write stops, and those bytes have to
            // be restored.
            rlimit limit = {rlim_t(c.before.size() + c.room), rlim_t(c.before.size() + c.room)};
            setrlimit(RLIMIT_FSIZE, &limit);
            HandleText f;
            assign_handle_text(f, name);
            if (text_open_append_private(f) != 0) _exit(2);
            text_write(f, std::string(100, 'R') + "\r\n");
            text_close(f);
            // _exit skips destructors and exit handlers, so the child does not clean up the
            // scratch directory that the parent still needs. 0 means that the failure was
            // reported, 1 that it went unnoticed, 2 that the open failed.
            _exit(f.io_result != 0 ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;
        EXPECT_EQ(read_file(name), c.before) << c.what;
    }
}

TEST_F(DosFile, AppendedRecordReachesTheFileOnlyWhenFlushed) {
    std::string name = dir.file("caller.log");
    write_file(name, "first\r\n");
    HandleText f;
    assign_handle_text(f, name);
    ASSERT_EQ(text_open_append(f), 0);
    text_writeln(f, std::string(300, 'a'));  // more than the 128-byte buffer
    text_write(f, "b");
    EXPECT_EQ(read_file(name), "first\r\n");
    write_file(name, "first\r\nsecond\r\n");  // another node appends meanwhile
    text_flush(f);
    // The append point is looked up when the text is written, not when the file is opened. A
    // position kept from the open would have overwritten "second".
    EXPECT_EQ(read_file(name), "first\r\nsecond\r\n" + std::string(300, 'a') + "\r\nb");
    text_writeln(f, "c");
    text_close(f);
    // After a flush the unfinished line goes on where it stopped: "b" from before and "c" from
    // after it join as "bc".
    EXPECT_EQ(read_file(name), "first\r\nsecond\r\n" + std::string(300, 'a') + "\r\nbc\r\n");

    // A long-open file hands its lines over once a few KiB have gathered.
    assign_handle_text(f, name);
    ASSERT_EQ(text_open_append(f), 0);
    for (int i = 0; i < 100; ++i) text_writeln(f, std::string(98, 'z'));
    // The 100 lines make 10000 bytes, and more than 4000 of the file must be on disk while it is
    // still open.
    EXPECT_GT(read_file(name).size(), 4000u);
    text_close(f);
    // 15 bytes for "first" and "second" with their line ends, 302 for the long line, 4 for "bc"
    // and CR LF, and 100 lines of 100 bytes: 10321 in all.
    EXPECT_EQ(read_file(name).size(), 15u + 302 + 4 + 100 * 100);
}

TEST_F(DosFile, TextDriverWritesAndReads) {
    std::string name = dir.file("out.txt");
    write_file(name, "old contents that go");
    HandleText f;
    assign_handle_text(f, name);
    ASSERT_EQ(text_open_write(f), 0);
    std::string long_line(200, 'L');
    text_writeln(f, long_line);
    text_writeln(f, "two");
    text_write(f, "three");
    text_close(f);
    EXPECT_EQ(read_file(name), long_line + "\r\ntwo\r\nthree");
    EXPECT_EQ(f.io_result, 0);

    // "after" is a separate literal because its first letters are hex digits and would be taken
    // into the \x1a escape.
    write_file(name, long_line + std::string(300, 'M') + "\r\nA\rB\n\nlast\x1a" + "after");
    ASSERT_EQ(text_open_read(f), 0);
    Text<255> line;
    std::vector<std::string> got;
    while (text_read_line(f, line)) got.push_back(line.str());
    // The first line has 500 characters and the variable holds 255: 200 L and 55 M are kept, and
    // the other 245 M are skipped up to the line end. LF ends a line, a CR is dropped, and ^Z ends
    // the file although bytes follow it.
    EXPECT_EQ(got,
              (std::vector<std::string>{(long_line + std::string(55, 'M')), "AB", "", "last"}));
    EXPECT_TRUE(text_eof(f));
    EXPECT_EQ(text_read_char(f), -1);
    text_close(f);

    write_file(name, "xy");
    ASSERT_EQ(text_open_read(f), 0);
    EXPECT_EQ(text_read_char(f), 'x');
    EXPECT_EQ(text_read_char(f), 'y');
    EXPECT_EQ(text_read_char(f), -1);
    text_write(f, "no");
    // Writing to a text opened for reading sets io_result and leaves the file alone.
    EXPECT_NE(f.io_result, 0);  // not open for writing
    text_close(f);
    EXPECT_EQ(read_file(name), "xy");

    assign_handle_text(f, dir.file("none.txt"));
    EXPECT_NE(text_open_read(f), 0);
    // A failed open must leave the text closed, so that the read below gives false and no file is
    // created.
    EXPECT_EQ(f.mode, TextMode::closed);
    EXPECT_FALSE(text_read_line(f, line));
    EXPECT_FALSE(file_exists(dir.file("none.txt")));

    HandleText never;
    EXPECT_NE(text_open_read(never), 0);  // not assigned
}

TEST_F(DosFile, FastReadLine) {
    struct Case {
        const char* what;
        std::string bytes;
        int capacity;
        std::vector<std::string> lines;  // ending with the ^Z line
    };
    const std::string z = "\x1a";
    // The end of the file comes back as a line holding only ^Z, and reading again gives it again.
    // A line over the capacity is handed out in pieces, unlike text_read_line, which drops the
    // rest: 12 letters with capacity 5 give 5, 5 and 2.
    const Case cases[] = {
        {"CR LF ^Z ending", "one\r\ntwo\r\n\x1a", 255, {"one", "two", z, z}},
        {"last line without LF", "one\r\nlast", 255, {"one", "last", z}},
        {"last line before ^Z", "one\r\nlast\x1arubbish", 255, {"one", "last", z, z}},
        {"CR inside a line", "A\rB\n", 255, {"AB", z}},
        {"empty lines", "\r\n\n", 255, {"", "", z}},
        {"empty file", "", 255, {z}},
        {"line longer than the capacity", "ABCDEFGHIJKL\r\nM", 5, {"ABCDE", "FGHIJ", "KL", "M", z}},
        {"control and high bytes kept", "\x01\xb0\xff\t\r\n", 255, {"\x01\xb0\xff\t", z}},
        {"line of 300",
         std::string(300, 'q') + "\r\n",
         255,
         {std::string(255, 'q'), std::string(45, 'q'), z}},
    };
    uint8_t* big = nullptr;
    dos_getmem(big, 8704);
    uint8_t tiny[3];
    for (const auto& c : cases) {
        // The result must not depend on the buffer: none given, a large one from DOS memory, or
        // one of 3 bytes. The tiny one forces refills inside lines; "A", CR, "B" fill it exactly,
        // so the LF comes with the next refill.
        for (auto [buffer, size] :
             {std::pair<uint8_t*, uint16_t>{nullptr, 0}, std::pair<uint8_t*, uint16_t>{big, 8704},
              std::pair<uint8_t*, uint16_t>{tiny, 3}}) {
            std::string name = dir.file("fast.txt");
            write_file(name, c.bytes);
            HandleText f;
            assign_handle_text(f, name);
            set_text_buffer(f, buffer, size);
            ASSERT_EQ(text_open_read(f), 0);
            std::vector<std::string> got;
            Text<255> line;
            // fast_read_line is called once for each expected line, since its only sign of the end
            // is the ^Z line.
            for (size_t i = 0; i < c.lines.size(); ++i) {
                fast_read_line(f, line, c.capacity);
                got.push_back(line.str());
            }
            text_close(f);
            EXPECT_EQ(got, c.lines) << c.what << ", buffer " << size;
        }
    }
    dos_freemem(big);
    // dos_freemem also clears the caller's pointer, which makes the second call below harmless.
    EXPECT_EQ(big, nullptr);
    dos_freemem(big);  // a null pointer is left alone
}

// googletest runs suites whose names end in DeathTest before the others. The statement runs in a
// child process, which must end with exit code 99.
TEST(DosMemoryDeathTest, FreeingABlockNotFromDosIsADisposeFailure) {
    EXPECT_EXIT(
        {
            static uint8_t not_dos[16];
            uint8_t* p = not_dos;
            dos_freemem(p);
        },
        ::testing::ExitedWithCode(99), "");
}

// What another process sees of [offset, offset + length): 'W' write-locked,
// 'R' read-locked, '-' free.
static char lock_seen_by_other_process(const std::string& path, int offset, int length) {
    // F_GETLK does not report locks held by the asking process, and a forked child does not
    // inherit its parent's record locks, so a child sees them as a stranger would.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDWR);
        struct flock fl = {};
        // The probe asks for a write lock because that conflicts with both kinds; a read lock
        // would not notice another reader.
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = offset;
        fl.l_len = length;
        if (fd < 0 || fcntl(fd, F_GETLK, &fl) != 0) _exit(1);
        // When a lock is in the way, fcntl overwrites fl with that lock, otherwise it only sets
        // the type to F_UNLCK. The letter fits in the 8 bits of an exit status.
        _exit(fl.l_type == F_UNLCK ? '-' : fl.l_type == F_WRLCK ? 'W' : 'R');
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? char(WEXITSTATUS(status)) : '?';
}

TEST_F(DosFile, RecordLocksCoverTheirRangeOnly) {
    std::string name = dir.file("USERS");
    // Room for three ranges of 400 bytes. The middle one, 400 to 799, is locked, and the probes
    // check its last byte and both neighbours.
    write_file(name, std::string(1200, ' '));
    DosHandle h = dos_open(name, 2);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos_lock(h, 400, 400), LockResult::taken);
    EXPECT_EQ(lock_seen_by_other_process(name, 400, 400), 'W');
    EXPECT_EQ(lock_seen_by_other_process(name, 799, 1), 'W');
    EXPECT_EQ(lock_seen_by_other_process(name, 0, 400), '-');
    EXPECT_EQ(lock_seen_by_other_process(name, 800, 400), '-');
    dos_unlock(h, 400, 400);
    EXPECT_EQ(lock_seen_by_other_process(name, 400, 400), '-');
    dos_close(h);

    h = dos_open(name, 0);  // a read-only handle can only share
    // A write lock through fcntl needs a descriptor open for writing, so a read-only handle gets a
    // read lock and still reports it as taken.
    ASSERT_EQ(dos_lock(h, 0, 400), LockResult::taken);
    EXPECT_EQ(lock_seen_by_other_process(name, 0, 400), 'R');
    dos_close(h);
}

// A lock that another process holds: the append waits as its kind allows,
// then gives up with nothing written, naming the holder.
TEST_F(DosFile, LockedAppendGivesUpWithNothingWritten) {
    struct Case {
        const char* what;
        LockKind kind;
        bool (*call_ended)();
        LockResult want;
    };
    // Static, because the callback is a plain function pointer and its lambda cannot capture a
    // local counter.
    static int asks = 0;
    // In the fourth case the call is still up for the first three questions and over at the
    // fourth, so the end falls within the wait and gives call_ended. A call already over at the
    // start is not taken as the reason for giving up, and the result is busy.
    const Case cases[] = {
        {"shared file, the bound passes", LockKind::shared, nullptr, LockResult::busy},
        {"a log", LockKind::log, nullptr, LockResult::busy},
        {"the node's own file: one try", LockKind::own, nullptr, LockResult::busy},
        {"the call ends during the wait", LockKind::shared, [] { return ++asks > 3; },
         LockResult::call_ended},
        {"the call over before the wait", LockKind::shared, [] { return true; }, LockResult::busy},
    };
    std::string name = dir.file("ccorder.dat");
    write_file(name, "OLD\r\n");
    // The lock has to belong to another process: record locks of the same process do not conflict
    // with each other.
    LockHeld held(name);
    ASSERT_TRUE(held.held);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        asks = 0;
        wait_set_call_ended(c.call_ended);
        // 200 ms keeps the cases that run to the bound short.
        dos_set_lock_wait(200, nullptr);
        HandleText f;
        assign_handle_text(f, name);
        f.lock_kind = c.kind;
        // The open succeeds although the file is locked. The short record stays in the buffer, so
        // the failure is looked for only after the close.
        ASSERT_EQ(text_open_append(f), 0);
        text_writeln(f, "NEW RECORD");
        text_close(f);
        EXPECT_EQ(f.io_result, dos_lock_violation);
        EXPECT_EQ(last_lock_result, c.want);
        EXPECT_EQ(last_lock_holder, long(held.pid));
        EXPECT_EQ(read_file(name), "OLD\r\n");
    }
    held.release();
    // The callback and the bound are global. Put back here, they serve both later tests and the
    // append below, which shows that the same record goes through once the lock is free.
    wait_set_call_ended(nullptr);
    dos_set_lock_wait(default_lock_bound_ms, nullptr);
    HandleText f;
    assign_handle_text(f, name);
    ASSERT_EQ(text_open_append(f), 0);
    text_writeln(f, "NEW RECORD");
    text_close(f);
    EXPECT_EQ(f.io_result, 0);
    EXPECT_EQ(read_file(name), "OLD\r\nNEW RECORD\r\n");
}

// A purge rewrites ccorder.dat under its lock and renames the new file over
// the old one: the record that waited for the lock goes to the new file.
static int purge_go = -1;

TEST_F(DosFile, LockedAppendFollowsAFileRenamedOverIt) {
    std::string name = dir.file("ccorder.dat");
    write_file(name, "OLD\r\n");
    // Two pipes fix the order: over ready the child says that it holds the lock, over go the
    // parent says that it is waiting for it. Without them the rename could come before the append
    // opened the file, and nothing would be tested.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t purge = fork();
    if (purge == 0) {
        close(ready[0]);
        // With its own copy of the writing end open, the child would wait for ever if the parent
        // died; closed, its read sees the end of the pipe and the child exits.
        close(go[1]);
        int fd = open(name.c_str(), O_RDWR);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // A length of 0 locks the whole file. Closing any descriptor of this file drops the
        // process's locks on it, so the child must not open and close it again before the rename.
        if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
        if (write(ready[1], "L", 1) != 1) _exit(2);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(3);  // the door waits for the lock now
        std::string fresh = name + ".new";
        int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || write(out, "NEW\r\n", 5) != 5) _exit(4);
        close(out);
        // A second link keeps the old file reachable after the rename, so the parent can check
        // that the record did not go there.
        if (link(name.c_str(), (name + ".old").c_str()) != 0) _exit(5);
        if (rename(fresh.c_str(), name.c_str()) != 0) _exit(6);
        _exit(0);  // the lock goes with the process
    }
    // If the child fails before it has the lock, the parent's read then returns 0 and the test
    // stops instead of hanging.
    close(ready[1]);
    close(go[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    purge_go = go[1];
    // The callback is run when the append has to wait, and its byte releases the child. It cannot
    // capture, so the descriptor comes through purge_go.
    dos_set_lock_wait(10000, [] {
        if (write(purge_go, "G", 1) != 1) ADD_FAILURE() << "no purge to tell";
    });
    HandleText f;
    assign_handle_text(f, name);
    ASSERT_EQ(text_open_append(f), 0);
    text_writeln(f, "ORDER");
    // The lock belongs to the file that was opened, not to its name. Once granted, it covers only
    // the renamed-away file, so the append has to turn to the file now under the name and find its
    // append point there.
    text_close(f);
    int status = -1;
    waitpid(purge, &status, 0);
    dos_set_lock_wait(default_lock_bound_ms, nullptr);
    close(ready[0]);
    close(go[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(f.io_result, 0);
    EXPECT_EQ(read_file(name), "NEW\r\nORDER\r\n");
    EXPECT_EQ(read_file(name + ".old"), "OLD\r\n");
}

// A rewrite that cannot grow the file (a file-size limit standing in for a
// full disk) leaves the old bytes: in place, or beside it and renamed.
TEST_F(DosFile, RewritesLeaveTheOldBytesWhenTheyCannotGoThrough) {
    std::string name = dir.file("PCBOARD.SYS");
    std::string old(100, 'o');
    write_file(name, old);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        // The file has 100 bytes and may reach 110, while the image has 128, so neither writing it
        // in place nor building a new file beside it can succeed.
        rlimit limit = {110, 110};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string image(128, 'n');
        DosHandle h = dos_open(name, 1);
        // Refusing is not enough: bytes written before the limit stopped the write must not
        // remain. The parent's comparison below would show them.
        bool refused = dos_write_in_place(h, 0, image.data(), 128) == -1;
        dos_close(h);
        bool kept = dos_replace_file(name, image.data(), image.size(), false) != 0;
        // Within the old length it goes through.
        h = dos_open(name, 1);
        // Bytes 10 to 59 lie within the old 100, so the limit does not matter; the parent expects
        // exactly these 50 to be new.
        bool inside = dos_write_in_place(h, 10, image.data(), 50) == 50;
        dos_close(h);
        _exit(refused && kept && inside ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(name), old.substr(0, 10) + std::string(50, 'n') + old.substr(60));
    // The failed replacement must also remove its unfinished new file, so the directory may hold
    // nothing but the original.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"PCBOARD.SYS"});
}
