// tests/callerio/console_test.cpp - the console as the door uses it: keys with
// their pending second half, the attributes, the window, and where the two
// streams go when the door has no terminal.
#include "callerio/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/attach.h"
#include "platform/attach_client.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/wait.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/fixtures.h"

namespace {

struct Console : ::testing::Test {
    void SetUp() override {
        screen_reset();
        console_clear_keys();
    }
    void TearDown() override { console_clear_keys(); }
};

// Descriptor 1 sent to a file for the time of a test.
struct StdoutCapture {
    // What dos_out still holds belongs to the earlier descriptor 1.
    explicit StdoutCapture(const std::string& path) : path(path) {
        console_flush();
        saved = dup(1);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
    }
    ~StdoutCapture() { restore(); }
    std::string take() {
        restore();
        return read_file(path);
    }
    void restore() {
        if (saved < 0) return;
        console_flush();
        dup2(saved, 1);
        close(saved);
        saved = -1;
    }
    std::string path;
    int saved = -1;
};

TEST_F(Console, ExtendedKeyReadsAsZeroThenItsScanCode) {
    console_push_key(0, 0x3B);
    console_push_key('a');
    ASSERT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(pending_extended_key, 0x3B);
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0x3B);
    EXPECT_EQ(pending_extended_key, 0);
    EXPECT_EQ(read_key(), 'a');
    EXPECT_FALSE(key_waiting());
}

TEST_F(Console, SecondHalfWaitsEvenWithAnEmptyBuffer) {
    console_push_key(0, 0x44);
    EXPECT_EQ(read_key(), 0);
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0x44);
    EXPECT_FALSE(key_waiting());
}

TEST_F(Console, WithoutAKeyboardNoKeyWaitsAndReadKeyDoesNotHang) {
    EXPECT_FALSE(key_waiting());
    EXPECT_EQ(read_key(), 0);
    EXPECT_FALSE(key_waiting());
}

TEST_F(Console, AttributesColourWhatTheWindowDriverWrites) {
    struct Case {
        void (*select)();
        const char* want;
    };
    static const Case cases[] = {
        {attr_bright, "0Fx1 07x79"}, {attr_reverse, "70x1 07x79"}, {attr_blink, "F0x1 07x79"}};
    for (const auto& c : cases) {
        screen_reset();
        c.select();
        console_out("x");
        EXPECT_EQ(screen_dump_attrs(1), c.want);
    }
}

TEST_F(Console, ClearConsoleBlanksTheScreenInTheAttributeAndHomes) {
    console_out("\r\nsome text\r\nmore");
    attr_bright();
    clear_console();
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(cursor_row(), 1);
    for (int r = 1; r <= 25; ++r) {
        EXPECT_EQ(screen_dump_rows(r, r), "||\n");
        EXPECT_EQ(screen_dump_attrs(r), "0Fx80");
    }
}

TEST_F(Console, ClearToLineEndLeavesTheCursor) {
    console_out("abcdef");
    set_cursor(3, 1);
    attr_reverse();
    clear_to_line_end();
    EXPECT_EQ(screen_dump_rows(1, 1), "|ab|\n");
    EXPECT_EQ(screen_dump_attrs(1), "07x2 70x78");
    EXPECT_EQ(cursor_column(), 3);
}

