/*
 * Decides sign-in attempts while limiting both guessing and the number of password checks that run
 * at once. verify first looks for a remembered password; otherwise it counts the attempt as a
 * failure, waits out any delay, takes a turn and runs the verifier, then undoes the count if the
 * password was right. mutex_ guards the turns and the remembered entries and is not held during
 * the delay or the check. The setters take no lock, so they belong before the first concurrent
 * verify.
 */
#include "SignInGuard.h"

#include <sodium.h>

#include <algorithm>
#include <thread>

#include "Passwords.h"

namespace vm::service {
namespace {

// A steady clock keeps windows and expiry times unaffected when the system time is changed. Only
// differences between its values mean anything.
long long SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The length goes in first, so neighbouring fields cannot run together: without it "ab" then "c"
// would hash like "a" then "bc".
void Absorb(crypto_generichash_state& st, const std::string& bytes) {
    const uint64_t size = bytes.size();
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&size), sizeof size);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

}  // namespace

// The limit of 1 given to the windows plays no part here: this class only uses their counting
// calls, and delayFor applies the real thresholds.
SignInGuard::SignInGuard(SignInLimits limits)
    : limits_(limits),
      key_(crypto_generichash_KEYBYTES),
      now_(SteadySeconds),
      wait_([](std::chrono::seconds s) { std::this_thread::sleep_for(s); }),
      verifier_(VerifyPassword),
      accountFailures_(1, limits.failureWindowSeconds),
      addressFailures_(1, limits.failureWindowSeconds) {
    InitCrypto();
    randombytes_buf(key_.data(), key_.size());
}

void SignInGuard::setClock(std::function<long long()> nowSeconds) {
    now_ = std::move(nowSeconds);
}

void SignInGuard::setDelay(std::function<void(std::chrono::seconds)> wait) {
    wait_ = std::move(wait);
}

void SignInGuard::setVerifier(
    std::function<bool(const std::string& hash, const std::string& password)> f) {
    verifier_ = std::move(f);
}

// Without a password: the tag of the stored hash alone, to tell a changed one.
SignInGuard::Tag SignInGuard::tagOf(const SignInAttempt& a, const std::string* password) const {
    crypto_generichash_state st;
    crypto_generichash_init(&st, key_.data(), key_.size(), crypto_generichash_BYTES);
    // The kind byte keeps the two sorts of tag apart. The member id has a fixed size and so needs
    // no length before it.
    const unsigned char kind = password ? 'p' : 'h';
    crypto_generichash_update(&st, &kind, 1);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&a.memberId),
                              sizeof a.memberId);
    Absorb(st, a.storedHash);
    if (password) Absorb(st, *password);
    Tag out(crypto_generichash_BYTES);
    crypto_generichash_final(&st, out.data(), out.size());
    return out;
}

bool SignInGuard::remembered(const SignInAttempt& a, long long now) {
    if (limits_.rememberSeconds <= 0) return false;
    // The tags are computed before the lock is taken, so hashing does not hold up other requests.
    const Tag hashTag = tagOf(a, nullptr);
    std::vector<Tag> tags;
    for (const auto& p : a.passwords) tags.push_back(tagOf(a, &p));
    std::lock_guard<std::mutex> lock(mutex_);
    // Clears out entries of members who never came back, at most once per rememberSeconds. Between
    // sweeps expired entries may remain, so the lookup below checks the time itself.
    if (now - lastSweep_ >= limits_.rememberSeconds) {
        std::erase_if(remembered_, [now](const auto& e) { return e.second.until <= now; });
        lastSweep_ = now;
    }
    auto it = remembered_.find(a.memberId);
    if (it == remembered_.end()) return false;
    const Remembered& r = it->second;
    if (r.until <= now || sodium_memcmp(r.hashTag.data(), hashTag.data(), hashTag.size()) != 0) {
        remembered_.erase(it);  // expired, or the password was changed since
        return false;
    }
    // A password that does not match leaves the entry in place, so a wrong guess does not cost the
    // member the remembered one.
    return std::any_of(tags.begin(), tags.end(), [&](const Tag& t) {
        return sodium_memcmp(r.tag.data(), t.data(), t.size()) == 0;
    });
}

