// tests/platform/files_test.cpp - the platform's files: a lock wait ended by
// its bound or by the call, the holder named; an unnamed file that takes its
// name only with its content; room reserved ahead; the replaced-file look.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <string>

#include "tests/support/file_trouble.h"
#include "tests/support/fixtures.h"

namespace {

struct Files : ::testing::Test {
    ScratchDir dir;
};

int asks = 0;

TEST_F(Files, ALockWaitEndsAtItsBoundOrWithTheCall) {
    struct Case {
        const char* what;
        int bound_ms;
        bool (*call_ended)();
        LockResult want;
        int asks;  // how often the call was asked about
    };
    const Case cases[] = {
        {"one try", 0, nullptr, LockResult::busy, 0},
        {"the bound passes", 100, [] { return ++asks > 1000000; }, LockResult::busy, -1},
        {"the call ends", 60000, [] { return ++asks >= 3; }, LockResult::call_ended, 3},
    };
    std::string path = dir.file("USERS");
    write_file(path, std::string(800, 'u'));
    LockHeld held(path);
    ASSERT_TRUE(held.held);
    int fd = file_open(path, FileAccess::both);
    ASSERT_GE(fd, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        asks = 0;
        LockWait wait;
        wait.bound_ms = c.bound_ms;
        wait.call_ended = c.call_ended;
        long holder = -1;
        EXPECT_EQ(file_lock(fd, 0, 400, wait, &holder), c.want);
        EXPECT_EQ(holder, long(held.pid));
        if (c.asks >= 0) {
            EXPECT_EQ(asks, c.asks);
        }
    }
    held.release();
    long holder = -1;
    EXPECT_EQ(file_lock(fd, 0, 400, LockWait{}, &holder), LockResult::taken);
    EXPECT_EQ(holder, 0);
    file_unlock(fd, 0, 400);
    file_close(fd);
}

TEST_F(Files, AnUnnamedFileTakesItsNameOnlyWithItsContent) {
    std::string path = dir.file("$door.err");
    int fd = file_open_unnamed(dir.path, 0644);
    if (fd == -EOPNOTSUPP || fd == -EISDIR) GTEST_SKIP() << "no unnamed files here";
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file_reserve(fd, 0, 4096), 0);
    EXPECT_EQ(file_size(fd), 0);  // the room does not count as content
    EXPECT_EQ(path_kind(path), PathKind::missing);
    ASSERT_EQ(file_pwrite(fd, "RECORD\r\n", 8, 0), 8);
    EXPECT_EQ(path_kind(path), PathKind::missing);
    ASSERT_EQ(file_link_unnamed(fd, path), 0);
    EXPECT_EQ(read_file(path), "RECORD\r\n");
    EXPECT_EQ(file_link_unnamed(fd, path), -EEXIST);
    file_close(fd);
}

TEST_F(Files, TheReplacedFileIsSeen) {
    std::string path = dir.file("ccorder.dat");
    write_file(path, "OLD");
    int fd = file_open(path, FileAccess::both);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(file_still_at(fd, path));
    write_file(dir.file("new"), "NEW");
    ASSERT_EQ(rename(dir.file("new").c_str(), path.c_str()), 0);
    EXPECT_FALSE(file_still_at(fd, path));
    ASSERT_EQ(path_unlink(path), 0);
    EXPECT_FALSE(file_still_at(fd, path));
    file_close(fd);
    // A rewrite by rename keeps the mode of the file it replaces.
    write_file(path, "OLD");
    chmod(path.c_str(), 0600);
    ASSERT_EQ(file_replace(path, "NEWER", 5, 0666), 0);
    EXPECT_EQ(read_file(path), "NEWER");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
