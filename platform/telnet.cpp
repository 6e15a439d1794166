// platform/telnet.cpp - telnet framing for a caller on telnet:N: a byte-level
// state table takes commands and sub-negotiations out of the input (reading
// the terminal type from TTYPE IS), and the option answers keep to "reply
// only on a change", so nothing ever loops.
#include "platform/telnet.h"

#include "platform/state_table.h"

namespace {

// The values index tables[], so a new state needs its table at the same position there. Plain
// input stays in data. IAC leads to command, which ends the sequence or goes on to option after a
// verb and sub_option after SB. A sub-negotiation moves between sub and sub_command until SE
// brings it back to data.
enum State : uint8_t { data, after_cr, command, option, sub_option, sub, sub_command };

constexpr size_t sub_bytes_kept = 64;

struct Output {
    uint8_t* to;
    int n;
};

using Action = void (*)(TelnetState& t, uint8_t c, Output& out);

// Both ends of the range are inclusive. The actions leave t.state alone; telnet_decode sets it
// from next after the action has run.
struct Transition {
    uint8_t first, last;
    Action act;
    State next;
};

void emit(TelnetState&, uint8_t c, Output& out) {
    out.to[out.n++] = c;
}
void drop(TelnetState&, uint8_t, Output&) {}
void take_verb(TelnetState& t, uint8_t c, Output&) {
    t.verb = c;
}

void begin_sub(TelnetState& t, uint8_t c, Output&) {
    t.sub_option = c;
    t.sub_bytes.clear();
}
void collect(TelnetState& t, uint8_t c, Output&) {
    // Bytes past the limit are dropped while the state stays in sub, so an overlong
    // sub-negotiation cannot grow the buffer and its SE is still found.
    if (t.sub_bytes.size() < sub_bytes_kept) t.sub_bytes.push_back(char(c));
}
// TTYPE IS name: the terminal type, as the client spells it (up to 40).
void end_sub(TelnetState& t, uint8_t, Output&) {
    // Byte 0 is the IS, so the name starts at index 1. IS with no name still counts as an answer:
    // terminal_type is then empty and terminal_type_given true.
    if (t.sub_option != telnet::ttype || t.sub_bytes.empty() || t.sub_bytes[0] != telnet::is)
        return;
    t.terminal_type = t.sub_bytes.substr(1, 40);
    t.terminal_type_given = true;
}

void reply(TelnetState& t, uint8_t verb, uint8_t opt) {
    t.replies.push_back(char(telnet::iac));
    t.replies.push_back(char(verb));
    t.replies.push_back(char(opt));
}

bool door_performs(uint8_t opt) {
    return opt == telnet::binary || opt == telnet::echo || opt == telnet::sga;
}
bool client_may_perform(uint8_t opt) {
    return opt == telnet::binary || opt == telnet::sga;
}

// A request for the state an option is already in is never answered; a
// request the door turns down is answered once per request.
void negotiate(TelnetState& t, uint8_t opt, Output&) {
    using telnet::dont, telnet::do_, telnet::will, telnet::wont;
    bool on_request = t.verb == will || t.verb == do_;
    bool about_us = t.verb == do_ || t.verb == dont;
    // DO and DONT concern what the door performs, WILL and WONT what the client performs, so one
    // option number has two separate states.
    TelnetOption& side = about_us ? t.us[opt] : t.him[opt];
    bool supported = about_us ? door_performs(opt) : client_may_perform(opt);
    uint8_t agree = about_us ? will : do_;
    uint8_t refuse = about_us ? wont : dont;
    if (on_request) {
        // Agreement to the door's own request, so nothing is sent: after the greeting, DO ECHO
        // turns us[echo] from want_yes to yes. A DO for option 24 finds no, is unsupported and
        // gets WONT 24.
        if (side == TelnetOption::want_yes) {
            side = TelnetOption::yes;
        } else if (side == TelnetOption::no) {
            if (supported) {
                side = TelnetOption::yes;
                reply(t, agree, opt);
            } else {
                reply(t, refuse, opt);
            }
        }
    } else {
        // From want_yes this is the client refusing what the door asked for, which needs no
        // acknowledgement.
        if (side == TelnetOption::yes) reply(t, refuse, opt);
        side = TelnetOption::no;
    }
}

// First matching row wins.
const Transition in_data[] = {
    {telnet::iac, telnet::iac, drop, command},
    {13, 13, emit, after_cr},
    {0, 255, emit, data},
};
// Binary input during a transfer: only IAC means anything.
const Transition in_binary_data[] = {
    {telnet::iac, telnet::iac, drop, command},
    {0, 255, emit, data},
};
// The CR is already out, so its NUL or LF is dropped here, even when it arrives in the next read.
// CR CR gives two and waits for the second one's partner.
const Transition in_after_cr[] = {
    {0, 0, drop, data},       {10, 10, drop, data},
    {13, 13, emit, after_cr}, {telnet::iac, telnet::iac, drop, command},
    {0, 255, emit, data},
};
// The second row spans the four verbs, 251 to 254. Commands without an operand, such as NOP, end
// in the last row.
const Transition in_command[] = {
    {telnet::iac, telnet::iac, emit, data},
    {telnet::will, telnet::dont, take_verb, option},
    {telnet::sb, telnet::sb, drop, sub_option},
    {0, 255, drop, data},
};
const Transition in_option[] = {
    {0, 255, negotiate, data},
};
// An IAC in the option's place goes to sub_command, so IAC SB IAC SE ends at once instead of
// swallowing the data after it.
const Transition in_sub_option[] = {
    {telnet::iac, telnet::iac, begin_sub, sub_command},
    {0, 255, begin_sub, sub},
};
const Transition in_sub[] = {
    {telnet::iac, telnet::iac, drop, sub_command},
    {0, 255, collect, sub},
};
const Transition in_sub_command[] = {
    {telnet::se, telnet::se, end_sub, data},
    {telnet::iac, telnet::iac, collect, sub},
    {0, 255, drop, sub},
};

using Table = StateTable<Transition>;
const Table tables[] = {state_table(in_data),       state_table(in_after_cr),
                        state_table(in_command),    state_table(in_option),
                        state_table(in_sub_option), state_table(in_sub),
                        state_table(in_sub_command)};
const Table binary_data_table = state_table(in_binary_data);

}  // namespace

