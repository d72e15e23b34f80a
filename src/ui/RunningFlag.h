#pragma once
// Marks an operation of a window as running while it lives. Requests keep
// the windows working while they wait, so the same button can be pressed
// again meanwhile; that second start must do nothing.
namespace vm {

class RunningFlag {
  public:
    explicit RunningFlag(bool& running) : running_(running), owner_(!running) { running_ = true; }
    ~RunningFlag() {
        if (owner_) running_ = false;
    }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

    // True when the operation was running already: the caller returns.
    bool alreadyRunning() const { return !owner_; }

  private:
    bool& running_;
    bool owner_;
};

}  // namespace vm
