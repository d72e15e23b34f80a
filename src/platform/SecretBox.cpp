/*
 * Encrypts a secret into a text value and opens it again with a key that one of the homes keeps.
 * Both ways go through loadKeys(), which asks the homes on first use and fills keys_. Protect()
 * encrypts with the first key and is the only place that makes a new one. Unprotect() tries the
 * keys in turn, since the value may come from a session in which another home was in use.
 */
#include "SecretBox.h"

#include <sodium.h>

#include "Base64.h"
#include "KeyFile.h"
#include "SecretServiceKeys.h"

namespace vm {
namespace {

constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Binds a value to its use: a protected value moved to another purpose fails.
constexpr std::string_view kContext = "velmora:fmDirore.curPass";

// sodium_init() returns 1 when already started, which is no failure; the static asks only once.
bool SodiumReady() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

const unsigned char* U(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

SecretBox::SecretBox(std::vector<std::unique_ptr<KeyHome>> homes) : homes_(std::move(homes)) {}

SecretBox::~SecretBox() {
    for (auto& k : keys_) sodium_memzero(k.data(), k.size());
}

std::unique_ptr<SecretBox> SecretBox::ForUser(const std::string& keyFilePath) {
    std::vector<std::unique_ptr<KeyHome>> homes;
    if (SecretServiceKeys::Reachable()) homes.push_back(std::make_unique<SecretServiceKeys>());
    homes.push_back(
        std::make_unique<KeyFile>(keyFilePath.empty() ? DefaultKeyFilePath() : keyFilePath));
    return std::make_unique<SecretBox>(std::move(homes));
}

bool SecretBox::IsProtected(std::string_view stored) {
    return stored.starts_with(kPrefix);
}

// Needs an empty err on entry, since err also decides loaded_. One usable key is enough to set it,
// even when another home failed; a retry therefore happens only while keys_ is empty and cannot
// add a key twice.
void SecretBox::loadKeys(std::string& err) {
    if (loaded_) return;
    for (auto& home : homes_) {
        std::string key, homeErr;
        if (home->load(key, homeErr)) {
            if (key.size() == kKeyBytes) {
                keys_.push_back(std::move(key));
            } else {
                err = "damaged key in " + home->describe();
            }
        } else if (!homeErr.empty()) {
            err = homeErr;
        }
    }
    // A home that failed to read is tried again next time; one that answered
    // is not asked twice.
    loaded_ = err.empty() || !keys_.empty();
}

bool SecretBox::Protect(const std::string& plain, std::string& stored, std::string& err) {
    err.clear();
    if (!SodiumReady()) {
        err = "libsodium could not start";
        return false;
    }
    loadKeys(err);
    if (keys_.empty()) {
        // A home that could not be read may hold the key already: a new key
        // would make every value protected under the old one unreadable.
        if (!err.empty()) return false;
        // No home holds a key and none failed, so a new one is made and offered to the homes in
        // order.
        std::string key(kKeyBytes, '\0');
        randombytes_buf(key.data(), key.size());
        bool kept = false;
        for (auto& home : homes_) {
            std::string homeErr;
            if (home->save(key, homeErr)) {
                kept = true;
                break;
            }
            err = homeErr;
        }
        if (!kept) {
            sodium_memzero(key.data(), key.size());
            if (err.empty()) err = "no place to keep the key";
            return false;
        }
        keys_.push_back(std::move(key));
        loaded_ = true;
    }
    // Drops the message of a home that failed to load or refused the key when another one served.
    err.clear();
    // The layout is nonce, ciphertext, tag: a 10-byte secret gives 24 + 10 + 16 = 50 bytes, or 68
    // base64 characters after the prefix.
    std::string box(kNonceBytes + plain.size() + kTagBytes, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // A nonce must not repeat under the same key, so each call draws a new one; equal secrets thus
    // give different values.
    randombytes_buf(nonce, kNonceBytes);
    unsigned long long clen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceBytes, &clen, U(plain), plain.size(),
                                               U(kContext), kContext.size(), nullptr, nonce,
                                               U(keys_.front()));
    box.resize(kNonceBytes + clen);
    stored = std::string(kPrefix) + ToBase64(box);
    return true;
}

bool SecretBox::Unprotect(std::string_view stored, std::string& plain, std::string& err) {
    err.clear();
    plain.clear();
    if (!IsProtected(stored)) {
        err = "not a protected value";
        return false;
    }
    if (!SodiumReady()) {
        err = "libsodium could not start";
        return false;
    }
    auto box = FromBase64(stored.substr(kPrefix.size()));
    // Under 40 bytes there is no room for a nonce and a tag, and the subtractions for the sizes
    // below would wrap around.
    if (!box || box->size() < kNonceBytes + kTagBytes) {
        err = "damaged protected value";
        return false;
    }
    loadKeys(err);
    if (keys_.empty()) {
        if (err.empty()) err = "no key to open the protected value";
        return false;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(box->data());
    const size_t clen = box->size() - kNonceBytes;
    std::string out(clen - kTagBytes, '\0');
    // Decryption checks the tag, so a key that does not belong to the value fails and the next is
    // tried.
    for (const auto& key : keys_) {
        unsigned long long mlen = 0;
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(
                reinterpret_cast<unsigned char*>(out.data()), &mlen, nullptr, nonce + kNonceBytes,
                clen, U(kContext), kContext.size(), nonce, U(key)) == 0) {
            out.resize(mlen);
            plain = std::move(out);
            err.clear();
            return true;
        }
    }
    sodium_memzero(out.data(), out.size());
    err = "the protected value does not open with the user's key";
    return false;
}

}  // namespace vm
