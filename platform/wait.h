// platform/wait.h - the door's one way of waiting: poll() on every registered
// source (the caller's line, the local keyboard) with a bounded timeout.
#pragma once

#include <cstdint>

// The events a source may want (poll()'s POLLIN and POLLOUT).
constexpr short wait_readable = 0x001;
constexpr short wait_writable = 0x004;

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

// Every wait of the door has a bound and ends when the call ends. The bound
// of a wait that goes on while it gets somewhere (a line taking what is
// queued): it passes once limit_ms go by with the count it watches
// unchanged; a clock that goes back (the door's clock at midnight) starts
// the span again. passed() is asked on every turn of the wait.
struct StallBound {
    int64_t limit_ms;
    int64_t count = 0;
    int64_t since_ms = 0;
    bool started = false;
    bool passed(int64_t now_count, int64_t now_ms) {
        if (!started || now_count != count || now_ms < since_ms) {
            started = true;
            count = now_count;
            since_ms = now_ms;
            return false;
        }
        return now_ms - since_ms > limit_ms;
    }
};
// What an ended call is (a logoff, a hang-up signal, the line gone), said
// once by the layer that knows; until then no call has ended.
void wait_set_call_ended(bool (*ended)());
bool wait_call_ended();
