// platform/clock.cpp - the local date and time to the hundredth, from the
// system clock or from the fake clock that tests move by hand and by waiting.
#include "platform/clock.h"

#include <time.h>

static bool fake_in_use = false;
static int64_t fake_ms = 0;  // milliseconds since 1 Jan 1970 in local time

// Days since 1 Jan 1970 of a civil date, and back (proleptic Gregorian).
static int64_t days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static void civil_from_days(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

static int64_t ms_from_local(const LocalTime& t) {
    int64_t day = days_from_civil(t.year, t.month, t.day);
    return ((day * 24 + t.hour) * 60 + t.minute) * 60000LL + t.second * 1000LL +
           t.hundredths * 10LL;
}

static LocalTime local_from_ms(int64_t ms) {
    int64_t day = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t in_day = ms - day * 86400000;
    LocalTime t;
    civil_from_days(day, t.year, t.month, t.day);
    t.hour = int(in_day / 3600000);
    t.minute = int(in_day / 60000 % 60);
    t.second = int(in_day / 1000 % 60);
    t.hundredths = int(in_day % 1000 / 10);
    return t;
}

// The last reading of the system clock, and the coarse clock's tick it was
// taken in.
static struct timespec reading_tick = {-1, 0};
static LocalTime reading;

LocalTime clock_now() {
    if (fake_in_use) return local_from_ms(fake_ms);
    // The precise clock costs tens of nanoseconds a read, and a display asks
    // on every line; the coarse one a few. Until the coarse clock ticks again
    // the last reading is good to within that tick (a few milliseconds).
    struct timespec tick;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &tick);
    if (tick.tv_sec == reading_tick.tv_sec && tick.tv_nsec == reading_tick.tv_nsec) return reading;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The local time of a second is worked out once: the door asks for the
    // clock on every line it shows.
    static time_t cached_secs = -1;
    static struct tm tm;
    time_t secs = ts.tv_sec;
    if (secs != cached_secs) {
        localtime_r(&secs, &tm);
        cached_secs = secs;
    }
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second reads as :59
    t.hundredths = int(ts.tv_nsec / 10000000);
    reading_tick = tick;
    reading = t;
    return t;
}

int64_t clock_real_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t clock_monotonic_ms() {
    return fake_in_use ? fake_ms : clock_real_ms();
}

void clock_use_fake(const LocalTime& start) {
    fake_in_use = true;
    fake_ms = ms_from_local(start);
}

void clock_use_system() {
    fake_in_use = false;
    reading_tick = {-1, 0};
}

bool clock_is_fake() {
    return fake_in_use;
}

void clock_advance_ms(int64_t ms) {
    if (fake_in_use && ms > 0) fake_ms += ms;
}

void clock_set_fake(const LocalTime& t) {
    fake_in_use = true;
    fake_ms = ms_from_local(t);
}
