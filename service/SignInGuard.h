#pragma once
// What a password check may cost one serving process, and how guessing is
// slowed down. A password check (Argon2) takes tens of megabytes and a good
// part of a second, so:
// - at most `maxVerifications` run at once; the others wait for a turn until
//   their request's deadline;
// - failures are counted per account (site and nickname, known or not) and
//   per client address; past a threshold within the window each further
//   attempt first waits 1 s, 2 s, 4 s ... up to `maxDelaySeconds`;
// - a password that passed is remembered for `rememberSeconds` as a keyed
//   hash (a random key of this process, never stored), so a member's further
//   requests with it are checked in microseconds and never wait. A wrong
//   password always takes the full check; a changed password no longer
//   matches what was remembered.
// The clock and the waiting are injectable, so tests neither sleep nor time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ServiceConfig.h"
#include "SlidingWindow.h"

namespace vm::service {

// One sign-in attempt. `memberId` 0 and `storedHash` the dummy hash for an
// unknown nickname.
struct SignInAttempt {
    std::string account;  // site and nickname bytes, for the failure count
    std::string address;  // the client address
    int64_t memberId = 0;
    std::string storedHash;
    std::vector<std::string> passwords;  // the spellings to try, in order
};

enum class SignInVerdict { Accepted, Refused, Busy };

class SignInGuard {
  public:
    explicit SignInGuard(SignInLimits limits);

    // Runs the attempt; waits (delay, then a free turn) until `deadline` at most.
    SignInVerdict verify(const SignInAttempt& attempt,
                         std::chrono::steady_clock::time_point deadline);

    // Seams for tests: the clock in seconds, the failure delay, the check itself.
    void setClock(std::function<long long()> nowSeconds);
    void setDelay(std::function<void(std::chrono::seconds)> wait);
    void setVerifier(std::function<bool(const std::string& hash, const std::string& password)> f);

  private:
    using Tag = std::vector<unsigned char>;
    struct Remembered {
        Tag tag;      // keyed hash of the member, its stored hash and the password
        Tag hashTag;  // keyed hash of the member and its stored hash
        long long until = 0;
    };

    Tag tagOf(const SignInAttempt& a, const std::string* password) const;
    bool remembered(const SignInAttempt& a, long long now);
    void remember(const SignInAttempt& a, const std::string& password, long long now);
    std::chrono::seconds delayFor(int accountBefore, int addressBefore) const;
    bool takeTurn(std::chrono::steady_clock::time_point deadline);
    void giveTurn();

    const SignInLimits limits_;
    std::vector<unsigned char> key_;
    std::function<long long()> now_;
    std::function<void(std::chrono::seconds)> wait_;
    std::function<bool(const std::string&, const std::string&)> verifier_;

    SlidingWindow accountFailures_;
    SlidingWindow addressFailures_;

    mutable std::mutex mutex_;
    std::condition_variable turnFreed_;
    int running_ = 0;
    std::map<int64_t, Remembered> remembered_;
    long long lastSweep_ = 0;
};

}  // namespace vm::service
