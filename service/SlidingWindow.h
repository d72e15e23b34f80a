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

    // Counting without a limit, for callers that decide themselves what many
    // events mean: counts one at `now` and returns how many `key` had before it.
    int add(const std::string& key, long long now);
    // Takes back one event counted at `at` (an attempt that turned out well).
    void takeBack(const std::string& key, long long at);
    void forget(const std::string& key);

  private:
    void forgetBefore(std::deque<long long>& times, long long now) const;
    // The live events of `key`, after dropping keys gone quiet now and then.
    std::deque<long long>& eventsOf(const std::string& key, long long now);

    const int limit_;
    const long long window_;
    std::mutex mutex_;
    std::map<std::string, std::deque<long long>> events_;
    long long lastSweep_ = 0;
};

}  // namespace vm::service
