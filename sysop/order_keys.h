// sysop/order_keys.h - the sysop's private order key file: its two forms
// (the key itself, or the key boxed under a passphrase) read, unlocked and
// written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/order_record.h"

// The private key file's line. Unprotected: the base64 of the secret key.
// Protected: the marker, the Argon2id settings, salt, nonce and the
// secretbox of the key, each base64, separated by spaces.
inline constexpr std::string_view protected_key_marker = "CORVANE-SECRET-KEY-1";
struct SecretKeyFile {
    bool is_protected = false;
    uint8_t key[order_key_size] = {};  // unprotected: the key itself
    // Protected: what it takes to derive the box's key and open it.
    uint64_t opslimit = 0;
    uint64_t memlimit = 0;
    uint8_t salt[16] = {};
    uint8_t nonce[24] = {};
    uint8_t box[order_key_size + 16] = {};
};
// The file's bytes taken apart; false when they are neither form (or ask
// for settings beyond what a sysop's machine can give).
bool read_secret_key_file(std::string_view bytes, SecretKeyFile& file);
// Derives the box's key from the passphrase and opens it into file.key;
// false when the passphrase is wrong.
bool unlock_secret_key(SecretKeyFile& file, std::string_view passphrase);
// The line of a new key file; with a passphrase it is protected.
std::string secret_key_text(const uint8_t key[order_key_size], std::string_view passphrase);
