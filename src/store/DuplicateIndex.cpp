#include "DuplicateIndex.h"

namespace vm {

const std::string& DuplicateIndex::key(std::string_view fromDate, std::string_view fromName) const {
    scratch_.clear();
    scratch_.append(std::to_string(fromDate.size()));
    scratch_.push_back(':');
    scratch_.append(fromDate);
    scratch_.append(fromName);
    return scratch_;
}

void DuplicateIndex::add(std::string_view fromDate, std::string_view fromName) {
    ++rows_[key(fromDate, fromName)];
}

void DuplicateIndex::remove(std::string_view fromDate, std::string_view fromName) {
    auto it = rows_.find(key(fromDate, fromName));
    if (it == rows_.end()) return;
    if (--it->second <= 0) rows_.erase(it);
}

bool DuplicateIndex::contains(std::string_view fromDate, std::string_view fromName) const {
    return rows_.find(key(fromDate, fromName)) != rows_.end();
}

}  // namespace vm
