// 転送 from the main window: the compose window filled from the message shown,
// reached from the tool bar, the list's menu and Ctrl+L; the original's
// downloaded attachments in the send list, and a question naming those never
// downloaded before the window opens.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QTreeView>

#include "ComposeFixture.h"
#include "attachfiles/AttachIndex.h"
#include "attachfiles/LocalNames.h"
#include "core/Texts.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/ModalSteps.h"

using namespace vm;
using vmtest::B;
using vmtest::ComposeRig;
using vmtest::Q;
using vmtest::sj;

namespace {

// A read message from hanako of demo with the attachments `tenpu`; each
// name in `downloaded` has its file in ATTACH, recorded in the index under a
// stamped name as a download leaves it. The main window is up, showing it.
struct ForwardRig : ComposeRig {
    bool added = false;
    QStringList files;  // the local files, in the order of `downloaded`

    ForwardRig(const std::string& tenpu, const QStringList& downloaded) {
        // Up first: the first show loads the (empty) store, and Ctrl+L needs
        // the window active.
        main.show();
        added = QTest::qWaitForWindowActive(&main);
        TArMastData rec;
        rec.set(slot::FromName, "hanako");
        rec.set(slot::FromSite, "demo");
        rec.set(slot::FromDate, "2026/03/01 10:00:00");
        rec.set(slot::ToName, "taro");
        rec.set(slot::Title, sj("会議の件"));
        rec.set(slot::Honbun, sj("資料です"));
        rec.set(slot::Kankei, sj("家族"));
        rec.set(slot::ToUser, "u7");
        rec.set(slot::ToNo, "12");
        rec.set(slot::Tenpu, tenpu);
        rec.set(slot::Folder, texts().folderNames[kRead]);
        added = added && main.store().AddMaster(rec);
        const std::string folder = AttachFolder(main.StartDir());
        QDir().mkpath(QString::fromStdString(folder));
        AttachIndex index(folder);
        for (const QString& name : downloaded) {
            const QString local =
                QFileInfo(name).completeBaseName() + "_20260301100000." + QFileInfo(name).suffix();
            QFile f(QString::fromStdString(folder) + "/" + local);
            added = added && f.open(QIODevice::WriteOnly) && f.write("data") == 4;
            added = added &&
                    index.record("u7", "12", sj(name.toUtf8().constData()), local.toStdString());
            files << f.fileName();
        }
        main.selectTreeNode(kRead);
        main.TreeVClick();
        main.findChild<QTreeView*>("LViewData")
            ->selectionModel()
            ->select(main.listModel().index(0, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        main.LViewDataClick();
    }
};

}  // namespace

class TstForward : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void forwardFillsTheComposeWindow_data();
    void forwardFillsTheComposeWindow();
    void attachmentsGoWithIt_data();
    void attachmentsGoWithIt();
};

void TstForward::forwardFillsTheComposeWindow_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("tool bar") << "BtTensou";
    QTest::newRow("list menu") << "MenuTensou";
    QTest::newRow("Ctrl+L") << "key";
}

void TstForward::forwardFillsTheComposeWindow() {
    QFETCH(QString, how);
    ForwardRig r(sj("資料.pdf"), {"資料.pdf"});
    QVERIFY(r.added);
    // Written for someone else before: the recipient is not carried over.
    r.atesaki()->setText("jiro%demo");
    r.kankei()->setEditText("友人");
    if (how == "BtTensou") {
        r.main.findChild<QToolButton*>("BtTensou")->click();
    } else if (how == "MenuTensou") {
        r.main.findChild<QMenu*>("PMenuFolder")->findChild<QAction*>("MenuTensou")->trigger();
    } else {
        QTest::keyClick(&r.main, Qt::Key_L, Qt::ControlModifier);
    }
    QVERIFY(r.compose.isVisible());
    QCOMPARE(r.atesaki()->text(), QString());
    QCOMPARE(r.title()->text(), QString("Fw: 会議の件"));
    QCOMPARE(r.honbun()->toPlainText(),
             QString("\n\n---------- 転送メッセージ ----------\n送信者 : hanako%demo\n"
                     "送信日時 : 2026/03/01 10:00:00\n宛先 : taro\n表題 : 会議の件\n\n資料です"));
    // The relationship is the user's to the new recipient, not the original's.
    QCOMPARE(r.kankei()->currentText(), QString("友人"));
    QCOMPARE(r.main.TenpuList().size(), size_t(1));
    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(r.main.TenpuList()[0])), r.files[0]);
    QVERIFY(r.part<QLabel>("LabelTenpu")->isVisibleTo(&r.compose));
    // The original is not changed.
    QCOMPARE(B(r.record(0)[slot::Title]), B(sj("会議の件")));
}

