#pragma once
// Counts the table rows per (FromDate, FromName), so the duplicate test of a
// fetched message costs one lookup, whatever the size of the table.
#include <string>
#include <string_view>
#include <unordered_map>

namespace vm {

class DuplicateIndex {
public:
    void add(std::string_view fromDate, std::string_view fromName);
    // Removing a key that is not held is a no-op.
    void remove(std::string_view fromDate, std::string_view fromName);
    bool contains(std::string_view fromDate, std::string_view fromName) const;
    void clear() { rows_.clear(); }
    void reserve(size_t n) { rows_.reserve(n); }
    // Number of distinct keys; for tests and diagnosis.
    size_t size() const { return rows_.size(); }

private:
    // The key is the date's length, then both texts, so no pair of fields
    // can produce the key of another pair, whatever bytes they hold.
    const std::string& key(std::string_view fromDate, std::string_view fromName) const;

    std::unordered_map<std::string, int> rows_;
    mutable std::string scratch_;
};

}  // namespace vm
