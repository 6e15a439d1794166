// fuzz/door32_fuzz.cpp - libFuzzer target: any bytes as a DOOR32.SYS. The
// reader either takes the file or names the line that is wrong; what it
// takes always names a caller and a line the door can open. Built, like the
// other drop-file, settings and USERS targets, against the door's library:
//
//   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF \
//     -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined
//   cmake --build build-fuzz --target corvane
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. fuzz/door32_fuzz.cpp \
//     build-fuzz/libcorvane.a -lncursesw -ltinfo -o door32_fuzz
//   ./door32_fuzz -max_total_time=60 fuzz/corpus/door32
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
