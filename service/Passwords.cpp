/*
 * Makes and checks password hashes through libsodium and draws random hex and digit text from its
 * generator. The functions that call libsodium run InitCrypto first, so callers need no set-up
 * order. The shared counter is atomic, so checks on several threads are counted without a lock.
 */
#include "Passwords.h"

#include <sodium.h>

#include <atomic>
#include <stdexcept>

namespace vm::service {
namespace {

std::atomic<long long> verifications{0};

}  // namespace

void InitCrypto() {
    // sodium_init answers 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

std::string HashPassword(const std::string& password, HashCost cost) {
    InitCrypto();
    char out[crypto_pwhash_STRBYTES];
    unsigned long long ops =
        cost == HashCost::Minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem =
        cost == HashCost::Minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(out, password.data(), password.size(), ops, mem) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
    InitCrypto();
    ++verifications;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

long long PasswordVerifications() {
    return verifications.load();
}

const std::string& UnknownMemberHash() {
    // Built once even when threads race here; if hashing throws, the next call tries again.
    static const std::string hash = HashPassword(RandomHex(16), HashCost::Interactive);
    return hash;
}

std::string RandomHex(size_t bytes) {
    InitCrypto();
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        unsigned char b = static_cast<unsigned char>(randombytes_uniform(256));
        // High half first: the byte 0xA7 becomes "a7".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string RandomDigits(size_t count) {
    InitCrypto();
    std::string out;
    // The first digit is 1 + 0..8, so 1 to 9; a count of 0 gives an empty string.
    for (size_t i = 0; i < count; ++i)
        out.push_back(static_cast<char>(
            '0' + (i == 0 ? 1 + randombytes_uniform(9) : randombytes_uniform(10))));
    return out;
}

}  // namespace vm::service
