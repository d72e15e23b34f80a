#include "StoreLock.h"

#include <QDir>
#include <QLockFile>
#include <QtDebug>

namespace vm {

bool ClaimStore(const QString& startDir, std::unique_ptr<QLockFile>& lock,
                const std::function<void(const QString& text)>& refuse) {
    const QDir dir(startDir);
    const QString path = dir.filePath(QString::fromLatin1(kStoreLockName));
    auto candidate = std::make_unique<QLockFile>(path);
    // The lock is held for the whole run, so its age says nothing; only a
    // writer that no longer runs makes it stale.
    candidate->setStaleLockTime(0);
    if (dir.mkpath(QStringLiteral("Data")) && candidate->tryLock(0)) {
        lock = std::move(candidate);
        return true;
    }
    if (candidate->error() == QLockFile::LockFailedError) {
        refuse(
            QStringLiteral("このフォルダーのメッセージは、別に起動しているVelmoraが使用中です。\n"
                           "先に起動しているVelmoraを終了してから、もう一度起動してください。\n\n"
                           "ロックファイル: %1")
                .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    // A folder that cannot take the lock cannot take Master.dat either: the
    // store's own messages report that once the window is up.
    qWarning("Velmora: no lock for the message store at %s", qUtf8Printable(path));
    return true;
}

}  // namespace vm
