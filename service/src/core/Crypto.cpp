/*
 * Thin wrappers over libsodium: random tokens, ids and digit codes, hex BLAKE2b-256 hashes with
 * and without a key, constant-time comparison, argon2id password hashing with two cost presets,
 * raw HMAC-SHA-256 and hex SHA-256. initialize calls sodium_init, which has to succeed before the
 * others are used.
 */
#include "core/Crypto.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>

namespace mireva::service::crypto {

void initialize() {
    // sodium_init returns 1 when already initialised, so only a negative result is a failure and
    // repeated calls are fine.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

std::string toHex(const unsigned char* data, std::size_t size) {
    // sodium_bin2hex writes two characters per byte plus a terminator, so the buffer is one longer
    // and the terminator is popped: 32 bytes become 64 characters.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}

std::string randomToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return toHex(bytes, sizeof bytes);
}

std::string randomId() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    return toHex(bytes, sizeof bytes);
}

std::string randomDigits(int digits) {
    std::string out;
    for (int i = 0; i < digits; ++i) {
        // randombytes_uniform draws without modulo bias, and each digit is drawn on its own. A
        // count of zero or less gives an empty string.
        out.push_back(static_cast<char>('0' + randombytes_uniform(10)));
    }
    return out;
}

std::string hashSecret(std::string_view secret) {
    unsigned char out[32];
    // A null key of length 0 gives plain BLAKE2b with a 32-byte output.
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr,
                       0);
    return toHex(out, sizeof out);
}

std::string keyedHash(std::string_view key, std::string_view text) {
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<const unsigned char*>(key.data()), key.size());
    return toHex(out, sizeof out);
}

bool equalSecrets(std::string_view a, std::string_view b) {
    // Different lengths return at once, which reveals only the length; sodium_memcmp's time
    // depends only on the size.
    if (a.size() != b.size()) {
        return false;
    }
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

PasswordCost PasswordCost::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost PasswordCost::minimal() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

std::string hashPassword(std::string_view password, const PasswordCost& cost) {
    // The encoded string carries the algorithm, cost and salt, so verifyPassword needs nothing but
    // this text.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.opsLimit, cost.memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("argon2id ran out of memory");
    }
    return out;
}

bool verifyPassword(std::string_view password, const std::string& hash) {
    // Cost and salt are read back from the stored string, so hashes made with either preset still
    // verify.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string hmacSha256(std::string_view key, std::string_view message) {
    crypto_auth_hmacsha256_state state;
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    crypto_auth_hmacsha256_final(&state, out);
    // Raw 32 bytes that may include NUL bytes, hence the explicit length.
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string sha256Hex(std::string_view message) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return toHex(out, sizeof out);
}

} // namespace mireva::service::crypto
