#pragma once
// Network operations as jobs: the blocking part of an operation (its
// requests, libcurl as always) runs on a worker thread, and its continuation
// runs afterwards as a step of its own on the thread that owns the runner
// (the GUI thread), queued like any other event. Nothing waits in a nested
// event loop, so jobs finish in the order their answers come.
#include <QObject>
#include <QThreadPool>
#include <functional>

namespace vm {

class JobRunner : public QObject {
    Q_OBJECT
  public:
    explicit JobRunner(QObject* parent = nullptr);
    // Waits for the work still running; continuations not yet run are dropped.
    ~JobRunner() override;

    // Input: `work`, which must touch no window, no store and nothing the GUI
    // thread changes meanwhile (it is handed copies), and `done`, the
    // continuation, which reads what it acts on again. Output: `work` runs on
    // a worker; `done` runs on the runner's thread once `work` has ended.
    void run(std::function<void()> work, std::function<void()> done);

    // Blocks until no work runs on a worker (continuations stay queued): for
    // the end of the program, before the windows the work reports to go.
    void waitForWork() { pool_.waitForDone(); }

    // Jobs started whose continuation has not run yet.
    int running() const { return running_; }

  signals:
    // After the continuation of the last running job.
    void idle();

  private:
    QThreadPool pool_;
    int running_ = 0;
};

// Runs `call` on the thread of `context` (at once when that is the calling
// thread, else queued): how work on a worker hands the windows what they show.
void OnThreadOf(QObject* context, std::function<void()> call);

}  // namespace vm
