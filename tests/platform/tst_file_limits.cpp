// A write past a file-size limit (ulimit -f) fails and the program goes on,
// as after a full disk; without FailWritesPastFileSizeLimit the kernel ends
// it with SIGXFSZ, and the window would vanish in the middle of a download.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <string>

#include "platform/FileLimits.h"

class FileLimitsTest : public QObject {
    Q_OBJECT
  private slots:
    void writePastTheLimitFails_data();
    void writePastTheLimitFails();
};

void FileLimitsTest::writePastTheLimitFails_data() {
    QTest::addColumn<bool>("prepared");
    QTest::newRow("prepared: the write fails, the program goes on") << true;
    QTest::newRow("not prepared: the kernel ends the program") << false;
}

void FileLimitsTest::writePastTheLimitFails() {
    QFETCH(bool, prepared);
    QTemporaryDir dir;
    const std::string path = dir.filePath("f").toStdString();
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (prepared) vm::FailWritesPastFileSizeLimit();
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string bytes(8192, 'x');
        const ssize_t first = ::write(fd, bytes.data(), 4096);
        const ssize_t past = ::write(fd, bytes.data(), 4096);
        ::_exit(first == 4096 && past < 0 && errno == EFBIG ? 0 : 3);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    if (prepared) {
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    } else {
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGXFSZ);
    }
}

QTEST_GUILESS_MAIN(FileLimitsTest)
#include "tst_file_limits.moc"
