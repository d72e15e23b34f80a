#pragma once
// Password hashes (libsodium crypto_pwhash_str, Argon2id). The hash string
// carries its own cost, so verification follows whatever a hash was made with.
#include <string>

namespace vm::service {

enum class HashCost {
    Interactive,  // real accounts
    Minimal,      // throw-away accounts in tests
};

// Calls sodium_init once; throws std::runtime_error when libsodium is unusable.
void InitCrypto();

std::string HashPassword(const std::string& password, HashCost cost = HashCost::Interactive);
bool VerifyPassword(const std::string& hash, const std::string& password);
// How many times VerifyPassword ran in this process.
long long PasswordVerifications();

// The hash of a random password, made on first use with the cost of real
// accounts. Checking a password for an unknown member against it takes as long
// as for a known one, so answer times do not tell which nicknames exist.
const std::string& UnknownMemberHash();

// Random lower-case hex text of `bytes` random bytes.
std::string RandomHex(size_t bytes);

// Random decimal digits, never starting with 0.
std::string RandomDigits(size_t count);

}  // namespace vm::service
