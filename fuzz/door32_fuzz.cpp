// fuzz/door32_fuzz.cpp - libFuzzer target: any bytes as a DOOR32.SYS. The
// reader either takes the file or names the line that is wrong; what it
// takes always names a caller and a line the door can open.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    DropFile drop;
    std::string error;
    if (read_door32(bytes, drop, error)) {
        if (drop_caller_name(drop).empty() || drop.minutes_left < 0 || drop.node < 0) std::abort();
        if ((drop.line == DropLine::telnet || drop.line == DropLine::descriptor) && drop.handle <= 0)
            std::abort();
    } else if (error.rfind("line ", 0) != 0) {
        std::abort();
    }
    return 0;
}
