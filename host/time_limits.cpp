// host/time_limits.cpp - the caller's clock: minutes used and left, the cut
// before a scheduled event, the time limit, the activity and its credit.
// Sums are worked out wide and held inside 16 bits before they are stored.
#include "host/time_limits.h"

#include "callerio/output.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "platform/clock.h"
#include "support/utilities.h"
#include "sysop/chat.h"
#include "sysop/sysop_keys.h"

static int16_t clamp16(int32_t v) {
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return int16_t(v);
}

static int16_t minutes_used_at(int now) {
    int logon = logon_minute(door.pcb_sys);
    if (now < logon) now += 1440;
    return clamp16(now - logon);
}

int16_t minutes_used() {
    return minutes_used_at(minutes_now());
}

// Allowances of 32767 minutes are common; their sum must not wrap negative.
static int32_t left_sum(int now) {
    const PcbSysRecord& r = door.pcb_sys;
    return int32_t(minutes_allowed(r)) - minutes_used_at(now) + conference_add_minutes(r) +
           credit_minutes(r) + extra_minutes(r);
}

// One look at the clock: the time limit asks on every line shown.
int16_t minutes_left() {
    LocalTime t = clock_now();
    int32_t seconds = t.hour * 3600 + t.minute * 60 + t.second;
    if (seconds - door.credit_settled_at > 60) settle_time_credit();
    int16_t left = clamp16(left_sum(t.hour * 60 + t.minute));
    set_minutes_remaining(door.pcb_sys, left);
    return left;
}

// Characters at and after `at` (two at most) as a number; 0 unless all are digits.
static int time_part(const Text<7>& t, int at) {
    int n = 0;
    for (int i = at; i < at + 2 && i < t.length(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        n = n * 10 + (t[i] - '0');
    }
    return n;
}

int16_t minutes_until_event() {
    if (!door.dat.event_active) return 9999;
    int logon = logon_minute(door.pcb_sys);
    int event = time_part(door.dat.event_time, 0) * 60 + time_part(door.dat.event_time, 3);
    if (event < logon) event += 1440;
    int now = minutes_now();
    if (now < logon) now += 1440;
    return clamp16(int32_t(event) - (now + int32_t(door.dat.event_margin_minutes)));
}

bool check_event(int mode) {
    if (!door.dat.event_active) return false;
    if (!door.dat.no_event_cut) {
        int16_t until = minutes_until_event();
        int16_t left = minutes_left();
        if (until < left) {
            if (!door.event_message_shown) {
                newline();
                displn("Time limit reduced because an event is scheduled in " + int_text(until) +
                       " minutes.");
                door.event_message_shown = true;
            }
            // The cut uses the unclamped sum, so the minutes left end at the margin.
            int32_t cut = int32_t(until) - left_sum(minutes_now());
            set_minutes_allowed(door.pcb_sys, clamp16(minutes_allowed(door.pcb_sys) + cut));
        }
    }
    if (mode == 1) return minutes_left() >= minutes_until_event();
    return int32_t(minutes_until_event()) + door.dat.event_margin_minutes < 1;
}

bool time_limit_held = false;

bool time_limit_reached() {
    bool enforced = door.call_mode == '-' || door.call_mode == 'N';
    return enforced && !chat_active && !time_limit_held && minutes_left() <= 0;
}

void check_time_limit() {
    static bool running = false;
    if (running || time_limit_held) return;
    running = true;
    if (time_limit_reached() && !door.logged_off) {
        door.logged_off = true;
        newline();
        make_log_entry("Time Limit Exceeded!", true);
    }
    running = false;
}

void show_time_left(bool show_used) {
    disp_yellow("(");
    if (show_used) disp_green(int_text(minutes_used()) + " used, ");
    disp_red(int_text(minutes_left()) + " left");
    disp_yellow(") ");
}

void add_time_credit(int32_t seconds) {
    static bool running = false;
    if (running) return;
    running = true;
    int32_t minutes = seconds / 60;
    set_credit_minutes(door.pcb_sys, clamp16(credit_minutes(door.pcb_sys) + minutes));
    check_event(1);
    running = false;
}

void settle_time_credit() {
    int32_t now = seconds_now();
    int32_t elapsed = now - door.credit_settled_at;
    if (elapsed < 0) elapsed += 86400;
    add_time_credit(int32_t((1.0 - door.current_activity.rate) * elapsed));
    door.credit_settled_at = now;
}

void set_activity(char code) {
    if (code == door.activity) return;
    settle_time_credit();
    door.activity = code;
    int entry = uint8_t(code) - '0';
    if (entry >= 0 && entry < activity_count) door.current_activity = door.activity_table[entry];
    show_status_line(0);
}
