// ファイル → エクスポート from the main window: which messages go into the
// mbox file (read back with Python's mailbox module, tests/mail/read_mbox.py),
// with the attachments that were downloaded, and what the status bar says.
#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "ReadingFixture.h"
#include "attachfiles/AttachIndex.h"
#include "attachfiles/LocalNames.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"

using namespace vm;
using vmtest::Rec;
using vmtest::sj;

namespace {

// 既読 shows three messages (hanako, jiro, saburo); jiro's has a.txt, on the
// disk, and b.txt, never downloaded.
struct ExportWindow : vmtest::ReadingWindow {
    QString chosen;     // the path the save dialog hands back ("" cancels)
    QString suggested;  // what it was offered
    // Builds the three records, jiro's attachment file and its index entry, then opens 既読, so the
    // list has them as rows 0 to 2 in this order. Returns false at the first step that fails; the
    // caller has to stop then, since the expected results count on the full set.
    [[nodiscard]] bool threeRead() {
        // The callback reads chosen when the dialog is asked for, not now, so a test can still
        // clear the path after this call to cancel. It holds a pointer to this object, which must
        // not move while the window can use it.
        w.setExportDialog([this](QWidget*, const QString& s) {
            suggested = s;
            return chosen;
        });
        chosen = f.path("out.mbox");
        for (const char* from : {"hanako", "jiro", "saburo"}) {
            TArMastData r = Rec(from, kRead, "2026/03/01 10:00:00", "2026/03/01 11:00:00");
            r.set(slot::Title, sj("件名-") + from);
            if (std::string(from) == "jiro") {
                // The index entry below is filed under the same pair, u7 and 12; with other values
                // here the record and its file would not belong together.
                r.set(slot::ToUser, "u7");
                r.set(slot::ToNo, "12");
                r.set(slot::Tenpu, "a.txt,b.txt");
            }
            if (!add(r)) return false;
        }
        const std::string folder = AttachFolder(w.StartDir());
        QDir().mkpath(QString::fromStdString(folder));
        QFile file(QString::fromStdString(folder) + "/a_20260301100000.txt");
        // 7 is the length of A-bytes, so a short write fails the setup too.
        if (!file.open(QIODevice::WriteOnly) || file.write("A-bytes") != 7) return false;
        // Ties the name in the message to the stamped name on the disk. b.txt gets neither entry
        // nor file, which makes it the one attachment the status counts as missing.
        if (!AttachIndex(folder).record("u7", "12", "a.txt", "a_20260301100000.txt")) return false;
        node(kRead);
        return true;
    }
    // Subject and attachment names of each exported message, as Python reads them.
    QStringList exported() {
        const QString python = QStandardPaths::findExecutable("python3");
        // An export that was cancelled or had nothing to do leaves no file, so this marker is the
        // expected answer in those rows.
        if (python.isEmpty() || !QFile::exists(chosen)) return {"(nothing to read)"};
        QProcess py;
        py.start(python, {QStringLiteral(READ_MBOX), chosen});
        if (!py.waitForFinished(60000) || py.exitCode() != 0) return {"(python failed)"};
        QStringList s;
        for (const QJsonValue& m : QJsonDocument::fromJson(py.readAllStandardOutput()).array()) {
            QString line = m["subject"].toString();
            // Each attachment is a pair of name and base64 content. jiro's message becomes
            // "件名-jiro +a.txt=A-bytes", so one string compares both names and bytes.
            for (const QJsonValue& a : m["attachments"].toArray())
                line += " +" + a.toArray()[0].toString() + "=" +
                        QString::fromLatin1(
                            QByteArray::fromBase64(a.toArray()[1].toString().toLatin1()));
            s << line;
        }
        return s;
    }
};

}  // namespace

class TstExport : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void whatGoesOut_data();
    void whatGoesOut();
};

void TstExport::whatGoesOut_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("selectTwo");  // rows 0 and 1 selected
    QTest::addColumn<QString>("search");  // typed into the search field first
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("suggested");  // the file name offered
    QTest::addColumn<QString>("status");     // "%1": the chosen path; "" as it was
    QTest::newRow("the selected messages, with the downloaded attachment")
        << "MenuExportSelected" << true << "" << false
        << QStringList{"件名-hanako", "件名-jiro +a.txt=A-bytes"} << "messages.mbox"
        << "エクスポート完了 : 2 件 %1 | 取得されていない添付ファイル 1 件は含まれていません";
    // The search text matches saburo alone, yet all three messages are expected, and the offered
    // name comes from the folder.
    QTest::newRow("the whole folder shown, also what the search hides")
        << "MenuExportFolder" << false << "saburo" << false
        << QStringList{"件名-hanako", "件名-jiro +a.txt=A-bytes", "件名-saburo"} << "既読.mbox"
        << "エクスポート完了 : 3 件 %1 | 取得されていない添付ファイル 1 件は含まれていません";
    QTest::newRow("a cancelled dialog writes nothing")
        << "MenuExportSelected" << true << "" << true << QStringList{"(nothing to read)"}
        << "messages.mbox"
        << "";
    // The empty suggested name shows that the dialog was not opened: the callback would have
    // stored what it was offered.
    QTest::newRow("nothing selected: said so, no dialog")
        << "MenuExportSelected" << false << "" << false << QStringList{"(nothing to read)"} << ""
        << "エクスポートするメッセージがありません";
}

void TstExport::whatGoesOut() {
    QFETCH(QString, item);
    QFETCH(bool, selectTwo);
    QFETCH(QString, search);
    QFETCH(bool, cancel);
    QFETCH(QStringList, messages);
    QFETCH(QString, suggested);
    QFETCH(QString, status);
    // Checked up front, because exported() answers a missing python3 with the same marker that the
    // rows without a file expect.
    if (QStandardPaths::findExecutable("python3").isEmpty())
        QSKIP("python3 is not installed (scripts/install-deps.sh installs it)");
    ExportWindow t;
    QVERIFY(t.threeRead());
    t.f.child<QLineEdit>("EdSearch")->setText(search);
    if (selectTwo) t.select({0, 1});
    if (cancel) t.chosen.clear();
    // Taken after the search and the selection, so only a change made by the menu item counts.
    const QString before = t.w.statusText();
    t.f.child<QAction>(item.toLatin1().constData())->trigger();
    QCOMPARE(QFileInfo(t.suggested).fileName(), suggested);
    QCOMPARE(t.exported(), messages);
    QCOMPARE(t.w.statusText(), status.isEmpty() ? before : status.arg(t.chosen));
}

QTEST_MAIN(TstExport)
#include "tst_export.moc"
