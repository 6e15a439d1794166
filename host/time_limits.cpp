// host/time_limits.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/time_limits.h"
#include <cstdlib>

int16_t minutes_used() { return {}; }
int16_t minutes_left() { return {}; }
int16_t minutes_until_event() { return {}; }
bool check_event(int mode) { return {}; }
void check_time_limit() {}
void show_time_left(bool show_used) {}
void add_time_credit(int32_t seconds) {}
void settle_time_credit() {}
void set_activity(char code) {}
