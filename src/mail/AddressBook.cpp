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

}  // namespace

void AddressBook::take(std::string_view address, const std::string& date, int row, size_t& last) {
    // Only whole addresses: a bare nickname names nobody elsewhere.
    if (address.find('%') == std::string_view::npos) return;
    size_t at = last;
    if (at >= entries_.size() || entries_[at].address != address) {
        const auto hit = index_.find(address);
        if (hit == index_.end()) {
            last = entries_.size();
            index_.emplace(std::string(address), last);
            entries_.push_back({std::string(address), date, row, last});
            sorted_ = false;
            return;
        }
        at = hit->second;
    }
    last = at;
    Entry& e = entries_[at];
    if (date >= e.latest) {
        e.latest = date;
        e.row = row;
        sorted_ = false;
    }
}

void AddressBook::takeList(std::string_view list, const std::string& date, int row, size_t& last) {
    // Stored lists are joined by ",", the form the compose window makes.
    while (!list.empty()) {
        const size_t comma = list.find(',');
        take(Trimmed(list.substr(0, comma)), date, row, last);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
}

void AddressBook::update() {
    const int count = store_.MasterCount();
    for (int row = taken_; row < count; ++row) {
        const TArMastData& r = store_.at(row);
        const std::string& name = r[slot::FromName];
        const std::string& site = r[slot::FromSite];
        const std::string& date = r[slot::FromDate];
        if (name.find('%') != std::string::npos || site.empty()) {
            take(Trimmed(name), date, row, lastSender_);
        } else {
            scratch_.assign(name).append(1, '%').append(site);
            take(Trimmed(scratch_), date, row, lastSender_);
        }
        takeList(r[slot::ToName], date, row, lastRecipient_);
        takeList(r[slot::ToList], date, row, lastRecipient_);
    }
    taken_ = count;
}

std::vector<std::string> AddressBook::Matches(std::string_view typed, size_t limit) {
    if (!sorted_) {
        // Newest first; of one date, the later record.
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            if (a.latest != b.latest) return a.latest > b.latest;
            return a.row != b.row ? a.row > b.row : a.seq < b.seq;
        });
        for (size_t i = 0; i < entries_.size(); ++i) index_.find(entries_[i].address)->second = i;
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