void TstForward::attachmentsGoWithIt_data() {
    QTest::addColumn<QString>("tenpu");
    QTest::addColumn<QStringList>("downloaded");
    QTest::addColumn<QString>("answer");     // the question's button pressed; "" when none is asked
    QTest::addColumn<QStringList>("asked");  // the names the question lists
    QTest::addColumn<int>("sent");           // files in the send list after
    QTest::addColumn<bool>("opened");
    QTest::newRow("all downloaded: every one goes, nothing asked")
        << "a.txt,資料.pdf" << QStringList{"a.txt", "資料.pdf"} << "" << QStringList{} << 2 << true;
    QTest::newRow("none: the send list is emptied of earlier files")
        << "" << QStringList{} << "" << QStringList{} << 0 << true;
    QTest::newRow("one never downloaded: asked, forwarded without it")
        << "a.txt,資料.pdf" << QStringList{"a.txt"} << "除いて転送" << QStringList{"資料.pdf"} << 1
        << true;
    QTest::newRow("one never downloaded: asked, cancelled, nothing opens")
        << "a.txt,資料.pdf" << QStringList{"a.txt"} << "キャンセル" << QStringList{"資料.pdf"} << 1
        << false;
    QTest::newRow("none downloaded: both named")
        << "a.txt,資料.pdf" << QStringList{} << "除いて転送" << QStringList{"a.txt", "資料.pdf"}
        << 0 << true;
}

void TstForward::attachmentsGoWithIt() {
    QFETCH(QString, tenpu);
    QFETCH(QStringList, downloaded);
    QFETCH(QString, answer);
    QFETCH(QStringList, asked);
    QFETCH(int, sent);
    QFETCH(bool, opened);
    ForwardRig r(sj(tenpu.toUtf8().constData()), downloaded);
    QVERIFY(r.added);
    // A file listed for another message before; the cancelled row keeps it.
    r.main.TenpuList() = {"/elsewhere/earlier.txt"};
    QString question;
    vmtest::ModalSteps steps;
    if (!answer.isEmpty()) {
        steps.when<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            // Asked before the window opens.
            QVERIFY(!r.compose.isVisible());
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer) b->click();
        });
    }
    r.main.MenuTensouClick();
    QCOMPARE(steps.ran, answer.isEmpty() ? 0 : 1);
    for (const QString& name : asked) QVERIFY2(question.contains(name), qPrintable(name));
    for (const QString& name : downloaded) QVERIFY2(!question.contains(name), qPrintable(name));
    QCOMPARE(r.compose.isVisible(), opened);
    QStringList list;
    for (const std::string& p : r.main.TenpuList())
        list << QFileInfo(QFile::decodeName(QByteArray::fromStdString(p))).fileName();
    if (!opened) {
        QCOMPARE(list, QStringList{"earlier.txt"});
        QCOMPARE(r.title()->text(), QString());
        return;
    }
    QCOMPARE(int(list.size()), sent);
    for (int i = 0; i < sent; ++i) QCOMPARE(list[i], QFileInfo(r.files[i]).fileName());
}

QTEST_MAIN(TstForward)
#include "tst_forward.moc"