void TelnetState::reset() {
    state = data;
    verb = 0;
    for (int i = 0; i < 256; ++i) us[i] = him[i] = TelnetOption::no;
    replies.clear();
    sub_option = 0;
    sub_bytes.clear();
    terminal_type.clear();
    terminal_type_given = false;
    clean_cr = false;
}

void telnet_reset(TelnetState& t) {
    t.reset();
}

std::string telnet_greeting(TelnetState& t) {
    using namespace telnet;
    const uint8_t bytes[] = {iac,    will, echo, iac,    will, sga, iac, will,
                             binary, iac,  do_,  binary, iac,  do_, sga};
    // Without these marks the client's agreements would look like fresh requests and be answered.
    t.us[echo] = t.us[sga] = t.us[binary] = TelnetOption::want_yes;
    t.him[binary] = t.him[sga] = TelnetOption::want_yes;
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string telnet_ask_terminal_type(TelnetState& t) {
    using namespace telnet;
    const uint8_t bytes[] = {iac, do_, ttype, iac, sb, ttype, send, iac, se};
    if (t.him[ttype] == TelnetOption::no) t.him[ttype] = TelnetOption::want_yes;
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// True before the question too, since a reset leaves TTYPE at no. WILL alone does not settle it;
// the name has to arrive.
bool telnet_terminal_type_settled(const TelnetState& t) {
    return t.terminal_type_given || t.him[telnet::ttype] == TelnetOption::no;
}

int telnet_decode(TelnetState& t, uint8_t* in, int n) {
    // Output never runs ahead of input, so the bytes are rewritten in place.
    Output out{in, 0};
    for (int i = 0; i < n; ++i) {
        // Copied first, because emit may overwrite this very slot: out.n can equal i but not pass
        // it.
        uint8_t c = in[i];
        // Tested for each byte, so an agreement to binary in the middle of a buffer counts from
        // the next byte on.
        bool clean = t.state == data && t.clean_cr && t.him[telnet::binary] == TelnetOption::yes;
        const Transition* row = state_row(clean ? binary_data_table : tables[t.state], c);
        if (!row) continue;
        row->act(t, c, out);
        t.state = row->next;
    }
    return out.n;
}

// For data only: the greeting and t.replies hold real commands, whose IAC would be doubled into
// data here.
void telnet_encode(const uint8_t* out, int n, std::string& to) {
    for (int i = 0; i < n; ++i) {
        to.push_back(char(out[i]));
        if (out[i] == telnet::iac) to.push_back(char(telnet::iac));
    }
}
