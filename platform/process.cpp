// platform/process.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/process.h"
#include <cstdlib>

void process_on_exit(void (*hook)()) {}
[[noreturn]] void process_exit(int code) { std::abort(); }
