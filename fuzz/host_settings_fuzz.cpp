// fuzz/host_settings_fuzz.cpp - libFuzzer target: any bytes as CORVHOST.CNF.
// Whatever the file holds, the PCBOARD.DAT made from it has exactly the 150
// lines the door reads, each value on its own line.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/host_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    HostSettings settings;
    settings.users_file = "USERS";
    settings.caller_log = "CALLER";
    std::vector<std::string> warnings;
    read_host_settings(text, settings, warnings);
    std::string dat = pcboard_dat_from_settings(settings, int(size % 300), "COM1");
    size_t lines = 0;
    for (size_t i = 0; i < dat.size(); ++i) {
        char c = dat[i];
        FUZZ_CHECK(c != '\x1a');
        if (c == '\r') FUZZ_CHECK(i + 1 < dat.size() && dat[i + 1] == '\n');
        if (c == '\n') {
            FUZZ_CHECK(i > 0 && dat[i - 1] == '\r');
            ++lines;
        }
    }
    FUZZ_CHECK(lines == 150);
    return 0;
}
