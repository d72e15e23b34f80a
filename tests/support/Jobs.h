#pragma once
// Letting the windows' jobs run to their end: a request runs on a worker and
// its continuation comes back through the event loop, so a test that pressed
// 送信 or 最新取得 runs the loop (a bounded poll) until every job has ended.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "transport/JobRunner.h"

namespace vmtest {

// True once no job of any window is running (false after a minute).
[[nodiscard]] inline bool JobsEnded() {
    const auto running = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            for (const vm::JobRunner* jobs : w->findChildren<vm::JobRunner*>())
                if (jobs->running() > 0) return true;
        return false;
    };
    return QTest::qWaitFor([&] { return !running(); }, 60000);
}

}  // namespace vmtest
