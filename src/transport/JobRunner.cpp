#include "JobRunner.h"

#include <QThread>

#include "core/Log.h"

namespace vm {

JobRunner::JobRunner(QObject* parent) : QObject(parent) {
    // Each job holds its thread for a whole request; a fetch during a send
    // and a few confirmations must never wait for one another.
    pool_.setMaxThreadCount(16);
}

JobRunner::~JobRunner() {
    pool_.waitForDone();
}

void JobRunner::run(std::function<void()> work, std::function<void()> done) {
    ++running_;
    pool_.start([this, work = std::move(work), done = std::move(done)]() mutable {
        try {
            work();
        } catch (...) {
            WriteLog("ERROR : job");
        }
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done)] {
                // However the continuation ends, the job is over.
                struct Ended {
                    JobRunner* r;
                    ~Ended() {
                        if (--r->running_ == 0) emit r->idle();
                    }
                } ended{this};
                try {
                    done();
                } catch (...) {
                    // Nothing may escape into the event loop.
                    WriteLog("ERROR : job");
                }
            },
            Qt::QueuedConnection);
    });
}

void OnThreadOf(QObject* context, std::function<void()> call) {
    if (QThread::currentThread() == context->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

}  // namespace vm
