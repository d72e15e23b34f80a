#pragma once
// The key in the user's Secret Service (GNOME Keyring, KWallet) via libsecret.
#include <string>

#include "KeyHome.h"

namespace vm {

class SecretServiceKeys : public KeyHome {
  public:
    // True when a session bus answers and the default collection exists and is
    // unlocked, so storing never needs a prompt.
    static bool Reachable();

    bool load(std::string& key, std::string& err) override;
    bool save(const std::string& key, std::string& err) override;
    std::string describe() const override { return "Secret Service"; }
};

}  // namespace vm
