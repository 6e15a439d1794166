// fuzz/sealed_order_fuzz.cpp - libFuzzer target: any bytes as a ccorder.dat,
// as corvane-orders reads it. The pieces cover the file byte for byte; each
// sealed line is of the sealed form and, opened with the seeds' key pair,
// gives a record or a plain "does not open"; never a crash.
#include <sodium.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "store/order_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t public_key[order_key_size], secret_key[order_key_size];
    static bool keys_made = false;
    if (!keys_made) {
        // The seeds are sealed to the key pair of this all-zero seed.
        uint8_t seed[crypto_box_SEEDBYTES] = {};
        FUZZ_CHECK(sodium_init() >= 0);
        crypto_box_seed_keypair(public_key, secret_key, seed);
        keys_made = true;
    }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    SecretBytes record(order_record_room);
    for (const OrderPiece& p : split_order_file(bytes)) {
        FUZZ_CHECK(p.offset == at && p.length > 0);
        at += p.length;
        std::string_view piece = std::string_view(bytes).substr(p.offset, p.length);
        OrderRecordParts parts;
        if (p.kind == PieceKind::plain) FUZZ_CHECK(read_order_record(piece, parts));
        if (p.kind != PieceKind::sealed) continue;
        while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r'))
            piece.remove_suffix(1);
        SealedLine sealed;
        FUZZ_CHECK(read_sealed_line(piece, sealed));
        if (open_sealed_record(sealed, public_key, secret_key, record) == Unsealed::ok)
            read_order_record(record.view(), parts);
        record.wipe();
    }
    FUZZ_CHECK(at == bytes.size());
    return 0;
}
