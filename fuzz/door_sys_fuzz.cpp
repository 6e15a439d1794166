// fuzz/door_sys_fuzz.cpp - libFuzzer target: any bytes as a DOOR.SYS. The
// reader either takes the file or names the line that is wrong; the dates it
// takes are six digits.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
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
        FUZZ_CHECK(!drop_caller_name(drop).empty() && drop.minutes_left >= 0 && drop.node >= 0);
        FUZZ_CHECK(six_digits_or_empty(drop.last_on_date) && six_digits_or_empty(drop.expiry_date));
        FUZZ_CHECK(drop.com_port == 0 || drop.com_port == 1);
    } else {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
    }
    return 0;
}
