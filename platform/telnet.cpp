// platform/telnet.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/telnet.h"
#include <cstdlib>

void telnet_reset(TelnetState& t) {}
std::string telnet_greeting() { return {}; }
int telnet_decode(TelnetState& t, uint8_t* in, int n) { return {}; }
std::string telnet_encode(const uint8_t* out, int n) { return {}; }
