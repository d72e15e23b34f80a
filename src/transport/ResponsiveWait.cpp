#include "ResponsiveWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <thread>

namespace vm {

void RunWhileResponsive(const std::function<void(const std::atomic<bool>& cancel)>& work,
                        const std::function<void()>& tick, int tickMs) {
    std::atomic<bool> cancel{false};
    if (!QCoreApplication::instance()) {
        work(cancel);
        return;
    }
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work(cancel);
        done = true;
        // Queued: the quit reaches the loop on its own thread. A quit posted
        // while a nested wait runs is honoured once that wait has returned.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    QTimer ticker;
    if (tick) {
        QObject::connect(&ticker, &QTimer::timeout, tick);
        ticker.start(tickMs);
    }
    loop.exec();
    ticker.stop();
    // The loop also ends when the application quits; the work is then told
    // to stop, and it must be over before the loop it signals goes away.
    if (!done) cancel = true;
    worker.join();
}

}  // namespace vm
