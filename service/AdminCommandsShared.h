#pragma once
// What the files of velmora-service's command line share: a command line's
// options, what a command works with, and the commands kept in files of
// their own (AdminCommandsServe.cpp).
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vm::service {

class Database;

namespace admin {

struct Options {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> values;  // --name VALUE (repeatable)
    std::map<std::string, bool> flags;                       // --name

    std::optional<std::string> value(const std::string& name) const {
        auto it = values.find(name);
        if (it == values.end() || it->second.empty()) return std::nullopt;
        return it->second.back();
    }
};

// What a command works with: its options and streams, and the database for
// the commands that use one.
struct Call {
    const Options& o;
    const std::string& dataDir;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    Database* db = nullptr;
};

// A whole non-negative number, or nothing.
std::optional<long long> Number(const std::string& s);

// serve: answers requests until SIGINT or SIGTERM.
int Serve(Call& c);

}  // namespace admin
}  // namespace vm::service