// There is one entry per member, so a later accepted spelling replaces the earlier one. `now` is
// the time verify began, so delay and check use up part of the remembered time.
void SignInGuard::remember(const SignInAttempt& a, const std::string& password, long long now) {
    if (limits_.rememberSeconds <= 0) return;
    Remembered r{tagOf(a, &password), tagOf(a, nullptr), now + limits_.rememberSeconds};
    std::lock_guard<std::mutex> lock(mutex_);
    remembered_[a.memberId] = std::move(r);
}

// The counts exclude the current attempt, and the worse of the two decides. With the default
// limits, 4 earlier account failures give no delay, 5 give 1 s, 7 give 4 s, and 9 or more give 16
// s.
std::chrono::seconds SignInGuard::delayFor(int accountBefore, int addressBefore) const {
    const int over =
        std::max(accountBefore - limits_.accountFailures, addressBefore - limits_.addressFailures);
    if (over < 0) return std::chrono::seconds(0);
    // From 30 on the cap is used directly, so the shift cannot overflow however many failures pile
    // up.
    const long long grown = over >= 30 ? limits_.maxDelaySeconds : 1LL << over;
    return std::chrono::seconds(std::min<long long>(grown, limits_.maxDelaySeconds));
}

// The condition is tested before any waiting, so a free turn is taken even at the deadline. After
// true the caller owes one giveTurn.
bool SignInGuard::takeTurn(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!turnFreed_.wait_until(lock, deadline,
                               [this] { return running_ < limits_.maxVerifications; }))
        return false;
    ++running_;
    return true;
}

void SignInGuard::giveTurn() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
    }
    // One freed turn can serve one waiter. Notifying after the unlock lets that waiter take the
    // mutex straight away.
    turnFreed_.notify_one();
}

SignInVerdict SignInGuard::verify(const SignInAttempt& a,
                                  std::chrono::steady_clock::time_point deadline) {
    // Read once and used throughout, so takeBack names the very time under which add counted the
    // attempt.
    const long long now = now_();
    if (a.memberId != 0 && remembered(a, now)) return SignInVerdict::Accepted;
    // Counted as a failure before the check, so guesses made in parallel
    // already slow each other down; taken back when the password is right.
    const int accountBefore = accountFailures_.add(a.account, now);
    const int addressBefore = addressFailures_.add(a.address, now);
    // No password was tried, so it counts for nothing: members turned away
    // while the service is busy must not be slowed down later for it.
    auto busy = [&] {
        accountFailures_.takeBack(a.account, now);
        addressFailures_.takeBack(a.address, now);
        return SignInVerdict::Busy;
    };
    if (auto delay = delayFor(accountBefore, addressBefore); delay.count() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is cut to whole seconds: with 3.9 s left, a 4 s delay is refused without
        // sleeping. The delay comes before takeTurn, so a slowed attempt holds no turn while it
        // waits.
        if (left < delay) return busy();
        wait_(delay);
    }
    if (!takeTurn(deadline)) return busy();
    // The destructor gives the turn back on each way out, also when the verifier throws.
    struct Turn {
        SignInGuard* g;
        ~Turn() { g->giveTurn(); }
    } turn{this};
    // An unknown nickname is checked against the dummy hash with every
    // spelling, as a known one with a wrong password is.
    const std::string* passed = nullptr;
    for (const auto& p : a.passwords) {
        // The member id is tested after the check: the other order would skip the work for unknown
        // nicknames and show by timing which ones exist.
        if (verifier_(a.storedHash, p) && a.memberId != 0) {
            passed = &p;
            break;
        }
    }
    if (!passed) return SignInVerdict::Refused;
    // Success clears the account's failures but takes back just this attempt from the address, so
    // one valid account cannot wipe out an address's guesses at others.
    accountFailures_.forget(a.account);
    addressFailures_.takeBack(a.address, now);
    remember(a, *passed, now);
    return SignInVerdict::Accepted;
}

}  // namespace vm::service
