/*
 * Collects the distinct addresses found in the mail table and lists those that contain a typed
 * word, highest row first. update() reads the rows added since its last run and passes each sender
 * and recipient to take(), which finds known addresses through an open-addressing hash table over
 * entries_. Matches() searches only what update() has taken, and sorts entries_ first if they
 * changed. Slots hold positions in entries_, so a sort makes it refill them.
 */
#include "AddressBook.h"

#include <algorithm>

#include "core/Record.h"
#include "core/TextSearch.h"
#include "store/MasterStore.h"

namespace vm {
namespace {

// Blanks and control characters around an entry of a list are no part of it.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// FNV-1a: addresses are short, so a simple hash inlined beats a general one.
std::uint64_t HashOf(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

// Doubles the slots and places every entry again from its stored hash. The size stays a power of
// two, so `mask` can replace a modulo. Entries are distinct, so no address is compared.
void AddressBook::grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        size_t at = entries_[i].hash & mask;
        while (slots[at]) at = (at + 1) & mask;
        // Index plus one, because 0 marks a free slot.
        slots[at] = std::uint32_t(i + 1);
    }
    slots_ = std::move(slots);
}

void AddressBook::take(std::string_view address, int row, size_t& last) {
    // Only whole addresses: a bare nickname names nobody elsewhere.
    if (address.find('%') == std::string_view::npos) return;
    // Rows in sequence often repeat an address, so the previous hit is tried before hashing.
    if (last < entries_.size() && entries_[last].address == address) {
        entries_[last].row = row;
        return;
    }
    // At most half the slots are filled, so probing always meets a free one: with 1024 slots, the
    // 513th entry doubles them.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint64_t hash = HashOf(address);
    const size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    for (; slots_[at]; at = (at + 1) & mask) {
        Entry& e = entries_[slots_[at] - 1];
        if (e.hash == hash && e.address == address) {
            e.row = row;
            last = slots_[at] - 1;
            sorted_ = false;
            return;
        }
    }
    last = entries_.size();
    slots_[at] = std::uint32_t(last + 1);
    // `last` is also stored as the order of first appearance, which survives sorting.
    entries_.push_back({std::string(address), hash, row, last});
    sorted_ = false;
}

void AddressBook::takeList(std::string_view list, int row, size_t& last) {
    // Stored lists are joined by ",", the form the compose window makes.
    while (!list.empty()) {
        // CP932 trail bytes start at 0x40, so a comma byte is never half of a character.
        const size_t comma = list.find(',');
        take(Trimmed(list.substr(0, comma)), row, last);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
}

void AddressBook::update() {
    const int count = store_.MasterCount();
    if (taken_ < count) sorted_ = false;
    for (int row = taken_; row < count; ++row) {
        const RecordView r = store_.at(row);
        const std::string_view name = r[slot::FromName];
        const std::string_view site = r[slot::FromSite];
        if (name.find('%') != std::string::npos || site.empty()) {
            take(Trimmed(name), row, lastSender_);
        } else {
            // A bare name gets its site: "a" and "b" become "a%b".
            scratch_.assign(name).append(1, '%').append(site);
            take(Trimmed(scratch_), row, lastSender_);
        }
        takeList(r[slot::ToName], row, lastRecipient_);
        takeList(r[slot::ToList], row, lastRecipient_);
    }
    taken_ = count;
}

std::vector<std::string> AddressBook::Matches(std::string_view typed, size_t limit) {
    if (!sorted_) {
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            // Entries last seen in the same row keep their order of first appearance.
            return a.row != b.row ? a.row > b.row : a.order < b.order;
        });
        std::fill(slots_.begin(), slots_.end(), 0);
        const size_t mask = slots_.size() - 1;
        for (size_t i = 0; i < entries_.size(); ++i) {
            size_t at = entries_[i].hash & mask;
            while (slots_[at]) at = (at + 1) & mask;
            slots_[at] = std::uint32_t(i + 1);
        }
        // Sorting moved the entries, so the remembered positions are void; this value fails the
        // range check in take().
        lastSender_ = lastRecipient_ = size_t(-1);
        sorted_ = true;
    }
    std::vector<std::string> found;
    const TextSearch search(typed);
    for (const Entry& e : entries_) {
        if (found.size() >= limit) break;
        if (search.FoundIn(e.address)) found.push_back(e.address);
    }
    return found;
}

}  // namespace vm