// The status line on rows 24 and 25 stays while the window above scrolls.
TEST_F(Console, StatusLineRowsStayWhileTheWindowScrolls) {
    set_window_bottom(23);
    set_cursor(1, 24);
    attr_reverse();
    console_out("status one");
    set_cursor(1, 25);
    console_out("status two");
    attr_bright();
    set_cursor(1, 1);
    for (int i = 0; i < 30; ++i) console_out("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(cursor_row(), 23);
    EXPECT_EQ(screen_dump_rows(1, 1) + screen_dump_rows(22, 25),
              "|line 8|\n|line 29|\n||\n|status one|\n|status two|\n");
    scroll_window();
    EXPECT_EQ(screen_dump_rows(21, 25), "|line 29|\n||\n||\n|status one|\n|status two|\n");
    full_window();
    set_cursor(1, 25);
    console_out("\n");
    EXPECT_EQ(screen_dump_rows(23, 25), "|status one|\n|status two|\n||\n");
}

TEST_F(Console, DosOutInterpretsEscapesForTheCursor) {
    ScratchDir dir;
    StdoutCapture out(dir.file("stdout"));
    dos_out("\x1b[2J\x1b[12;40H\x1b[1;31mRed");
    out.take();
    EXPECT_EQ(cursor_column(), 43);
    EXPECT_EQ(cursor_row(), 12);
    EXPECT_EQ(screen_dump_attrs(12), "07x39 0Cx3 07x38");
}

TEST_F(Console, WithoutATerminalOnlyDosOutReachesDescriptorOne) {
    ScratchDir dir;
    StdoutCapture out(dir.file("stdout"));
    dos_out("\x1b[1;33mWarning\r\n");
    console_out("for the sysop only\r\n");
    dos_out("");
    dos_out(std::string("\x00\xff\a", 3));
    EXPECT_EQ(out.take(), std::string("\x1b[1;33mWarning\r\n\x00\xff\a", 19));
    EXPECT_EQ(screen_dump_rows(1, 2), "|Warning|\n|for the sysop only|\n");
}

// The copy for descriptor 1 is held a few KiB at a time: all of it arrives,
// in order, before the door blocks and when it ends.
TEST_F(Console, LocalCopyReachesDescriptorOneBeforeABlockAndAtExit) {
    std::string lines;
    for (int i = 0; lines.size() < 30000; ++i)
        lines += "\x1b[1;3" + std::to_string(i % 8) + "mline\r\n";
    const std::string long_piece(9000, 'x');  // more than is held at once
    for (bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "block" : "exit");
        ChildResult r = run_child([&] {
            install_console();  // descriptor 0 is /dev/null: no terminal
            clock_use_fake(LocalTime{});
            for (size_t at = 0; at < lines.size(); at += 9) dos_out(lines.substr(at, 9));
            dos_out(long_piece);
            if (blocks) {
                wait_for_events(10);
                _exit(0);  // no exit hooks: the wait has written it all
            }
            process_exit(0);
        });
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.stdout_text == lines + long_piece)
            << r.stdout_text.size() << " of " << lines.size() + long_piece.size();
    }
}

// VEXSCREENDUMP: the model lands in the file each time the door is about to block.
TEST_F(Console, ScreenDumpFileIsWrittenWhenTheDoorWaits) {
    ScratchDir dir;
    std::string dump = dir.file("screen.txt");
    setenv("VEXSCREENDUMP", dump.c_str(), 1);
    int saved_stdin = dup(0);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);  // never a terminal in this test
    close(null_fd);
    install_console();
    dup2(saved_stdin, 0);
    close(saved_stdin);
    unsetenv("VEXSCREENDUMP");

    clock_use_fake(LocalTime{});
    console_out("first");
    wait_for_events(10);
    EXPECT_EQ(read_file(dump).substr(0, 8), "|first|\n");
    set_cursor(1, 1);
    console_out("again");
    wait_for_events(10);
    std::string text = read_file(dump);
    EXPECT_EQ(text.substr(0, 8), "|again|\n");
    EXPECT_NE(text.find("\ncursor 6,1 window 25\n"), std::string::npos);
    wait_set_before_block(nullptr);
    clock_use_system();
}

}  // namespace

// A console attached on the socket: its keys are the keyboard's, also to
// the output path's look between two pieces of output, and what the door
// draws reaches it when the door is about to wait.
TEST_F(Console, AnAttachedConsoleTypesAndSees) {
    ScratchDir run;
    setenv("VEXRUNDIR", run.path.c_str(), 1);
    install_console();
    ASSERT_TRUE(attach_offer("test.00000000", 1, nullptr,
                             [](uint8_t ascii, uint8_t scan) { console_push_key(ascii, scan); }));
    int sysop = attach_connect(attach_path());
    ASSERT_GE(sysop, 0);
    wait_for_events(0);  // accepted
    ASSERT_TRUE(attach_send(sysop, attach_show_bytes()));
    wait_for_events(0);  // watching
    // Keys that come while the door is busy with output.
    ASSERT_TRUE(attach_send(sysop, attach_key_bytes('x', 0) + attach_key_bytes(0, 0x44)));
    std::string keys;
    for (int turn = 0; turn < 100 && keys.size() < 3; ++turn) {
        if (key_waiting_in_output()) keys += char(read_key());
        pollfd none{-1, 0, 0};
        poll(&none, 1, 10);
    }
    EXPECT_EQ(keys, std::string("x\0\x44", 3));

    console_out("drawn by the door");
    wait_for_events(1);  // the door is about to wait: the console is brought up to date
    AttachReader reader;
    AttachView view;
    static ScreenModel seen;
    uint8_t buf[16384];
    ssize_t n = recv(sysop, buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    ASSERT_TRUE(attach_client_reads(reader, buf, size_t(n), view, seen));
    EXPECT_EQ(screen_row_text(seen, 1).substr(0, 17), "drawn by the door");
    attach_withdraw();
    close(sysop);
    unsetenv("VEXRUNDIR");
}
