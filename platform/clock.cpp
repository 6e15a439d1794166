// platform/clock.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/clock.h"
#include <cstdlib>

LocalTime clock_now() { return {}; }
void clock_use_fake(const LocalTime& start) {}
void clock_use_system() {}
bool clock_is_fake() { return {}; }
void clock_advance_ms(int64_t ms) {}
void clock_set_fake(const LocalTime& t) {}
