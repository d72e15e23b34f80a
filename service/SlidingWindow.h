#pragma once
// A rate limit per key (a client address): at most `limit` events within any
// `windowSeconds`. Times are passed in, so tests need no clock.
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace vm::service {

class SlidingWindow {
  public:
    SlidingWindow(int limit, long long windowSeconds) : limit_(limit), window_(windowSeconds) {}

    // True, and the event counted, when `key` had fewer than `limit` events
    // in the `windowSeconds` before `now`; false otherwise (nothing counted).
    bool allow(const std::string& key, long long now);

  private:
    void forgetBefore(std::deque<long long>& times, long long now) const;

    const int limit_;
    const long long window_;
    std::mutex mutex_;
    std::map<std::string, std::deque<long long>> events_;
    long long lastSweep_ = 0;
};

}  // namespace vm::service
