#include <QLabel>
#include <QWindow>
#include <QtTest>

#include "MainWindowFixture.h"
#include "attach/TFormTenpu.h"
#include "claim/TFormClaim.h"
#include "compose/TFormNewMsg.h"
#include "core/Log.h"
#include "core/Texts.h"
#include "ui/AppWindows.h"
#include "ui/TFormMemo.h"
#include "ui/TFormMessage.h"
#include "ui/TFormVersion.h"
#include "widgets/SimpleStatusBar.h"

using namespace vm;

class TstAppWindows : public QObject {
    Q_OBJECT
  private slots:
    void startUpShowsOnlyTheMainWindow();
    void closingASecondaryWindowOnlyHidesIt();
    void secondaryWindowsKeepTheirPlace();
    void quittingWritesNoSecondaryWindowSettings();
    void waitPopupBelongsToTheMainWindow();
    void oneWaitPopupCentredOnTheMainWindow();
    void statusTextNeverWidensAWindow_data();
    void statusTextNeverWidensAWindow();
    void aboutBoxNamesItsPlatform();
    void qtTextsAreJapanese();
    void mainWindowAndAboutBoxShowTheProgramIcon();
};

void TstAppWindows::startUpShowsOnlyTheMainWindow() {
    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows w = CreateAppWindows(f.settings(), *box);
    // QCOMPARE needs both sides to have the same type, hence the cast to the base pointer.
    QCOMPARE(CurrentLogSink(), static_cast<LogSink*>(w.memo.get()));
    w.main->show();
    // Visibility is checked only after the main window is really on screen, so a window opened by
    // its first show would be caught too.
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    const QList<QWidget*> others = {w.newMsg.get(), w.memo.get(),  w.message.get(),
                                    w.claim.get(),  w.tenpu.get(), w.version.get()};
    // The object name goes into the failure message, since the loop alone would not tell which
    // window was visible.
    for (QWidget* other : others) QVERIFY2(!other->isVisible(), qPrintable(other->objectName()));
    QCOMPARE(w.newMsg->windowTitle(), QStringLiteral("新規メッセージ作成"));
    QCOMPARE(w.claim->windowTitle(), QStringLiteral("クレーム報告"));
    QCOMPARE(w.tenpu->windowTitle(), QStringLiteral("添付ファイル"));
    QCOMPARE(w.memo->windowTitle(), QStringLiteral("Memo"));
    QCOMPARE(w.message->windowTitle(), QStringLiteral("検索実行中"));
    // The first show's trace reached the log window.
    QVERIFY(!w.memo->lines().empty());
    w.main->close();
}

void TstAppWindows::closingASecondaryWindowOnlyHidesIt() {
    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows w = CreateAppWindows(f.settings(), *box);
    // A QPointer turns null when its widget is deleted, so the check after close() tells a hidden
    // window from a destroyed one. The unique_ptr in w still owns the window, so closing must not
    // delete it.
    QPointer<QWidget> memo = w.memo.get();
    w.memo->show();
    w.memo->close();
    QVERIFY(memo && !memo->isVisible());
    // The hidden window has to go on taking log lines. Only the end of the line is compared, which
    // leaves room for a prefix.
    w.memo->AddLog("still collecting");
    QVERIFY(w.memo->lines().back().ends_with("still collecting"));

    w.version->show();
    QCOMPARE(w.version->findChild<QLabel*>("LabelVersion")->text(), QStringLiteral("(Ver 0.90)"));
    w.message->showWait(vm::jp("取得中"));
    QCOMPARE(w.message->windowTitle(), QStringLiteral("取得中"));
    w.message->closeWait();
    QVERIFY(!w.message->isVisible());
}

void TstAppWindows::secondaryWindowsKeepTheirPlace() {
    vmtest::MainWindowFixture f;
    {
        // With nothing stored yet, these are the built-in places and sizes. The inner block
        // destroys all three windows before the settings are read again.
        TFormTenpu tenpu(f.settings());
        QCOMPARE(tenpu.geometry().topLeft(), QPoint(275, 78));
        TFormClaim claim(f.settings());
        QCOMPARE(claim.size(), QSize(251, 279));
        TFormNewMsg newMsg(f.settings());
        QCOMPARE(newMsg.size(), QSize(514, 365));
        newMsg.show();
        newMsg.move(20, 30);
        newMsg.close();
    }
    // The position is stored under the prefix fmRjNew, not under the class name; renaming the key
    // would lose places users already have.
    QCOMPARE(f.stored(settings::kWindow, "fmRjNew.Left").toString(), QStringLiteral("20"));
    TFormNewMsg newMsg(f.settings());
    // The new window is never shown, so its place must be restored by the constructor. Comparing
    // the whole point also covers the top, 30, which is not read from the file above.
    QCOMPARE(newMsg.pos(), QPoint(20, 30));
}

// The log and attachment windows write their settings when the user closes
// them, not when the program ends with them open.
void TstAppWindows::quittingWritesNoSecondaryWindowSettings() {
    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows w = CreateAppWindows(f.settings(), *box);
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    w.memo->show();
    // Both secondary windows have to be open at this point; a closed one would have written its
    // settings already.
    w.tenpu->showViewing();
    w.main->close();
    // What quitting does before the event loop ends.
    QApplication::closeAllWindows();
    // QSettings returns an invalid QVariant for a missing key, so isValid() separates "never
    // written" from an empty or zero value.
    for (const char* name :
         {"fmFormMemo.Left", "fmFormMemo.Height", "fmTenpu.Left", "fmTenpu.Width"})
        QVERIFY2(!f.stored(settings::kWindow, name).isValid(), name);
    QVERIFY(!f.stored(settings::kSetting, "fmFormMemo.Yokushi").isValid());
    // The counterpart: the main window was closed and did write its place, so the missing keys
    // above are not just a settings file that nobody wrote.
    QVERIFY(f.stored(settings::kWindow, "fmDirore.Left").isValid());
}

