#pragma once
// The addresses (nickname%site) the store knows, for completing the compose
// window's recipient field: senders and recipients of every record, each
// once, the most recent first. Built when first asked for, then kept current
// by taking in the records appended since (rows never move or go away).
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vm {

class MasterStore;

class AddressBook {
  public:
    explicit AddressBook(const MasterStore& store) : store_(store) {}

    // Takes in the records appended since the last call; the first call
    // reads the whole table.
    void update();
    // Input: the typed part of an address (CP932). Output: the known
    // addresses holding it by the search's rules (TextSearch: full- and
    // half-width one, Latin case ignored), most recent first (by the latest
    // 送信日 of a record naming the address), at most `limit`. Call update()
    // first to see new records.
    std::vector<std::string> Matches(std::string_view typedCp932, size_t limit = 30);
    size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::string address;
        // The latest 送信日 of a record naming it, and that record; kept
        // here, as a comparison per record must not reach into the table.
        std::string latest;
        int row;
        size_t seq;  // order of first sight, for records of one date
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // `last` is the entry the same kind of address found last time.
    void take(std::string_view address, const std::string& date, int row, size_t& last);
    void takeList(std::string_view list, const std::string& date, int row, size_t& last);

    const MasterStore& store_;
    int taken_ = 0;  // rows 0..taken_-1 are in
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
    std::vector<Entry> entries_;
    std::string scratch_;
    // The entries last taken for a sender and for a recipient: the user's
    // own address stands in nearly every received record's recipients, and
    // senders write several messages in a row, so many lookups end there.
    size_t lastSender_ = size_t(-1);
    size_t lastRecipient_ = size_t(-1);
    bool sorted_ = true;
};

}  // namespace vm
