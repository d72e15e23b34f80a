#pragma once
// Protects short secrets (the account password) for storage in the settings:
// XChaCha20-Poly1305 under a random per-user key kept in a KeyHome. A
// protected value is "vmenc1:" + base64(nonce | ciphertext); it is never the
// secret in the clear.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KeyHome.h"

namespace vm {

class SecretBox {
  public:
    static constexpr std::string_view kPrefix = "vmenc1:";

    // Homes in order of preference: an existing key is looked for in each;
    // a new key goes to the first home that takes it.
    explicit SecretBox(std::vector<std::unique_ptr<KeyHome>> homes);
    ~SecretBox();
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    // The user's box: the Secret Service when reachable, then the key file at
    // `keyFilePath` (DefaultKeyFilePath() when empty).
    static std::unique_ptr<SecretBox> ForUser(const std::string& keyFilePath = {});

    static bool IsProtected(std::string_view stored);

    // Makes a key when none exists yet. False (with a reason, never the
    // secret) when no home could give or keep a key.
    bool Protect(const std::string& plain, std::string& stored, std::string& err);
    // Never creates a key. False when `stored` is not protected, is damaged,
    // or was made under a key none of the homes holds.
    bool Unprotect(std::string_view stored, std::string& plain, std::string& err);

  private:
    void loadKeys(std::string& err);

    std::vector<std::unique_ptr<KeyHome>> homes_;
    std::vector<std::string> keys_;  // one per home that holds a key, in home order
    bool loaded_ = false;
};

}  // namespace vm