// The wait popup stays above the window that waits (a window manager keeps a
// transient window above its parent), with no buttons that would hide it.
void TstAppWindows::waitPopupBelongsToTheMainWindow() {
    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows w = CreateAppWindows(f.settings(), *box);
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    w.message->showWait(vm::jp("取得中"));
    // windowHandle() is null until the native window exists, so it is checked before the next line
    // dereferences it.
    QVERIFY(w.message->windowHandle());
    QCOMPARE(w.message->windowHandle()->transientParent(), w.main->windowHandle());
    const Qt::WindowFlags flags = w.message->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QCOMPARE(w.message->windowType(), Qt::Dialog);
    w.message->closeWait();
    w.main->close();
}

// Wherever the main window is, the popup comes up over its middle and stays
// there as it grows; a request within a request does not move it.
void TstAppWindows::oneWaitPopupCentredOnTheMainWindow() {
    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows w = CreateAppWindows(f.settings(), *box);
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    for (const QPoint at : {QPoint(200, 150), QPoint(10, 20)}) {
        w.main->move(at);
        const QPoint middle = w.main->frameGeometry().center();
        w.message->showWait(vm::jp("取得中"));
        QVERIFY((w.message->geometry().center() - middle).manhattanLength() <= 2);
        w.message->offerStop([] {});  // taller
        QVERIFY((w.message->geometry().center() - middle).manhattanLength() <= 2);
        const QPoint placed = w.message->pos();
        w.message->showWait(vm::jp("取得中"));  // a request beside it
        QCOMPARE(w.message->pos(), placed);
        w.message->offerStop({});
        w.message->closeWait();
        QVERIFY(w.message->isVisible());  // the first one still runs
        w.message->offerStop({});
        w.message->closeWait();
        QVERIFY(!w.message->isVisible());
    }
    w.main->close();
}

void TstAppWindows::statusTextNeverWidensAWindow_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("main") << "main";
    QTest::newRow("compose") << "compose";
    QTest::newRow("attachments") << "attachments";
}

// A long status text ends in "…" within the window's width; the window
// does not grow to hold it.
void TstAppWindows::statusTextNeverWidensAWindow() {
    QFETCH(QString, window);
    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows w = CreateAppWindows(f.settings(), *box);
    QWidget* shown = window == "main"      ? static_cast<QWidget*>(w.main.get())
                     : window == "compose" ? static_cast<QWidget*>(w.newMsg.get())
                                           : static_cast<QWidget*>(w.tenpu.get());
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    const int before = shown->width();
    auto* bar = shown->findChild<SimpleStatusBar*>("StatusBar");
    QVERIFY(bar);
    bar->setText(QString(400, QChar(0x9001)));  // 送 four hundred times
    QCoreApplication::processEvents();          // the layout's request
    QCOMPARE(shown->width(), before);
    QVERIFY(shown->minimumSizeHint().width() <= before);
    shown->close();
    w.main->close();
}

void TstAppWindows::aboutBoxNamesItsPlatform() {
    TFormVersion about;
    const QString title = about.findChild<QLabel*>("LabelTitle")->text();
    QVERIFY(!title.contains(QStringLiteral("Windows")));
    QVERIFY(title.contains(QStringLiteral("Linux")));
}

// File dialogs and Qt's standard buttons speak Japanese like the windows.
void TstAppWindows::qtTextsAreJapanese() {
    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows w = CreateAppWindows(f.settings(), *box);
    // translate() hands back the source text when no installed translator knows it, so a missing
    // translation shows up here as "Cancel".
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"),
             QStringLiteral("ファイル名(&N):"));
}

// The icon comes from the program's own resource, in every size the menu
// entry's theme holds, so no window falls back to the platform's blank one.
void TstAppWindows::mainWindowAndAboutBoxShowTheProgramIcon() {
    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows w = CreateAppWindows(f.settings(), *box);
    QVERIFY(!w.main->windowIcon().isNull());
    QVERIFY(!w.version->windowIcon().isNull());
    const QList<QSize> sizes = {QSize(16, 16), QSize(32, 32),   QSize(48, 48),
                                QSize(64, 64), QSize(128, 128), QSize(256, 256)};
    // List equality includes the order, so the sizes must come smallest first with none extra.
    QCOMPARE(w.main->windowIcon().availableSizes(), sizes);
    QCOMPARE(w.version->windowIcon().availableSizes(), sizes);
    const QLabel* picture = w.version->findChild<QLabel*>("ProgramIcon");
    QVERIFY(picture);
    QCOMPARE(picture->pixmap().size(), QSize(32, 32));
    // The picture is the program's purple tile, not the style's information sign.
    const QColor corner = picture->pixmap().toImage().pixelColor(16, 3);
    // The sampled pixel is at the middle of the 32-pixel width, near the top. White (255, 255,
    // 255) fails on green and pure blue (0, 0, 255) fails on red; a purple such as (130, 60, 200)
    // passes all three.
    QVERIFY2(corner.red() > 100 && corner.green() < 100 && corner.blue() > 150,
             qPrintable(corner.name()));
}

QTEST_MAIN(TstAppWindows)
#include "tst_app_windows.moc"
