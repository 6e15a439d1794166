// fuzz/door_users_fuzz.cpp - libFuzzer target: any bytes as the door-kept
// USERS file. Taking a caller's record finds or appends exactly one, never
// touches another record's bytes, and leaves the file in whole records.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/door_users.h"

static std::string users_path() {
    static std::string path = fuzz_path("USERS");
    return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 400 * 64) return 0;
    std::string before(reinterpret_cast<const char*>(data), size);
    fuzz_write(users_path(), data, size);
    DropFile drop;
    drop.kind = DropKind::door32;
    drop.real_name = "Fuzzy Caller";
    drop.node = 3;
    int32_t n = keep_caller_record(users_path(), drop, drop.real_name, 23);
    FUZZ_CHECK(n > 0);
    std::string after = fuzz_read(users_path());
    size_t whole = before.size() / 400;
    FUZZ_CHECK(size_t(n) <= whole + 1);
    size_t expected = size_t(n) == whole + 1 ? (whole + 1) * 400 : before.size();
    FUZZ_CHECK(after.size() == expected);
    // Every record but the caller's is as it was.
    for (size_t r = 0; r < whole; ++r)
        if (r + 1 != size_t(n))
            FUZZ_CHECK(std::memcmp(before.data() + r * 400, after.data() + r * 400, 400) == 0);
    FUZZ_CHECK(same_caller_name(after.substr(size_t(n - 1) * 400, 25), "FUZZY CALLER"));
    return 0;
}
