// A body as the viewer shows it: line breaks as the editor holds them, and a
// line too long to lay out at once cut into lines of kShownLineChars.
#include <QtTest>

#include "mail/QtCp932.h"
#include "mail/ShownBody.h"

using namespace vm;

class ShownBodyTest : public QObject {
    Q_OBJECT
  private slots:
    void shownBody_data();
    void shownBody();
};

void ShownBodyTest::shownBody_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("cut");
    const QString full(kShownLineChars, QChar(0x3042));  // あ
    QTest::newRow("short lines: CR LF and a lone CR as LF") << "一行目\r\n二行目\r三行目"
                                                            << "一行目\n二行目\n三行目" << false;
    QTest::newRow("a line of the longest length is whole") << full << full << false;
    QTest::newRow("one character more is cut after the longest length")
        << full + "い" << full + "\nい" << true;
    QTest::newRow("each long line cut on its own, short ones left")
        << "x\r\n" + full + full + "\r\ny"
        << "x\n" + full + "\n" + full + "\ny" << true;
}

void ShownBodyTest::shownBody() {
    QFETCH(QString, body);
    QFETCH(QString, shown);
    QFETCH(bool, cut);
    bool wasCut = !cut;
    QCOMPARE(ShownBody(ToCp932(body), wasCut), shown);
    QCOMPARE(wasCut, cut);
}

QTEST_GUILESS_MAIN(ShownBodyTest)
#include "tst_shown_body.moc"
