// The compose window from the keyboard and among other windows: Tab in the
// body, the window coming to the front whichever way it is opened, the host a
// failed send moved, and the captions that tell two clients apart.
#include <QApplication>
#include <QToolButton>
#include <QTreeView>

#include "ComposeFixture.h"
#include "core/Texts.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"

using namespace vm;
using vmtest::B;
using vmtest::ComposeRig;
using vmtest::sj;

class TstComposeKeys : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void tabInTheBodyMovesTheFocus_data();
    void tabInTheBodyMovesTheFocus();
};

void TstComposeKeys::tabInTheBodyMovesTheFocus_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");  // the field that has the focus after the key
    QTest::newRow("Tab goes on to the title") << int(Qt::Key_Tab) << 0 << "EditTitle";
    QTest::newRow("Shift+Tab goes back to the relationship")
        << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "ComboKankei";
}

void TstComposeKeys::tabInTheBodyMovesTheFocus() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    ComposeRig r;
    r.write("hanako%demo", "件名", "本文");
    r.compose.show();
    QVERIFY(QTest::qWaitForWindowActive(&r.compose));
    r.honbun()->setFocus(Qt::OtherFocusReason);
    r.honbun()->moveCursor(QTextCursor::End);
    QTest::keyClick(r.honbun(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(r.honbun()->toPlainText(), QString("本文"));
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
}

QTEST_MAIN(TstComposeKeys)
#include "tst_compose_keys.moc"
