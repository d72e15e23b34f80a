#pragma once
// The public keys the user chose to trust for hosts whose certificate the
// system does not trust, one per "host:port", and how an account's
// connection is protected (shown on the 設定 tab).
#include <map>
#include <string>
#include <string_view>

#include "ServiceAddress.h"

namespace vm {

class PinnedKeys {
  public:
    // The settings value (fmDirore.PinnedKeys): "host:port sha256//<base64>"
    // items separated by ","; an item without both parts is skipped.
    static PinnedKeys Parse(std::string_view value);
    std::string format() const;

    // The key pinned for `hostPort`, or empty.
    std::string find(const std::string& hostPort) const;
    void pin(const std::string& hostPort, const std::string& key);
    // True when a key was pinned there.
    bool forget(const std::string& hostPort);

  private:
    std::map<std::string, std::string> keys_;
};

enum class Protection {
    Verified,    // HTTPS, certificates checked against the system's trust store
    Pinned,      // HTTPS, and a host of the account is held to a pinned key
    None,        // plain HTTP, the directory on this machine
    NoneRemote,  // plain HTTP, the directory on another machine: readable on the network
};

// The account reaches the directory and `accountHost` (its own host; may be
// empty) with the directory's scheme; for plain HTTP the directory's host
// tells whether the account leaves this machine.
Protection DescribeProtection(const DirectoryAddress& directory, const std::string& accountHost,
                              const PinnedKeys& pins);

}  // namespace vm
