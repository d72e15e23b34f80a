#pragma once
// What the kill tests share: the client process kill_client (KILL_CLIENT) run
// and killed with SIGKILL at a chosen moment, and a look into the service's
// database.
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <set>
#include <string>

#include "Database.h"

namespace vmtest {

inline std::set<std::string> Query(const std::string& dataDir, const char* sql) {
    vm::service::Database db(vm::service::Database::FileIn(dataDir));
    vm::service::Statement st(db.handle(), sql);
    std::set<std::string> out;
    while (st.step()) out.insert(st.bytes(0));
    return out;
}

struct Run {
    // The fetch or the send had returned: what it got must survive any kill.
    bool answered = false;
    bool finished = false;  // ended by itself, exit 0
    QByteArray out;         // what it wrote to stdout
};

// Kills the child `killAfterUs` after it started, or, when `afterAnswer`
// names commands, that long after the first answer to one of them
// arrived (-1: never). `tail` (if given) receives the time from that
// answer to the end.
inline Run RunChild(const QStringList& args, qint64 killAfterUs,
                    const QByteArrayList& afterAnswer = {}, qint64* tailUs = nullptr) {
    QProcess p;
    p.start(QStringLiteral(KILL_CLIENT), args);
    if (!p.waitForStarted()) return {};
    QByteArray out;
    const auto answered = [&] {
        for (const QByteArray& command : afterAnswer)
            if (out.contains(command)) return true;
        return false;
    };
    if (!afterAnswer.isEmpty()) {
        while (!answered() && p.state() == QProcess::Running)
            if (p.waitForReadyRead(10000)) out += p.readAllStandardOutput();
    }
    QElapsedTimer since;
    since.start();
    if (killAfterUs >= 0) {
        QThread::usleep(static_cast<unsigned long>(killAfterUs));
        p.kill();  // SIGKILL
    }
    p.waitForFinished(30000);
    if (tailUs) *tailUs = since.nsecsElapsed() / 1000 + 1;
    out += p.readAllStandardOutput();
    Run r;
    r.answered = out.contains("HELD\n");
    r.finished = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.out = out;
    return r;
}

}  // namespace vmtest
