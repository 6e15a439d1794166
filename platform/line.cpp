// platform/line.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/line.h"
#include <cstdlib>

bool line_open(int com_port) { return {}; }
void line_close() {}
bool line_is_open() { return {}; }
LineKind line_kind() { return {}; }
int line_fd() { return {}; }
int line_read(uint8_t* buffer, int max) { return {}; }
int line_write(const uint8_t* bytes, int count) { return {}; }
bool line_carrier() { return {}; }
bool line_cts() { return {}; }
void line_set_dtr(bool on) {}
volatile int line_hangup_signalled;
void line_install_signal_handlers() {}
bool line_uses_stdout() { return {}; }
