// PDFに保存 (and what 印刷 prints, the same pages): the message the viewer
// shows rendered to a PDF and read back with pdftotext: the header fields as
// the viewer shows them, then the body, in Japanese, its long body broken
// across pages and its long line wrapped, nothing of it lost.
#include <QAction>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTextDocument>
#include <QtTest>

#include "ReadingFixture.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/ModalSteps.h"

using namespace vm;
using vmtest::Rec;
using vmtest::sj;

namespace {

// The body: kLines numbered lines, one of them as long as several lines of a page.
constexpr int kLines = 50;
// (Not 長: its glyph in the CJK fonts is shared with a radical, U+2ED1, which
// is what the PDF then says it is, and no normalisation takes it back.)
const QString kLongLine = QString("続く行0123456789").repeated(40);

QString BodyLine(int n) {
    return n == 30 ? kLongLine : QString("本文の%1行目です").arg(n, 3, 10, QChar('0'));
}

struct PrintWindow : vmtest::ReadingWindow {
    QString chosen;  // the path the save dialog hands back
    [[nodiscard]] bool shown() {
        chosen = f.path("message.pdf");
        w.setPdfDialog([this](QWidget*, const QString&) { return chosen; });
        TArMastData r = Rec("hanako", kRead, "2026/03/01 10:00:00", "2026/03/01 11:00:00");
        r.set(slot::FromName, sj("花子"));
        r.set(slot::Title, sj("会議の資料について"));
        r.set(slot::ToName, "taro%demo");
        r.set(slot::CC, "jiro%demo");
        QString body;
        for (int n = 1; n <= kLines; ++n) body += BodyLine(n) + (n < kLines ? "\r\n" : "");
        r.set(slot::Honbun, sj(body.toUtf8().constData()));
        if (!add(r)) return false;
        node(kRead);
        show(0);
        return true;
    }
    // The PDF's text, page by page.
    QStringList pages() {
        QProcess p;
        p.start(QStandardPaths::findExecutable("pdftotext"), {"-enc", "UTF-8", chosen, "-"});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return {"(pdftotext failed)"};
        // NFKC: the CJK fonts map some ideographs to the look-alike Kangxi
        // radicals (U+2F00...) in what the PDF says the glyphs are.
        QStringList pages = QString::fromUtf8(p.readAllStandardOutput())
                                .normalized(QString::NormalizationForm_KC)
                                .split('\f');
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
        // Each page ends with its number, which the document's print adds.
        for (int i = 0; i < pages.size(); ++i) {
            QString& page = pages[i];
            page = page.trimmed();
            if (!page.endsWith(QString::number(i + 1))) return {"(page without its number)"};
            page.chop(QString::number(i + 1).size());
        }
        return pages;
    }
};

QString WithoutSpace(QString s) {
    s.remove(QRegularExpression("\\s"));
    return s;
}

}  // namespace

class TstPrint : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void pdfHoldsTheMessageOnTwoPages();
    void printGoesThroughThePrintDialog();
    void nothingShownNothingWritten();
};

void TstPrint::pdfHoldsTheMessageOnTwoPages() {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed (poppler-utils; scripts/install-deps.sh installs it)");
    PrintWindow t;
    QVERIFY(t.shown());
    t.f.child<QAction>("MenuPdf")->trigger();
    QCOMPARE(t.w.statusText(), "PDFに保存しました : " + t.chosen);
    const QStringList pages = t.pages();
    QCOMPARE(pages.size(), 2);
    // The header fields first, as the viewer shows them (no empty Bcc).
    const QString head = WithoutSpace(pages[0].left(pages[0].indexOf("本文の001")));
    QCOMPARE(head, WithoutSpace("送信者 : 花子 表題 : 会議の資料について 送信先 : taro%demo "
                                "送信時刻 : 2026/03/01 10:00:00 確認時刻 : 2026/03/01 11:00:00 "
                                "フォルダー : 既読 CC: jiro%demo"));
    // Every line of the body, in order, the long one whole; the body goes on
    // to the second page.
    QString expected;
    for (int n = 1; n <= kLines; ++n) expected += BodyLine(n);
    const QString all = WithoutSpace(pages.join(QString()));
    QVERIFY(all.endsWith(WithoutSpace(expected)));
    QVERIFY(pages[0].contains(BodyLine(1)));
    QVERIFY(pages[1].contains(BodyLine(kLines)));
    QVERIFY(!pages[0].contains(BodyLine(kLines)));
}

// Ctrl+P: the desktop's print dialog for the shown message; what it prints
// (here into a file) is the same pages.
void TstPrint::printGoesThroughThePrintDialog() {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed (poppler-utils; scripts/install-deps.sh installs it)");
    PrintWindow t;
    t.w.show();
    QVERIFY(QTest::qWaitForWindowActive(&t.w));
    QVERIFY(t.shown());
    vmtest::ModalSteps steps;
    steps.when<QPrintDialog>([&](QPrintDialog* d) {
        d->printer()->setOutputFormat(QPrinter::PdfFormat);
        d->printer()->setOutputFileName(t.chosen);
        d->done(QDialog::Accepted);
    });
    QTest::keyClick(&t.w, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(steps.ran, 1);
    QCOMPARE(t.w.statusText(), QString("印刷しました"));
    const QStringList pages = t.pages();
    QCOMPARE(pages.size(), 2);
    QVERIFY(pages[0].contains("会議の資料について"));
    QVERIFY(pages[1].contains(BodyLine(kLines)));
}

void TstPrint::nothingShownNothingWritten() {
    PrintWindow t;
    t.chosen = t.f.path("message.pdf");
    t.w.setPdfDialog([&](QWidget*, const QString&) { return t.chosen; });
    t.f.child<QAction>("MenuPdf")->trigger();
    QCOMPARE(t.w.statusText(), QString("PDFに保存するメッセージがありません"));
    QVERIFY(!QFile::exists(t.chosen));
    QVERIFY(!t.w.printDocument());
}

QTEST_MAIN(TstPrint)
#include "tst_print.moc"
