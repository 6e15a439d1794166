// platform/telnet.h - telnet framing on a line: IAC commands (SB ... SE too)
// out of the input even when split across reads, CR NUL and CR LF read as CR,
// 0xFF doubled on output, binary and echo negotiated at the start.
#pragma once

#include <cstdint>
#include <string>

struct TelnetState {
    int state = 0;
    bool last_was_cr = false;
    std::string replies;  // answers to the caller's options, to be sent
};

void telnet_reset(TelnetState& t);
// The bytes the door sends first: IAC WILL ECHO, WILL SGA, WILL/DO BINARY.
std::string telnet_greeting();
// Takes framing out of in[0..n) in place; returns the count of data bytes.
int telnet_decode(TelnetState& t, uint8_t* in, int n);
// Doubles 0xFF.
std::string telnet_encode(const uint8_t* out, int n);
