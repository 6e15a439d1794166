// sysop/order_keys.cpp - the sysop's private order key file: the plain
// form is the base64 of the secret key; the protected one boxes it with a
// key derived from the passphrase by Argon2id.
#include "sysop/order_keys.h"

#include <sodium.h>

#include <cstring>
#include <vector>

// Settings a protected key file may ask for: Argon2id within what a
// sysop's machine can give (at most 1 GiB, a hundred passes).
constexpr uint64_t opslimit_most = 100;
constexpr uint64_t memlimit_most = uint64_t(1) << 30;

// Splits at blanks only, and a run of them gives no empty word: "a  b" yields "a" and "b". The
// words are views into line, so its bytes must outlive them.
static std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Decodes into a scratch buffer first, so bytes is written only when exactly count bytes came out.
// The scratch copy is wiped on success and failure alike.
static bool exact_base64(std::string_view text, uint8_t* bytes, size_t count) {
    std::vector<uint8_t> room(count + 3);
    size_t n = 0;
    bool good = from_base64(text, room.data(), room.size(), n) && n == count;
    if (good) std::memcpy(bytes, room.data(), count);
    wipe_bytes(room.data(), room.size());
    return good;
}

static bool number_of(std::string_view text, uint64_t& n) {
    // Nineteen digits at most, since 9999999999999999999 still fits in 64 bits; the sum below
    // therefore cannot overflow.
    if (text.empty() || text.size() > 19) return false;
    n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + uint64_t(c - '0');
    }
    return true;
}

bool read_secret_key_file(std::string_view bytes, SecretKeyFile& f) {
    f = SecretKeyFile{};
    // The plain form is tried first; its key is then ready in f.key and is_protected stays false.
    if (read_key_text(bytes, f.key)) return true;
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' '))
        bytes.remove_suffix(1);
    // Trailing line ends are gone by now, so a newline still found means a second line.
    if (bytes.find('\n') != std::string_view::npos) return false;
    std::vector<std::string_view> w = words_of(bytes);
    if (w.size() != 7 || w[0] != protected_key_marker || w[1] != "argon2id13") return false;
    // Set before the fields are checked: after a false return f may be partly filled, so go by the
    // result.
    f.is_protected = true;
    // The order matters: each number is parsed before its range is tested, and unlock_secret_key
    // hands both to Argon2id as they are.
    return number_of(w[2], f.opslimit) && number_of(w[3], f.memlimit) &&
           f.opslimit >= crypto_pwhash_OPSLIMIT_MIN && f.opslimit <= opslimit_most &&
           f.memlimit >= crypto_pwhash_MEMLIMIT_MIN && f.memlimit <= memlimit_most &&
           exact_base64(w[4], f.salt, sizeof f.salt) &&
           exact_base64(w[5], f.nonce, sizeof f.nonce) && exact_base64(w[6], f.box, sizeof f.box);
}

bool unlock_secret_key(SecretKeyFile& f, std::string_view passphrase) {
    if (!f.is_protected) return true;
    if (sodium_init() < 0) return false;
    uint8_t box_key[crypto_secretbox_KEYBYTES];
    // The box is opened only if the derivation worked. Secretbox checks its tag before decrypting,
    // so a wrong passphrase gives false; so does a derivation that runs out of memory.
    bool good = crypto_pwhash(box_key, sizeof box_key, passphrase.data(), passphrase.size(), f.salt,
                              f.opslimit, size_t(f.memlimit), crypto_pwhash_ALG_ARGON2ID13) == 0 &&
                crypto_secretbox_open_easy(f.key, f.box, sizeof f.box, f.nonce, box_key) == 0;
    wipe_bytes(box_key, sizeof box_key);
    return good;
}

std::string secret_key_text(const uint8_t key[order_key_size], std::string_view passphrase) {
    if (passphrase.empty()) return key_text(key);
    if (sodium_init() < 0) return "";
    SecretKeyFile f;
    // Three passes and 256 MiB, inside the bounds read_secret_key_file enforces; settings raised
    // past those would write files it refuses.
    f.opslimit = crypto_pwhash_OPSLIMIT_MODERATE;
    f.memlimit = crypto_pwhash_MEMLIMIT_MODERATE;
    // Fresh salt and nonce on each call, so the same key and passphrase give a different line
    // every time.
    randombytes_buf(f.salt, sizeof f.salt);
    randombytes_buf(f.nonce, sizeof f.nonce);
    uint8_t box_key[crypto_secretbox_KEYBYTES];
    if (crypto_pwhash(box_key, sizeof box_key, passphrase.data(), passphrase.size(), f.salt,
                      f.opslimit, size_t(f.memlimit), crypto_pwhash_ALG_ARGON2ID13) != 0)
        return "";
    crypto_secretbox_easy(f.box, key, order_key_size, f.nonce, box_key);
    wipe_bytes(box_key, sizeof box_key);
    // Seven words in the order read_secret_key_file takes them, w[0] to w[6]; change both
    // together.
    return std::string(protected_key_marker) + " argon2id13 " + std::to_string(f.opslimit) + " " +
           std::to_string(f.memlimit) + " " + to_base64(f.salt, sizeof f.salt) + " " +
           to_base64(f.nonce, sizeof f.nonce) + " " + to_base64(f.box, sizeof f.box) + "\n";
}
