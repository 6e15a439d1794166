// fuzz/caller_input_fuzz.cpp - libFuzzer target for what a caller sends, read
// as the line reads it: telnet framing (the terminal-type answer included),
// then the terminal profile's UTF-8 reader, in reads whose sizes the first
// input byte picks. Also: the door's bytes sent in the utf8 profile and read
// back give the same bytes (a NUL comes back as the blank it is shown as).
// The first byte's top bit reads the framing as a file transfer does.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/charset.h"
#include "platform/telnet.h"

namespace {

// Reads the bytes in pieces of 1 to `piece` bytes, each into a buffer with
// exactly the room the reader may use, as line_read gives it.
std::string read_in_pieces(CharsetState& s, const uint8_t* data, size_t size, size_t piece) {
    std::string out;
    for (size_t at = 0; at < size;) {
        size_t n = 1 + (data[at] % piece);
        if (n > size - at) n = size - at;
        std::vector<uint8_t> buffer(n + size_t(charset_held(s)));
        std::memcpy(buffer.data(), data + at, n);
        int got = charset_decode(s, buffer.data(), int(n));
        FUZZ_CHECK(got >= 0 && size_t(got) <= buffer.size());
        out.append(reinterpret_cast<char*>(buffer.data()), size_t(got));
        FUZZ_CHECK(s.profile != Charset::cp437 || charset_held(s) == 0);
        FUZZ_CHECK(charset_held(s) <= 3);
        at += n;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = 1 + data[0] % 16;
    bool transfer = (data[0] & 0x80) != 0;  // CR as data, as during a file transfer
    ++data;
    --size;

    TelnetState t;
    t.clean_cr = transfer;
    telnet_greeting(t);
    telnet_ask_terminal_type(t);
    std::vector<uint8_t> framed(data, data + size);
    int data_bytes = telnet_decode(t, framed.data(), int(framed.size()));
    FUZZ_CHECK(data_bytes >= 0 && size_t(data_bytes) <= size);
    FUZZ_CHECK(t.terminal_type.size() <= 40);
    charset_for_terminal(t.terminal_type);

    for (Charset profile : {Charset::cp437, Charset::utf8}) {
        CharsetState whole;
        whole.profile = profile;
        std::vector<uint8_t> buffer(framed.begin(), framed.begin() + data_bytes);
        buffer.resize(buffer.size() + 3);
        int n = charset_decode(whole, buffer.data(), data_bytes);
        FUZZ_CHECK(n >= 0 && n <= data_bytes);
        CharsetState split;
        split.profile = profile;
        std::string pieces = read_in_pieces(split, framed.data(), size_t(data_bytes), piece);
        // utf8 holds a cut character for the next read, so the cuts change nothing.
        if (profile == Charset::utf8)
            FUZZ_CHECK(pieces == std::string(reinterpret_cast<char*>(buffer.data()), size_t(n)) &&
                       charset_held(split) == charset_held(whole) &&
                       std::memcmp(split.held, whole.held, whole.held_count) == 0);
    }

    CharsetState out;
    out.profile = Charset::utf8;
    std::string sent;
    charset_encode(out, data, int(size), sent);
    CharsetState in;
    in.profile = Charset::utf8;
    std::string back =
        read_in_pieces(in, reinterpret_cast<const uint8_t*>(sent.data()), sent.size(), piece);
    std::string want(reinterpret_cast<const char*>(data), size);
    for (char& c : want) {
        if (c == '\0') c = ' ';
    }
    FUZZ_CHECK(back == want);
    return 0;
}
