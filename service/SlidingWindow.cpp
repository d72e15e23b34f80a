#include "SlidingWindow.h"

namespace vm::service {

void SlidingWindow::forgetBefore(std::deque<long long>& times, long long now) const {
    while (!times.empty() && times.front() <= now - window_) times.pop_front();
}

bool SlidingWindow::allow(const std::string& key, long long now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Addresses that went quiet are dropped now and then, so the map stays small.
    if (now - lastSweep_ >= window_) {
        for (auto it = events_.begin(); it != events_.end();) {
            forgetBefore(it->second, now);
            it = it->second.empty() ? events_.erase(it) : std::next(it);
        }
        lastSweep_ = now;
    }
    auto& times = events_[key];
    forgetBefore(times, now);
    if (static_cast<int>(times.size()) >= limit_) return false;
    times.push_back(now);
    return true;
}

}  // namespace vm::service
