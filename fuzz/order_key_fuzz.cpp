// fuzz/order_key_fuzz.cpp - libFuzzer target: any bytes as the store's order
// key file (ORDERS.KEY, read by the door) and as the sysop's private key file
// (read by corvane-orders). A key taken is written back to the same key;
// the protected form is taken apart only within its limits.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "store/order_record.h"
#include "sysop/order_desk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    uint8_t key[order_key_size], again[order_key_size];
    if (read_key_text(bytes, key)) {
        FUZZ_CHECK(read_key_text(key_text(key), again));
        FUZZ_CHECK(std::string(key, key + 32) == std::string(again, again + 32));
    }
    SecretKeyFile file;
    if (read_secret_key_file(bytes, file) && file.is_protected) {
        FUZZ_CHECK(file.opslimit >= 1 && file.opslimit <= 100);
        FUZZ_CHECK(file.memlimit <= (uint64_t(1) << 30));
    }
    return 0;
}
