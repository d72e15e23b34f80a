/*
 * Keeps the times of recent events per key and counts those still inside the window. The public
 * methods take the mutex and the private helpers rely on it being held. Expired times go when
 * their key is next counted or when a sweep, at most one per window length, passes over the map.
 */
#include "SlidingWindow.h"

#include <algorithm>

namespace vm::service {

// With a window of 900 and now = 1000, an event at 100 is dropped and one at 101 stays. Only the
// front is examined, so the oldest time has to be there.
void SlidingWindow::forgetBefore(std::deque<long long>& times, long long now) const {
    while (!times.empty() && times.front() <= now - window_) times.pop_front();
}

std::deque<long long>& SlidingWindow::eventsOf(const std::string& key, long long now) {
    // Addresses that went quiet are dropped now and then, so the map stays small.
    if (now - lastSweep_ >= window_) {
        for (auto it = events_.begin(); it != events_.end();) {
            forgetBefore(it->second, now);
            it = it->second.empty() ? events_.erase(it) : std::next(it);
        }
        lastSweep_ = now;
    }
    // Creates an empty entry for a new key. The reference may be used only while the caller holds
    // the mutex.
    auto& times = events_[key];
    forgetBefore(times, now);
    return times;
}

bool SlidingWindow::allow(const std::string& key, long long now) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& times = eventsOf(key, now);
    if (static_cast<int>(times.size()) >= limit_) return false;
    times.push_back(now);
    return true;
}

int SlidingWindow::add(const std::string& key, long long now) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& times = eventsOf(key, now);
    const int before = static_cast<int>(times.size());
    times.push_back(now);
    return before;
}

void SlidingWindow::takeBack(const std::string& key, long long at) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = events_.find(key);
    // The key may be gone already, for instance through forget on another thread.
    if (found == events_.end()) return;
    auto& times = found->second;
    auto it = std::find(times.rbegin(), times.rend(), at);
    // The search runs from the newest event back. base() of a reverse iterator points one element
    // further on, so the next one's base() is the element found.
    if (it != times.rend()) times.erase(std::next(it).base());
    if (times.empty()) events_.erase(found);
}

void SlidingWindow::forget(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.erase(key);
}

}  // namespace vm::service
