/*
 * Holds the user's pinned keys as a map from "host:port" to key, converts that map to and from one
 * settings string, and classes an account's connection by it. DescribeProtection looks keys up
 * under the form HostPortOf builds, so a key stored without a port would not be found.
 */
#include "PinnedKeys.h"

#include "core/TextRoutines.h"

namespace vm {

PinnedKeys PinnedKeys::Parse(std::string_view value) {
    PinnedKeys pins;
    std::string rest(value);
    std::string item;
    while (!rest.empty()) {
        GetToken(",", rest, item);
        const size_t space = item.find(' ');
        // Skips " key", "host" and "host " alike; of two items for one host the later wins.
        if (space == 0 || space == std::string::npos || space + 1 == item.size()) continue;
        pins.keys_[item.substr(0, space)] = item.substr(space + 1);
    }
    return pins;
}

std::string PinnedKeys::format() const {
    std::string out;
    for (const auto& [hostPort, key] : keys_) {
        if (!out.empty()) out += ',';
        out += hostPort + ' ' + key;
    }
    return out;
}

std::string PinnedKeys::find(const std::string& hostPort) const {
    const auto it = keys_.find(hostPort);
    return it == keys_.end() ? std::string() : it->second;
}

void PinnedKeys::pin(const std::string& hostPort, const std::string& key) {
    keys_[hostPort] = key;
}

bool PinnedKeys::forget(const std::string& hostPort) {
    return keys_.erase(hostPort) > 0;
}

Protection DescribeProtection(const DirectoryAddress& directory, const std::string& accountHost,
                              const PinnedKeys& pins) {
    // Plain HTTP is settled first, so pins count only for HTTPS.
    if (directory.scheme == Scheme::Http)
        return IsLoopbackHost(directory.host) ? Protection::None : Protection::NoneRemote;
    for (const std::string& host : {directory.host, accountHost}) {
        // With the default port added, "a" matches a key kept for "a:443".
        if (!host.empty() && !pins.find(HostPortOf(Scheme::Https, host)).empty())
            return Protection::Pinned;
    }
    return Protection::Verified;
}

}  // namespace vm
