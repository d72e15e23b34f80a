/*
 * Drives the TFormMemo log window through its calls and menu actions, then checks its lines, its
 * status text and the Logfile.log it saves. init() moves the process into a fresh temporary
 * directory, where the saved log is looked for, and fixes the clock so that the time before each
 * line can be compared as literal text. The log sink and the current directory belong to the whole
 * process, so cleanup() puts both back after each test. Settings live in the same directory, which
 * lets one window pass state to the next.
 */
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "core/Clock.h"
#include "core/Log.h"
#include "support/Bytes.h"
#include "support/FixedClock.h"
#include "ui/TFormMemo.h"
#include "widgets/SettingsKey.h"
#include "widgets/SettingsNames.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

class TstMemo : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void linesCarryTheTime();
    void yokushiDropsLines_data();
    void yokushiDropsLines();
    void savesTheTraceAsCp932WithCrLf();
    void emptyTraceGivesEmptyFile();
    void saveFailureSaysErr();
    void savedLogFileMode_data();
    void savedLogFileMode();
    void yokushiSurvivesOnlyAClose_data();
    void yokushiSurvivesOnlyAClose();

  private:
    QAction* action(TFormMemo& m, const char* name) {
        return m.findChild<QAction*>(QString::fromLatin1(name));
    }
    // Gives a marker text when the file cannot be opened, so a save that made no file is told
    // apart from one that made an empty file, the case emptyTraceGivesEmptyFile checks.
    QByteArray logFile() {
        QFile f(dir_->filePath("Logfile.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    // Each call names the same settings.conf, so a second window in a test starts from what the
    // first one stored.
    SettingsFactory settings() { return SettingsFile(dir_->filePath("settings.conf")); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<vmtest::FixedClock> clock_;
    QString oldDir_;
};

void TstMemo::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    oldDir_ = QDir::currentPath();
    QDir::setCurrent(dir_->path());
    clock_ = std::make_unique<vmtest::FixedClock>(2024, 3, 15, 14, 30, 5);
}

void TstMemo::cleanup() {
    clock_.reset();
    SetLogSink(nullptr);
    // dir_ is deleted later, when the next init() replaces it or the test object goes. The process
    // must have left the directory by then, or that init() would take a vanished path for oldDir_.
    QDir::setCurrent(oldDir_);
}

void TstMemo::linesCarryTheTime() {
    {
        TFormMemo memo(settings());
        SetLogSink(&memo);
        WriteLog("DownloadTenpu ");
        memo.AddLog(sj("受信箱"));
        QCOMPARE(memo.lines().size(), size_t(2));
        QCOMPARE(B(memo.lines()[0]), QByteArray("03/15 14:30:05 DownloadTenpu "));
        QCOMPARE(B(memo.lines()[1]), B("03/15 14:30:05 " + sj("受信箱")));
    }
    // Gone with the window: later lines are dropped, not sent to a dead sink.
    QCOMPARE(CurrentLogSink(), nullptr);
    WriteLog("after the window");
    // Dropped, not kept for the next window (a dead sink would crash here).
    TFormMemo next(settings());
    SetLogSink(&next);
    QVERIFY(next.lines().empty());
    WriteLog("to the next window");
    QCOMPARE(next.lines().size(), size_t(1));
}

void TstMemo::yokushiDropsLines_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("kept");
    QTest::newRow("抑止 off keeps lines") << false << 3;
    // Three lines are tried: before, while and after. With the action checked, "while" is lost and
    // does not come back on unchecking, which leaves 2.
    QTest::newRow("抑止 on drops them for good") << true << 2;
}

void TstMemo::yokushiDropsLines() {
    QFETCH(bool, checked);
    QFETCH(int, kept);
    TFormMemo memo(settings());
    memo.AddLog("before");
    if (checked) action(memo, "MenuYokushi")->trigger();
    QCOMPARE(memo.yokushi(), checked);
    memo.AddLog("while");
    if (checked) action(memo, "MenuYokushi")->trigger();
    QVERIFY(!memo.yokushi());
    memo.AddLog("after");
    QCOMPARE(int(memo.lines().size()), kept);
    QVERIFY(memo.lines().back().ends_with("after"));
}

void TstMemo::savesTheTraceAsCp932WithCrLf() {
    TFormMemo memo(settings());
    memo.AddLog("first");
    memo.AddLog(sj("二行目"));
    action(memo, "S1")->trigger();
    QCOMPARE(memo.statusText(), QStringLiteral("OK Logfile.log"));
    QCOMPARE(logFile(), B("03/15 14:30:05 first\r\n03/15 14:30:05 " + sj("二行目") + "\r\n"));

    // Saving again replaces the file; clearing empties the trace.
    action(memo, "E1")->trigger();
    memo.AddLog("third");
    memo.SaveLog();
    QCOMPARE(logFile(), QByteArray("03/15 14:30:05 third\r\n"));
}

void TstMemo::emptyTraceGivesEmptyFile() {
    TFormMemo memo(settings());
    memo.SaveLog();
    QCOMPARE(memo.statusText(), QStringLiteral("OK Logfile.log"));
    QCOMPARE(logFile(), QByteArray());
}

void TstMemo::saveFailureSaysErr() {
    // Opening a folder for writing fails even for root, which permission bits would not ensure.
    QVERIFY(QDir().mkdir(dir_->filePath("Logfile.log")));  // a folder is in the way
    TFormMemo memo(settings());
    memo.AddLog("line");
    memo.SaveLog();
    QCOMPARE(memo.statusText(), QStringLiteral("ERR Logfile.log"));
    QCOMPARE(memo.lines().size(), size_t(1));
}

// The trace names members and quotes their messages: a new file is the
// user's alone, an existing one keeps the mode it had.
void TstMemo::savedLogFileMode_data() {
    QTest::addColumn<int>("existing");  // -1: no file yet
    QTest::addColumn<int>("saved");
    QTest::newRow("new file: the user's alone") << -1 << 0600;
    QTest::newRow("existing file keeps its mode") << 0644 << 0644;
}

void TstMemo::savedLogFileMode() {
    QFETCH(int, existing);
    QFETCH(int, saved);
    const QByteArray name = QFile::encodeName(dir_->filePath("Logfile.log"));
    if (existing >= 0) {
        QFile old(QString::fromLocal8Bit(name));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QCOMPARE(::chmod(name.constData(), mode_t(existing)), 0);
    }
    // With umask 022 an ordinary new file would come out as 0644, so 0600 shows that the save
    // narrows the mode itself. The mask is process-wide and is put back before the next check,
    // because a failing QCOMPARE returns at once.
    const mode_t mask = ::umask(022);
    TFormMemo memo(settings());
    memo.AddLog("line");
    memo.SaveLog();
    ::umask(mask);
    QCOMPARE(memo.statusText(), QStringLiteral("OK Logfile.log"));
    struct stat st {};
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), saved);
}

void TstMemo::yokushiSurvivesOnlyAClose_data() {
    QTest::addColumn<bool>("closed");
    QTest::newRow("closed after the change: kept") << true;
    QTest::newRow("never closed: forgotten") << false;
}

void TstMemo::yokushiSurvivesOnlyAClose() {
    QFETCH(bool, closed);
    {
        TFormMemo memo(settings());
        QCOMPARE(memo.pos(), QPoint(429, 95));
        QCOMPARE(memo.size(), QSize(415, 484));
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        action(memo, "MenuYokushi")->trigger();
        memo.move(100, 50);
        // Without Close1 the window is destroyed at the end of the scope with the toggle and the
        // move unsaved, so the next one starts at 429,95 with yokushi off.
        if (closed) action(memo, "Close1")->trigger();
    }
    TFormMemo memo(settings());
    QCOMPARE(memo.yokushi(), closed);
    QCOMPARE(memo.pos(), closed ? QPoint(100, 50) : QPoint(429, 95));
}

QTEST_MAIN(TstMemo)
#include "tst_memo.moc"
