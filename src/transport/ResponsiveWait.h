#pragma once
// Blocking calls that keep the windows alive: the work runs on a worker
// thread while the calling thread waits in a local event loop, so windows
// paint, timers fire and the user can start another operation, whose own
// wait then runs to its end inside this one.
#include <atomic>
#include <functional>

namespace vm {

// Runs `work` and returns when it has ended. `work` must not touch the GUI
// or the log. It is handed a flag that becomes true when the wait must end
// early (the application is quitting); it should then give up soon.
// Without a QCoreApplication the work runs on the calling thread.
// `tick`, when given, runs on the calling thread every `tickMs` while it
// waits (also inside a nested wait), never on the worker: the way to hand
// what the work has done so far to the windows.
void RunWhileResponsive(const std::function<void(const std::atomic<bool>& cancel)>& work,
                        const std::function<void()>& tick = {}, int tickMs = 100);

}  // namespace vm
