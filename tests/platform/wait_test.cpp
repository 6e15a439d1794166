// Tests of wait_for_events: sources polled and their callbacks run, idle
// waits that move the fake clock, the before-block hook and the block count.
#include "platform/wait.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"

// The callbacks are plain functions that get nothing but revents, so they leave their results in
// these statics, which SetUp resets for every test.
static short seen_a = 0, seen_b = 0;
static bool want_b = true;
static int hook_runs = 0;
// A copy of b[0], through which a_drops_b can reach the fixture's descriptor.
static int pipe_b_read_end = -1;

static short wants_in() {
    return POLLIN;
}
static short b_wants() {
    // 0 means that the source wants no events at the moment, though it stays registered.
    return want_b ? POLLIN : 0;
}
static void on_a(short revents) {
    seen_a = revents;
}
static void on_b(short revents) {
    seen_b = revents;
}
static void a_drops_b(short revents) {
    seen_a = revents;
    wait_unregister(pipe_b_read_end);
}
static void count_hook() {
    ++hook_runs;
}

class Wait : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_EQ(pipe(a), 0);
        ASSERT_EQ(pipe(b), 0);
        pipe_b_read_end = b[0];
        seen_a = seen_b = 0;
        want_b = true;
        hook_runs = 0;
        wait_register({a[0], wants_in, on_a});
        wait_register({b[0], b_wants, on_b});
        wait_set_before_block(count_hook);
        LocalTime t;
        t.year = 2024;
        t.hour = 12;
        clock_use_fake(t);
    }
    void TearDown() override {
        wait_unregister(a[0]);
        wait_unregister(b[0]);
        // The hook, the sources and the clock outlive the fixture, so they are put back here.
        wait_set_before_block(nullptr);
        clock_use_system();
        for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
    }
    int a[2], b[2];
};

TEST_F(Wait, IdleWaitOnTheFakeClockAdvancesItAndCountsABlock) {
    uint64_t blocks = wait_block_count;
    int32_t before = clock_now().second;
    // With nothing ready, the 3000 milliseconds are added to the fake clock as 3 seconds.
    EXPECT_FALSE(wait_for_events(3000));
    EXPECT_EQ(clock_now().second, before + 3);
    EXPECT_EQ(wait_block_count, blocks + 1);
    EXPECT_EQ(hook_runs, 1);
    EXPECT_EQ(seen_a, 0);
}

TEST_F(Wait, JustLookingNeitherBlocksNorMovesTheClock) {
    uint64_t blocks = wait_block_count;
    EXPECT_FALSE(wait_for_events(0));
    // A negative time counts as 0: look once, without the hook or a block.
    EXPECT_FALSE(wait_for_events(-5));
    EXPECT_EQ(wait_block_count, blocks);
    EXPECT_EQ(hook_runs, 0);
    EXPECT_EQ(clock_now().second, 0);
}

TEST_F(Wait, ReadySourceRunsItsCallbackAndTheClockStays) {
    ASSERT_EQ(write(a[1], "x", 1), 1);
    EXPECT_TRUE(wait_for_events(5000));
    EXPECT_TRUE(seen_a & POLLIN);
    EXPECT_EQ(seen_b, 0);
    EXPECT_EQ(clock_now().second, 0);
}

TEST_F(Wait, SourceThatWantsNothingIsSkipped) {
    ASSERT_EQ(write(b[1], "x", 1), 1);
    want_b = false;
    // The byte stays in the pipe, since on_b does not read it; that is why the second wait finds
    // it once b wants input again.
    EXPECT_FALSE(wait_for_events(1000));
    EXPECT_EQ(seen_b, 0);
    want_b = true;
    EXPECT_TRUE(wait_for_events(1000));
    EXPECT_TRUE(seen_b & POLLIN);
}

TEST_F(Wait, HangupIsReported) {
    // With the writing end gone, poll reports POLLHUP although wants_in asks just for POLLIN. The
    // -1 keeps TearDown from closing a descriptor number that may be in use again.
    close(a[1]);
    a[1] = -1;
    EXPECT_TRUE(wait_for_events(1000));
    EXPECT_TRUE(seen_a & POLLHUP);
}

TEST_F(Wait, CallbackThatDropsAnotherSourceStopsItsCallback) {
    // Both pipes are ready in the same wait, so b's event may already be known when a's callback
    // removes it. The test relies on a being served before b.
    wait_register({a[0], wants_in, a_drops_b});
    ASSERT_EQ(write(a[1], "x", 1), 1);
    ASSERT_EQ(write(b[1], "x", 1), 1);
    EXPECT_TRUE(wait_for_events(1000));
    EXPECT_TRUE(seen_a & POLLIN);
    EXPECT_EQ(seen_b, 0);
}

TEST_F(Wait, RealClockWaitReturnsWhenASourceIsReady) {
    clock_use_system();
    ASSERT_EQ(write(a[1], "x", 1), 1);
    EXPECT_TRUE(wait_for_events(60000));  // would hang the test if poll ignored the pipe
    EXPECT_TRUE(seen_a & POLLIN);
}
