// Tests of process_exit: the exit hooks run in reverse order, once each.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

// The hooks write straight to descriptor 2 because EXPECT_EXIT matches the child's stderr; each
// letter records one call, in order.
static void hook_a() {
    (void)!write(2, "a", 1);
}
static void hook_b() {
    (void)!write(2, "b", 1);
}
static void hook_c() {
    (void)!write(2, "c", 1);
}
static void hook_exits_again() {
    (void)!write(2, "x", 1);
    process_exit(5);
}

TEST(ProcessDeathTest, HooksRunInReverseOrderOnce) {
    EXPECT_EXIT(
        {
            process_on_exit(hook_a);
            process_on_exit(hook_b);
            process_on_exit(hook_b);  // registered once
            process_on_exit(hook_c);
            process_exit(42);
        },
        ::testing::ExitedWithCode(42), "^cba$");
}

// Hook c runs first, then x calls process_exit again: that call goes on with a, does not repeat x,
// and its code 5 replaces the 0.
TEST(ProcessDeathTest, HookThatEndsTheDoorItselfLetsTheRestRun) {
    EXPECT_EXIT(
        {
            process_on_exit(hook_a);
            process_on_exit(hook_exits_again);
            process_on_exit(hook_c);
            process_exit(0);
        },
        ::testing::ExitedWithCode(5), "^cxa$");
}
