// platform/telnet.h - telnet framing on a line: IAC commands (SB ... SE too)
// out of the input even when split across reads, CR NUL and CR LF read as CR,
// 0xFF doubled on output, binary and echo negotiated at the start.
#pragma once

#include <cstdint>
#include <string>

namespace telnet {
constexpr uint8_t se = 240, nop = 241, sb = 250, will = 251, wont = 252, do_ = 253, dont = 254,
                  iac = 255;
constexpr uint8_t binary = 0, echo = 1, sga = 3;
}  // namespace telnet

// One side of an option: off, on, or asked for and not yet answered.
enum class TelnetOption : uint8_t { no, yes, want_yes };

struct TelnetState {
    int state = 0;          // the framing parser's state
    uint8_t verb = 0;       // WILL, WONT, DO or DONT waiting for its option
    TelnetOption us[256];   // options the door performs
    TelnetOption him[256];  // options the caller's client performs
    std::string replies;    // answers to the caller's options, to be sent
    // Set for a file transfer: while the client sends binary, CR is data like
    // any other byte (no CR NUL or CR LF folding).
    bool clean_cr = false;
    TelnetState() { reset(); }
    void reset();
};

void telnet_reset(TelnetState& t);
// The bytes the door sends first: IAC WILL ECHO, WILL SGA, WILL/DO BINARY,
// DO SGA; the options are marked as asked for.
std::string telnet_greeting(TelnetState& t);
// Takes framing out of in[0..n) in place; returns the count of data bytes.
// CR NUL and CR LF become CR, except under clean_cr once the client agreed
// to send binary.
// Answers to options are appended to t.replies.
int telnet_decode(TelnetState& t, uint8_t* in, int n);
// Appends out[0..n) to `to` with 0xFF doubled.
void telnet_encode(const uint8_t* out, int n, std::string& to);
