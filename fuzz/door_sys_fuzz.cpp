// fuzz/door_sys_fuzz.cpp - libFuzzer target: any bytes as a DOOR.SYS. The
// reader either takes the file or names the line that is wrong; the dates it
// takes are six digits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/drop_files.h"

static bool six_digits_or_empty(const std::string& s) {
    if (s.empty()) return true;
    if (s.size() != 6) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    DropFile drop;
    std::string error;
    if (read_door_sys(bytes, drop, error)) {
        if (drop_caller_name(drop).empty() || drop.minutes_left < 0 || drop.node < 0) std::abort();
        if (!six_digits_or_empty(drop.last_on_date) || !six_digits_or_empty(drop.expiry_date))
            std::abort();
        if (drop.com_port != 0 && drop.com_port != 1) std::abort();
    } else if (error.rfind("line ", 0) != 0) {
        std::abort();
    }
    return 0;
}
