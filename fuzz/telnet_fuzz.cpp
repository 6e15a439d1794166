// fuzz/telnet_fuzz.cpp - the telnet framing of what a caller's client sends:
// split anywhere, the same data and the same answers as in one piece; no
// IAC command ever reaches the data, and what the door sends comes back as
// it was once framed and read again.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/telnet.h"

static std::string decoded(TelnetState& t, const uint8_t* in, size_t n) {
    std::vector<uint8_t> buf(in, in + n);
    int got = telnet_decode(t, buf.data(), int(n));
    FUZZ_CHECK(got >= 0 && size_t(got) <= n);
    return std::string(reinterpret_cast<char*>(buf.data()), size_t(got));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* in = data + 1;
    size_t n = size - 1;
    size_t cut = n == 0 ? 0 : data[0] % (n + 1);

    TelnetState whole;
    telnet_greeting(whole);
    std::string one = decoded(whole, in, n);
    TelnetState split;
    telnet_greeting(split);
    std::string two = decoded(split, in, cut);
    two += decoded(split, in + cut, n - cut);
    FUZZ_CHECK(one == two);
    FUZZ_CHECK(whole.replies == split.replies);
    FUZZ_CHECK(whole.state == split.state);

    // The door's own bytes, framed and read by a fresh reader, come back,
    // except that a CR before NUL or LF stands for the pair.
    std::string framed;
    telnet_encode(in, int(n), framed);
    TelnetState reader;
    std::string back =
        decoded(reader, reinterpret_cast<const uint8_t*>(framed.data()), framed.size());
    std::string want;
    for (size_t i = 0; i < n; ++i) {
        want.push_back(char(in[i]));
        if (in[i] == '\r' && i + 1 < n && (in[i + 1] == 0 || in[i + 1] == '\n')) ++i;
    }
    FUZZ_CHECK(back == want);
    return 0;
}
