// platform/telnet.h - telnet framing on a line: IAC commands (SB ... SE too)
// out of the input even when split across reads, CR NUL and CR LF read as CR,
// 0xFF doubled on output, binary and echo negotiated at the start; the
// caller's terminal type (TTYPE) asked for when the line wants it.
#pragma once

#include <cstdint>
#include <string>

namespace telnet {
constexpr uint8_t se = 240, nop = 241, sb = 250, will = 251, wont = 252, do_ = 253, dont = 254,
                  iac = 255;
constexpr uint8_t binary = 0, echo = 1, sga = 3, ttype = 24;
constexpr uint8_t is = 0, send = 1;  // TTYPE sub-negotiation
}  // namespace telnet

// One side of an option: off, on, or asked for and not yet answered.
enum class TelnetOption : uint8_t { no, yes, want_yes };

struct TelnetState {
    int state = 0;          // the framing parser's state
    uint8_t verb = 0;       // WILL, WONT, DO or DONT waiting for its option
    TelnetOption us[256];   // options the door performs
    TelnetOption him[256];  // options the caller's client performs
    std::string replies;    // answers to the caller's options, to be sent

    // The sub-negotiation being read (its first 64 bytes), and the client's
    // answer to TTYPE SEND.
    uint8_t sub_option = 0;
    std::string sub_bytes;
    std::string terminal_type;
    bool terminal_type_given = false;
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
// IAC DO TTYPE and, at once, IAC SB TTYPE SEND IAC SE: a client that has
// the option on already (from the BBS's own question) answers only the
// SEND, a fresh one agrees first. Marks TTYPE as asked for.
std::string telnet_ask_terminal_type(TelnetState& t);
// The answer is in (terminal_type), or the client refused the option.
bool telnet_terminal_type_settled(const TelnetState& t);
// Takes framing out of in[0..n) in place; returns the count of data bytes.
// CR NUL and CR LF become CR, except under clean_cr once the client agreed
// to send binary.
// Answers to options are appended to t.replies.
int telnet_decode(TelnetState& t, uint8_t* in, int n);
// Appends out[0..n) to `to` with 0xFF doubled.
void telnet_encode(const uint8_t* out, int n, std::string& to);
