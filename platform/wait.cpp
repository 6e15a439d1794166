// platform/wait.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/wait.h"
#include <cstdlib>

void wait_register(const WaitSource& source) {}
void wait_unregister(int fd) {}
void wait_set_before_block(void (*hook)()) {}
bool wait_for_events(int timeout_ms) { return {}; }
uint64_t wait_block_count;
