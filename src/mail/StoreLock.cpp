#include "StoreLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QtDebug>
#include <cerrno>
#include <string>

namespace vm {

StoreLock::~StoreLock() {
    ::close(fd_);
}

bool ClaimStore(const QString& startDir, std::unique_ptr<StoreLock>& lock,
                const std::function<void(const QString& text)>& refuse) {
    const QDir dir(startDir);
    const QString path = dir.filePath(QString::fromLatin1(kStoreLockName));
    const QByteArray native = QFile::encodeName(path);
    // Opening an existing file changes nothing in it, so a refused client
    // leaves the folder as it found it.
    const int fd = dir.mkpath(QStringLiteral("Data"))
                       ? ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)
                       : -1;
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Who holds it, for a person looking; nothing reads it back.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0)
            qWarning("Velmora: cannot write %s", native.constData());
        lock = std::make_unique<StoreLock>(fd);
        return true;
    }
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (fd >= 0 && error == EWOULDBLOCK) {
        refuse(
            QStringLiteral("このフォルダーのメッセージは、別に起動しているVelmoraが使用中です。\n"
                           "先に起動しているVelmoraを終了してから、もう一度起動してください。\n\n"
                           "ロックファイル: %1")
                .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    // A folder that cannot take the lock cannot take Master.dat either: the
    // store's own messages report that once the window is up.
    qWarning("Velmora: no lock for the message store at %s", native.constData());
    return true;
}

}  // namespace vm
