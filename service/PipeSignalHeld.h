#pragma once
// OpenSSL writes to its socket with write(), which raises SIGPIPE when the
// peer has gone, and SIGPIPE ends the process. While one of these lives, the
// signal is held on its thread; it is taken before it is let through again,
// so the write only fails. Nothing process-wide changes.
#include <pthread.h>
#include <signal.h>

namespace vm::service {

class PipeSignalHeld {
  public:
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~PipeSignalHeld() {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

  private:
    sigset_t pipe_, old_;
};

}  // namespace vm::service
