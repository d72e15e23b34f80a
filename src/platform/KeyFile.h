#pragma once
// The key in a file only its owner may read (mode 0600, folder 0700), for
// sessions without a reachable, unlocked Secret Service.
#include <string>

#include "KeyHome.h"

namespace vm {

// $XDG_CONFIG_HOME/Velmora/secret.key, or ~/.config/Velmora/secret.key.
std::string DefaultKeyFilePath();

class KeyFile : public KeyHome {
  public:
    explicit KeyFile(std::string path) : path_(std::move(path)) {}
    bool load(std::string& key, std::string& err) override;
    bool save(const std::string& key, std::string& err) override;
    std::string describe() const override { return "key file " + path_; }

  private:
    std::string path_;
};

}  // namespace vm
