#pragma once
// The addresses (nickname%site) the store knows, for completing the compose
// window's recipient field: senders and recipients of every record, each
// once, the most recent first. Built when first asked for, then kept current
// by taking in the records appended since (rows never move or go away).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
    // half-width one, Latin case ignored), most recent first, at most
    // `limit`. Recent is the order of the table, in which records are stored
    // as they are received, sent or saved: an address named by a later
    // record comes first (the stamps of received messages are the senders'
    // clocks). Call update() first to see new records.
    std::vector<std::string> Matches(std::string_view typedCp932, size_t limit = 30);
    size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::string address;
        std::uint64_t hash;
        int row;       // the latest record naming it
        size_t order;  // first sight; of one record, the sender comes first
    };
    // `last` is the entry the same kind of address found last time.
    void take(std::string_view address, int row, size_t& last);
    void takeList(std::string_view list, int row, size_t& last);
    void grow();

    const MasterStore& store_;
    int taken_ = 0;  // rows 0..taken_-1 are in
    std::vector<Entry> entries_;
    // Open addressing over entries_: slot value is entry index + 1, 0 empty.
    // Far cheaper per record than a node-based map, which matters for a
    // table of 32,767 records built while the user types.
    std::vector<std::uint32_t> slots_;
    std::string scratch_;
    // The entries last taken for a sender and for a recipient: the user's
    // own address stands in nearly every received record's recipients, and
    // senders write several messages in a row, so many lookups end there.
    size_t lastSender_ = size_t(-1);
    size_t lastRecipient_ = size_t(-1);
    bool sorted_ = true;
};

}  // namespace vm
