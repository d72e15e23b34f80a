#pragma once
// How an operation runs its requests: `work` (which touches nothing but the
// request's own copies) off the caller's thread, then `then`, its
// continuation, back on it, as JobRunner::run does. The windows hand the
// operations their job runner; without one both run at once, in order.
#include <functional>

namespace vm {

using StepRunner =
    std::function<void(const std::function<void()>& work, const std::function<void()>& then)>;

inline StepRunner RunAtOnce() {
    return [](const std::function<void()>& work, const std::function<void()>& then) {
        work();
        then();
    };
}

}  // namespace vm
