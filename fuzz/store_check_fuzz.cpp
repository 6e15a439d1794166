// fuzz/store_check_fuzz.cpp - libFuzzer target for what corvstr --check reads
// from a store's files: any bytes as a screen (every finding names a line of
// the file) and as an order key (a key it takes is 43 or 44 characters).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "store/store_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckReport report;
    check_screen_bytes(bytes, "screen", report);
    size_t lines = 1;
    for (char c : bytes) lines += c == '\n' || c == '\r';
    for (const CheckFinding& f : report.findings) {
        FUZZ_CHECK(f.line >= 1 && size_t(f.line) <= lines);
        FUZZ_CHECK(f.level == CheckLevel::warning);
        FUZZ_CHECK(!check_finding_text(f).empty());
    }
    FUZZ_CHECK(report.errors == 0 && report.warnings == int(report.findings.size()));

    std::string why;
    bool sound = order_key_well_formed(bytes, why);
    FUZZ_CHECK(sound == why.empty());
    if (sound) {
        std::string_view line = bytes.substr(0, bytes.find_first_of("\r\n"));
        FUZZ_CHECK(line.size() == 43 || line.size() == 44);
    }
    return 0;
}
