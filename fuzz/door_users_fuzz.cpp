// fuzz/door_users_fuzz.cpp - libFuzzer target: any bytes as the door-kept
// USERS file. Taking a caller's record finds or appends exactly one, never
// touches another record's bytes, and leaves the file in whole records.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/door_users.h"

static std::string users_path() {
    static std::string path = "/tmp/corv-users-fuzz-" + std::to_string(getpid());
    return path;
}

static std::string read_all(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 400 * 64) return 0;
    std::string before(reinterpret_cast<const char*>(data), size);
    if (FILE* f = std::fopen(users_path().c_str(), "wb")) {
        std::fwrite(before.data(), 1, before.size(), f);
        std::fclose(f);
    }
    DropFile drop;
    drop.kind = DropKind::door32;
    drop.real_name = "Fuzzy Caller";
    drop.node = 3;
    int32_t n = keep_caller_record(users_path(), drop, drop.real_name, 23);
    if (n <= 0) std::abort();
    std::string after = read_all(users_path());
    size_t whole = before.size() / 400;
    if (size_t(n) > whole + 1) std::abort();
    size_t expected = size_t(n) == whole + 1 ? (whole + 1) * 400 : before.size();
    if (after.size() != expected) std::abort();
    // Every record but the caller's is as it was.
    for (size_t r = 0; r < whole; ++r)
        if (r + 1 != size_t(n) && std::memcmp(before.data() + r * 400, after.data() + r * 400, 400))
            std::abort();
    if (!same_caller_name(after.substr(size_t(n - 1) * 400, 25), "FUZZY CALLER")) std::abort();
    unlink(users_path().c_str());
    return 0;
}
