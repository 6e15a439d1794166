// host/time_limits.h - the caller's clock: minutes used and left, the cut
// before a scheduled event, the time limit, the activity and its credit.
#pragma once

#include <cstdint>

int16_t minutes_used();
int16_t minutes_left();
int16_t minutes_until_event();
bool check_event(int mode);
void check_time_limit();
// Whether the caller's time is up where the call mode enforces it (nothing
// is shown or logged: check_time_limit does that).
bool time_limit_reached();
// Set while the closing words of a logoff by the door are shown: the limit
// that may have ended the call is not checked (nor logged) again.
extern bool time_limit_held;
void show_time_left(bool show_used);
void add_time_credit(int32_t seconds);
void settle_time_credit();
void set_activity(char code);
