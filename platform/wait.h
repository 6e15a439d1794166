// platform/wait.h - the door's one way of waiting: poll() on every registered
// source (the caller's line, the local keyboard) with a bounded timeout.
#pragma once

#include <cstdint>

struct WaitSource {
    int fd = -1;
    short (*wanted)() = nullptr;             // poll events wanted now; 0 skips it
    void (*ready)(short revents) = nullptr;  // called after poll with what came
    // Called before a wait that may block, ahead of `wanted`: the source does
    // what must not wait for the next wake-up (the line sends what the door
    // collected for the caller).
    void (*before_wait)() = nullptr;
};

void wait_register(const WaitSource& source);
void wait_unregister(int fd);
// Runs before every blocking poll (the terminal is brought up to date there).
void wait_set_before_block(void (*hook)());
// Blocks at most timeout_ms (0: just look) until a source is ready; runs the
// ready callbacks (and, when it may block, the sources' before_wait first). On the fake clock a
// wait that finds nothing advances the clock by timeout_ms instead of sleeping. Returns whether a
// source was ready.
bool wait_for_events(int timeout_ms);
// How many times wait_for_events has blocked (for tests of idle behaviour).
extern uint64_t wait_block_count;
