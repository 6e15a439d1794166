// fuzz/door32_fuzz.cpp - libFuzzer target: any bytes as a DOOR32.SYS. The
// reader either takes the file or names the line that is wrong; what it
// takes always names a caller and a line the door can open.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    DropFile drop;
    std::string error;
    if (read_door32(bytes, drop, error)) {
        FUZZ_CHECK(!drop_caller_name(drop).empty() && drop.minutes_left >= 0 && drop.node >= 0);
        FUZZ_CHECK((drop.line != DropLine::telnet && drop.line != DropLine::descriptor) ||
                   drop.handle > 0);
    } else {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
    }
    return 0;
}
