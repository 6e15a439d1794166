// platform/clock.h - the one source of local date and time, to the hundredth.
// Tests replace it with a fake clock that moves only when told, or when the
// door waits.
#pragma once

#include <cstdint>

struct LocalTime {
    int year = 1980;  // four digits
    int month = 1;    // 1-12
    int day = 1;      // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};

// Current to within a tick of the system's coarse clock (a few milliseconds).
LocalTime clock_now();
// Milliseconds that only ever go forward, for measuring short spans: the
// system's monotonic clock, or on the fake clock its own time.
int64_t clock_monotonic_ms();
// The system's monotonic clock in milliseconds, whatever clock the door uses:
// for waits in real time (a poll for a child, a peer, a client).
int64_t clock_real_ms();

// The fake clock: stands still until advanced; every wait of the door that
// would block advances it by the wait's length instead.
void clock_use_fake(const LocalTime& start);
void clock_use_system();
bool clock_is_fake();
void clock_advance_ms(int64_t ms);
void clock_set_fake(const LocalTime& t);
