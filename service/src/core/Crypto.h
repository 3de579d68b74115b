#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mireva::service::crypto {

// Must run once before any other function here.
void initialize();

std::string toHex(const unsigned char* data, std::size_t size);
// 256 random bits as 64 hex characters.
std::string randomToken();
// 128 random bits as 32 hex characters.
std::string randomId();
// A uniformly drawn decimal code of `digits` digits, leading zeros kept.
std::string randomDigits(int digits);
// BLAKE2b-256 of text, hex. For high-entropy secrets (tokens, session ids) only.
std::string hashSecret(std::string_view secret);
// Keyed BLAKE2b-256, hex. For low-entropy secrets (6-digit codes): without the key a
// stolen table cannot be brute-forced offline.
std::string keyedHash(std::string_view key, std::string_view text);
// Constant-time comparison of two texts.
bool equalSecrets(std::string_view a, std::string_view b);

// Work factors of argon2id.
struct PasswordCost {
    unsigned long long opsLimit;
    std::size_t memLimit;
    static PasswordCost interactive();
    // The smallest allowed cost: for tests only.
    static PasswordCost minimal();
};

std::string hashPassword(std::string_view password, const PasswordCost& cost);
bool verifyPassword(std::string_view password, const std::string& hash);

// HMAC-SHA-256, raw bytes.
std::string hmacSha256(std::string_view key, std::string_view message);
std::string sha256Hex(std::string_view message);

} // namespace mireva::service::crypto
