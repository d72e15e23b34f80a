// The main window when its files fail it: a save at close that cannot write
// (a full disk, here a file-size limit) is told and lets the user stay or end
// with the journal kept; a journal the start cannot read is told in a box and
// kept.
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "MainWindowFixture.h"
#include "ReadingFixture.h"
#include "core/Texts.h"
#include "support/Bytes.h"
#include "support/FileSizeLimit.h"
#include "support/ModalSteps.h"
#include "support/Unreadable.h"

using namespace vm;
using namespace vmtest;

namespace {

// A received record too large for the limit, in the table and the journal.
void Receive(MasterStore& store) {
    TArMastData rec;
    rec.set(slot::FromDate, "2026/03/01 10:00:00");
    rec.set(slot::FromName, "hanako");
    rec.set(slot::Title, "big");
    rec.set(slot::Honbun, std::string(200000, 'x'));
    rec.set(slot::Folder, texts().folderNames[kInbox]);
    QVERIFY(store.AddMaster(rec));
    QVERIFY(store.JournalRows({store.MasterCount() - 1}));
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class StoreFaultsTest : public QObject {
    Q_OBJECT
  private slots:
    void failedSaveAtCloseIsTold_data();
    void failedSaveAtCloseIsTold();
    void unreadableJournalAtStartIsToldAndKept();
    void readStampTheJournalCannotTakeIsTold();
};

void StoreFaultsTest::failedSaveAtCloseIsTold_data() {
    QTest::addColumn<bool>("stay");
    QTest::newRow("staying open, the next close saves") << true;
    QTest::newRow("ending keeps the journal") << false;
}

void StoreFaultsTest::failedSaveAtCloseIsTold() {
    QFETCH(bool, stay);
    MainWindowFixture f;
    TFormMain& main = f.open();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    Receive(main.store());
    const QString journal = f.path("Data/Master.journal");
    const QByteArray journalled = Read(journal);
    QVERIFY(!journalled.isEmpty());

    ModalSteps steps;
    QString told;
    steps.when<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        const QString button = stay ? "開いたままにする" : "保存せずに終了する";
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) b->click();
    });
    {
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.ok());
        main.close();
    }
    QCOMPARE(steps.ran, 1);
    QVERIFY2(told.startsWith("メッセージを保存できませんでした。"), qPrintable(told));
    QCOMPARE(Read(journal), journalled);
    QVERIFY(!QFile::exists(f.path("Data/Master.dat")));
    QCOMPARE(main.isVisible(), stay);
    if (!stay) return;
    // Room made: the next close saves, and the journal has done its work.
    main.close();
    QVERIFY(!main.isVisible());
    QCOMPARE(steps.ran, 1);
    QVERIFY(Read(f.path("Data/Master.dat")).contains("\tbig\t"));
    QVERIFY(!QFile::exists(journal));
}

void StoreFaultsTest::unreadableJournalAtStartIsToldAndKept() {
    MainWindowFixture f;
    const std::string dir = f.path("").toStdString();
    const QString journal = f.path("Data/Master.journal");
    {
        MasterStore before(dir);
        Receive(before);
    }
    const QByteArray journalled = Read(journal);
    TFormMain& main = f.open();
    {
        Unreadable unreadable(journal.toStdString(), {dir, dir + "/Data"});
        QVERIFY(unreadable.ok());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
    }
    auto* box = main.findChild<QMessageBox*>("journalUnreadableBox");
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY2(box->text().contains("を読み込めませんでした"), qPrintable(box->text()));
    const QString kept = QString::fromStdString(main.store().keptJournal());
    QVERIFY2(box->text().contains(kept), qPrintable(box->text()));
    box->close();
    main.close();
    QVERIFY(!main.isVisible());
    QCOMPARE(Read(kept), journalled);
}

// A message shown while the journal cannot be written stays unread and is
// not confirmed (a kill would confirm it again), and the status bar says
// why; shown again once the journal can be written, it is read.
void StoreFaultsTest::readStampTheJournalCannotTakeIsTold() {
    ReadingWindow r;
    QVERIFY(r.add(Rec("hanako", kInbox, "2026/03/01 10:00:00")));
    const QString journal = r.f.path("Data/Master.journal");
    QVERIFY(QDir().mkpath(journal));  // no file can be written there
    r.node(kInbox);
    r.show(0);
    QVERIFY(r.feedbacks.empty());
    QCOMPARE(B(r.record(0)[slot::Kakuninbi]), B(texts().midoku));
    QVERIFY2(r.w.statusText().startsWith("既読の記録 Master.journal に書き込めないため"),
             qPrintable(r.w.statusText()));
    QVERIFY(QDir(journal).removeRecursively());
    r.node(kInbox);
    r.show(0);
    QCOMPARE(r.feedbacks.size(), size_t(1));
    QCOMPARE(B(r.record(0)[slot::Folder]), B(texts().folderNames[kRead]));
}

QTEST_MAIN(StoreFaultsTest)
#include "store/MasterTable.h"
#include "tst_store_faults.moc"
