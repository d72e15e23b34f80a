// The attachment window: adding files for sending, listing a received
// message's attachments, opening, removing and copying them out, the modes.
#include <QAction>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "attach/TFormTenpu.h"
#include "attachfiles/AttachIndex.h"
#include "core/Record.h"
#include "store/MasterStore.h"
#include "support/Bytes.h"
#include "support/Jobs.h"
#include "support/RecordingLogSink.h"
#include "widgets/SettingsKey.h"
#include "widgets/SimpleStatusBar.h"

using namespace vm;
using vmtest::sj;

namespace {

// A window linked to a table in a temporary start folder, with its dialogs
// and the opening of files answered by the test.
struct Rig {
    // Declaration order matters here. The start path, the store and the settings file are built
    // from this folder, and members are destroyed in reverse, so the window goes before the store
    // and the list it is linked to, and the folder goes last.
    QTemporaryDir dir;
    QString start = dir.path();
    MasterStore store{start.toStdString()};
    std::vector<std::string> tenpuList;
    TFormTenpu w{SettingsFile(dir.filePath("Velmora.conf"))};
    QList<QUrl> opened;
    QStringList saveAsked;
    // An empty answer stands for a cancelled dialog, in the saving and the opening one alike.
    QString saveAnswer;
    QString openAnswer;

    // The handlers capture this and read the answers only when the window calls them, so a test
    // may set saveAnswer or openAnswer at any time before it triggers the action.
    Rig() {
        w.link(store, tenpuList, start.toStdString());
        w.setFileOpener([this](const QUrl& u) {
            opened << u;
            return true;
        });
        w.setSaveDialog([this](QWidget*, const QString& name) {
            saveAsked << name;
            return saveAnswer;
        });
        w.setOpenDialog([this](QWidget*) { return openAnswer; });
        // QFile creates no folders, so put() into ATTACH would fail without this.
        QDir(start).mkpath("ATTACH");
    }
    QString attach(const QString& name) const { return start + "/ATTACH/" + name; }
    // False when the file cannot be written; the caller checks it.
    [[nodiscard]] bool put(const QString& path, const QByteArray& content = "data") {
        // The file is closed, and so flushed, when f leaves the scope. The window can read the
        // content as soon as put() has returned.
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }
    // The count before adding makes each record distinct: the first gets the time 00:00:00 and the
    // number "10", the second 00:00:01 and "11". It fills a single digit of the seconds, so the
    // time keeps its form for ten records at most. The returned row takes the new record to be the
    // last one.
    int addRecord(const std::string& tenpu) {
        TArMastData r;
        r.set(slot::FromName, "hanako");
        r.set(slot::FromDate, "2024/01/01 00:00:0" + std::to_string(store.MasterCount()));
        r.set(slot::Tenpu, tenpu);
        r.set(slot::ToUser, "u7");
        r.set(slot::ToNo, "1" + std::to_string(store.MasterCount()));
        store.AddMaster(r);
        return store.MasterCount() - 1;
    }
    // Widgets and actions are found by object name. Renaming one in the window compiles, but
    // yields null here, and the callers use the pointer unchecked.
    QListWidget* list() { return w.findChild<QListWidget*>("LViewTenpu"); }
    QStringList captions() {
        QStringList c;
        for (int i = 0; i < list()->count(); ++i) c << list()->item(i)->text();
        return c;
    }
    // The rows must exist, since item() gives null outside the list. An empty list of rows just
    // clears the selection.
    void select(std::initializer_list<int> rows) {
        list()->clearSelection();
        for (int r : rows) list()->item(r)->setSelected(true);
    }
    // These are whole paths in UTF-8, while captions() gives bare file names and a record keeps
    // its names in CP932.
    QStringList sendList() {
        QStringList s;
        for (const auto& p : tenpuList) s << QString::fromStdString(p);
        return s;
    }
    QAction* action(const char* name) { return w.findChild<QAction*>(name); }
};

}  // namespace

// Every test builds its own Rig, anew for each data row, so no window, table or folder is carried
// from one to the next. A slot ending in _data supplies the rows for the slot of the same name
// without the ending, and each QFETCH there must match a column in name and type.
class TstTenpuWindow : public QObject {
    Q_OBJECT
  private slots:
    void showTenpu_data();
    void showTenpu();
    void showTenpuKeepsTheSendList();
    void downloadAgain_data();
    void downloadAgain();
    void earlierDownloads_data();
    void earlierDownloads();
    void addingFiles();
    void droppingSeveralFilesAddsTheFirst();
    void removing();
    void viewingLeavesTheSendList_data();
    void viewingLeavesTheSendList();
    void clearingAll();
    void opening_data();
    void opening();
    void openingTheDesktopRefusesIsReported();
    void selectionShowsTheName();
    void saveAs_data();
    void saveAs();
    void saveAsOfALargeFileLeavesTheWindowWorking();
    void saveAsThatFails_data();
    void saveAsThatFails();
    void modes();
    void closeStoresThePlace();
};

void TstTenpuWindow::showTenpu_data() {
    QTest::addColumn<QByteArray>("tenpu");
    QTest::addColumn<QStringList>("captions");
    // What ShowTenpu returns: true when there was at least one name and each was listed. A comma
    // at the end adds no name, so "a.txt," still gives true, while an empty field gives false.
    QTest::addColumn<bool>("all");
    QTest::newRow("two present") << QByteArray("a.txt,b.txt") << QStringList{"a.txt", "b.txt"}
                                 << true;
    QTest::newRow("an empty name ends the listing")
        << QByteArray("a.txt,,b.txt") << QStringList{"a.txt"} << false;
    // b.txt does lie in ATTACH, so its absence from the captions shows that the listing stops at
    // c.txt instead of skipping it.
    QTest::newRow("a missing file ends the listing")
        << QByteArray("a.txt,c.txt,b.txt") << QStringList{"a.txt"} << false;
    QTest::newRow("a trailing comma") << QByteArray("a.txt,") << QStringList{"a.txt"} << true;
    QTest::newRow("no attachments") << QByteArray() << QStringList{} << false;
    // Both kinds of separator are cut: "..\..\a.txt" is looked up as a.txt and "sub/b.txt" as
    // b.txt, both directly in ATTACH.
    QTest::newRow("a path from the service: only its name part")
        << QByteArray("..\\..\\a.txt,sub/b.txt") << QStringList{"a.txt", "b.txt"} << true;
    QTest::newRow("a name of dots names no file")
        << QByteArray("a.txt,..") << QStringList{"a.txt"} << false;
    QTest::newRow("a Japanese name")
        << QByteArray::fromStdString(sj("資料.txt")) << QStringList{"資料.txt"} << true;
}

void TstTenpuWindow::showTenpu() {
    QFETCH(QByteArray, tenpu);
    QFETCH(QStringList, captions);
    QFETCH(bool, all);
    Rig r;
    for (const char* n : {"a.txt", "b.txt", "資料.txt"})
        QVERIFY(r.put(r.attach(QString::fromUtf8(n))));
    QVERIFY(r.put(r.start + "/c.txt"));  // beside ATTACH, not in it
    const int row = r.addRecord(tenpu.toStdString());
    r.w.SetTenpuFile("/elsewhere/old.txt");  // replaced on screen by the listing
    QCOMPARE(r.w.ShowTenpu(row), all);
    QCOMPARE(r.captions(), captions);
}

// ShowTenpu changes what is on screen only. The paths collected for sending stay in the linked
// list, though their captions are gone.
void TstTenpuWindow::showTenpuKeepsTheSendList() {
    Rig r;
    QVERIFY(r.put(r.attach("a.txt")));
    r.w.SetTenpuFile("/elsewhere/x.txt");
    QVERIFY(r.w.ShowTenpu(r.addRecord("a.txt")));
    QCOMPARE(r.sendList(), QStringList{"/elsewhere/x.txt"});
}

void TstTenpuWindow::downloadAgain_data() {
    QTest::addColumn<bool>("comes");  // the download succeeds this time
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("status");
    QTest::newRow("it comes") << true << QStringList{"a.txt", "b.txt"} << "再取得しました";
    QTest::newRow("it fails again")
        << false << QStringList{"a.txt", "b.txt（未取得）"} << "再取得できませんでした: 接続エラー";
}

// "再取得" in the viewing mode: offered while an attachment is missing, it
// downloads that message's missing ones and lists them anew.
void TstTenpuWindow::downloadAgain() {
    QFETCH(bool, comes);
    QFETCH(QStringList, captions);
    QFETCH(QString, status);
    Rig r;
    QVERIFY(r.put(r.attach("a.txt")));
    QList<int> asked;
    // The error text handed to done is CP932, and an empty one means success. The file is written
    // before done is called, because the argument is evaluated first, so the new listing already
    // finds b.txt.
    r.w.setRedownloader([&](int row, const TFormTenpu::Redownloaded& done) {
        asked << row;
        if (!comes) return done(sj("接続エラー"));
        done(r.put(r.attach("b.txt")) ? "" : "put");
    });
    // b.txt failed to download, c.txt is just not there (another's file).
    r.w.setMissingTest([](int, const std::string& name) { return name == "b.txt"; });
    // The three names take three paths: a.txt is present, b.txt is listed with a mark because the
    // missing test claims it, and c.txt is absent and unclaimed, so it ends the listing and is not
    // counted in missingCount().
    const int row = r.addRecord("a.txt,b.txt,c.txt");
    auto* again = r.w.findChild<QPushButton*>("BtSaishutoku");
    // A child widget counts as visible only while its window is shown, so the checks of the button
    // need the window up first.
    r.w.showViewing();
    QVERIFY(!r.w.ShowTenpu(row));
    QCOMPARE(r.w.missingCount(), 1);
    QVERIFY(again->isVisible());
    QTest::mouseClick(again, Qt::LeftButton);
    QCOMPARE(asked, QList<int>{row});
    QCOMPARE(r.captions(), captions);
    QCOMPARE(r.w.statusText(), status);
    // c.txt is still absent after a successful download, yet the button goes: it depends on the
    // files the missing test claims, not on a complete listing.
    QCOMPARE(again->isVisible(), !comes);
    r.w.hide();
}

// Files downloaded before the index existed are found when it is clear
// which one is the message's.
void TstTenpuWindow::earlierDownloads_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("elsewhere");  // a file the index gives another message
    QTest::addColumn<QByteArray>("tenpu");
    QTest::addColumn<QString>("opens");  // empty: not listed
    // A stamped copy is the stem, an underscore, fourteen digits and the extension, so photo.jpg
    // matches photo_20250101120000.jpg, while other_20250101120000.jpg has another stem.
    QTest::newRow("the one stamped copy")
        << QStringList{"photo_20250101120000.jpg", "other_20250101120000.jpg"} << ""
        << QByteArray("photo.jpg") << "photo_20250101120000.jpg";
    QTest::newRow("the one numbered copy")
        << QStringList{"photo_3.jpg"} << "" << QByteArray("photo.jpg") << "photo_3.jpg";
    QTest::newRow("several copies: none is taken")
        << QStringList{"photo_20250101120000.jpg", "photo_1.jpg"} << "" << QByteArray("photo.jpg")
        << "";
    QTest::newRow("a copy another message owns is not taken")
        << QStringList{"photo_20250101120000.jpg"} << "photo_20250101120000.jpg"
        << QByteArray("photo.jpg") << "";
    // Each of these misses by one point: a letter among the digits, five digits where one or
    // fourteen pass in the rows above, and a different extension.
    QTest::newRow("names only like stamped ones")
        << QStringList{"photo_2025x.jpg", "photo_12345.jpg", "photo_1.jpeg"} << ""
        << QByteArray("photo.jpg") << "";
    // photo_2025.jpg itself looks like a name with a number added, and a stamped copy of it is
    // there as well. The exact name wins, so the two files do not count as several copies.
    QTest::newRow("the name itself before a copy")
        << QStringList{"photo_2025.jpg", "photo_2025_20250101120000.jpg"} << ""
        << QByteArray("photo_2025.jpg") << "photo_2025.jpg";
    // The stem ends at the first dot and the extension starts at the last, so a.tar.gz is looked
    // for as "a", the stamp and ".gz"; the middle part is dropped.
    QTest::newRow("a name with several dots") << QStringList{"a_20250101120000.gz"} << ""
                                              << QByteArray("a.tar.gz") << "a_20250101120000.gz";
}

void TstTenpuWindow::earlierDownloads() {
    QFETCH(QStringList, files);
    QFETCH(QString, elsewhere);
    QFETCH(QByteArray, tenpu);
    QFETCH(QString, opens);
    Rig r;
    for (const QString& f : files) QVERIFY(r.put(r.attach(f)));
    // The file is given to message 999 of the same user u7, while the record added below has the
    // number 10. Only the number tells the owners apart.
    if (!elsewhere.isEmpty())
        QVERIFY(AttachIndex((r.start + "/ATTACH").toStdString())
                    .record("u7", "999", tenpu.toStdString(), elsewhere.toStdString()));
    QCOMPARE(r.w.ShowTenpu(r.addRecord(tenpu.toStdString())), !opens.isEmpty());
    // Nothing is listed in these rows, so there is no item 0 to select.
    if (opens.isEmpty()) return;
    // The caption keeps the name from the record, while the file opened below is the stamped or
    // numbered one. The names in the rows are ASCII, so Latin-1 reads them correctly.
    QCOMPARE(r.captions(), QStringList{QString::fromLatin1(tenpu)});
    r.select({0});
    r.w.LViewTenpuDblClick();
    QCOMPARE(r.opened, QList<QUrl>{QUrl::fromLocalFile(r.attach(opens))});
}

// The test creates none of these files: adding works on the path alone and does not look at the
// disk.
void TstTenpuWindow::addingFiles() {
    Rig r;
    r.w.SetTenpuFile("/data/plan.txt");
    r.w.SetTenpuFile("/data/plan.txt");  // no check for a repeat
    r.openAnswer = "/data/資料.pdf";
    r.w.findChild<QPushButton*>("BtRead")->click();
    r.openAnswer.clear();
    r.w.ReadTenpu();  // cancelled
    QCOMPARE(r.captions(), (QStringList{"plan.txt", "plan.txt", "資料.pdf"}));
    QCOMPARE(r.sendList(), (QStringList{"/data/plan.txt", "/data/plan.txt", "/data/資料.pdf"}));
}

void TstTenpuWindow::droppingSeveralFilesAddsTheFirst() {
    Rig r;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/d/one.txt"), QUrl::fromLocalFile("/d/two.txt"),
                  QUrl::fromLocalFile("/d/three.txt")});
    // The events are sent straight to the window, with no real drag. In a real one Qt delivers the
    // drop only if the enter event was accepted, hence the check between the two. Both events
    // merely point to mime, which must outlive them.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&r.w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&r.w, &drop);
    QCOMPARE(r.captions(), QStringList{"one.txt"});
    QCOMPARE(r.sendList(), QStringList{"/d/one.txt"});
    // A drop reports the whole path, unlike a selection, which shows the bare name.
    QCOMPARE(r.w.statusText(), QStringLiteral("/d/one.txt"));
}

void TstTenpuWindow::removing() {
    Rig r;
    for (const char* p : {"/d/f1.txt", "/d/f2.txt", "/d/f3.txt", "/d/f4.txt"}) r.w.SetTenpuFile(p);

    // What is on screen is what is sent: 消去 removes from both.
    r.select({1});
    r.action("E1")->trigger();
    QCOMPARE(r.captions(), (QStringList{"f1.txt", "f3.txt", "f4.txt"}));
    QCOMPARE(r.sendList(), (QStringList{"/d/f1.txt", "/d/f3.txt", "/d/f4.txt"}));

    // Row 1 is f3.txt by now, since f2.txt has gone and the rows below it moved up.
    r.select({1});
    QVERIFY(r.w.TenpuSakujo());
    QCOMPARE(r.captions(), (QStringList{"f1.txt", "f4.txt"}));
    QCOMPARE(r.sendList(), (QStringList{"/d/f1.txt", "/d/f4.txt"}));
    // Selecting the row had put its name in the status bar; removing the file clears it.
    QCOMPARE(r.w.statusText(), QString());

    r.select({0});
    r.action("D1")->trigger();  // ファイル削除: the same, no file on disk is removed
    QCOMPARE(r.sendList(), QStringList{"/d/f4.txt"});

    // With nothing selected the removal reports false and leaves the list as it is.
    r.select({});
    QVERIFY(!r.w.TenpuSakujo());
    QCOMPARE(r.sendList(), QStringList{"/d/f4.txt"});
}

// A received message's list is no send list: removing or clearing there
// leaves the files for sending alone, and the composing mode lists exactly
// those files, whatever was viewed before.
void TstTenpuWindow::viewingLeavesTheSendList_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("削除") << "D1";
    QTest::newRow("消去") << "E1";
    QTest::newRow("全消去") << "Button1";
}

void TstTenpuWindow::viewingLeavesTheSendList() {
    QFETCH(QString, action);
    Rig r;
    QVERIFY(r.put(r.attach("recv.txt")));
    r.w.SetTenpuFile("/d/f1.txt");
    QVERIFY(r.w.ShowTenpu(r.addRecord("recv.txt")));
    QCOMPARE(r.captions(), QStringList{"recv.txt"});
    r.w.showViewing();
    r.select({0});
    // Button1 is a push button, the other two are actions, so they have to be looked up and
    // started differently.
    if (action == "Button1")
        r.w.findChild<QPushButton*>("Button1")->click();
    else
        r.action(action.toLatin1().constData())->trigger();
    QCOMPARE(r.captions(), QStringList{});
    QCOMPARE(r.sendList(), QStringList{"/d/f1.txt"});

    QStringList composing;
    // The expected status is empty, so a start value that is not empty shows whether the callback
    // ran at all.
    QString status = "unset";
    // Queued before showComposing, the callback runs from the event loop once the window is up. It
    // has to read the captions there, because it also closes the window.
    QTimer::singleShot(0, &r.w, [&] {
        composing = r.captions();
        status = r.w.statusText();
        r.w.close();
    });
    r.w.showComposing();
    QTRY_VERIFY(!r.w.isVisible());
    QCOMPARE(composing, QStringList{"f1.txt"});
    QCOMPARE(status, QString());
    // Opened for viewing again, it lists the message shown, not the files.
    r.w.showViewing();
    // The caption was removed from the screen above, but the file and the record were not touched,
    // so the listing is built again from them.
    QCOMPARE(r.captions(), QStringList{"recv.txt"});
}

void TstTenpuWindow::clearingAll() {
    Rig r;
    r.w.SetTenpuFile("/d/f1.txt");
    // Here the window shows the files for sending, so the same button that spares them while
    // viewing empties the screen and the list together.
    r.w.findChild<QPushButton*>("Button1")->click();
    QCOMPARE(r.captions(), QStringList{});
    QCOMPARE(r.sendList(), QStringList{});
}

void TstTenpuWindow::opening_data() {
    // received tells how the name came into the window, by ShowTenpu or by SetTenpuFile; present
    // tells whether ATTACH holds the file at the moment of opening.
    QTest::addColumn<bool>("received");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a received attachment in ATTACH") << true << true << true;
    QTest::newRow("a received attachment gone from ATTACH") << true << false << false;
    QTest::newRow("a file for sending is looked up in ATTACH only") << false << false << false;
    QTest::newRow("a file for sending whose name lies in ATTACH") << false << true << true;
}

void TstTenpuWindow::opening() {
    QFETCH(bool, received);
    QFETCH(bool, present);
    QFETCH(bool, opens);
    Rig r;
    // This file exists in every row, so a "Not Found" for a file to be sent comes from the place
    // searched, not from a lack of the file.
    const QString outside = r.start + "/a.txt";
    QVERIFY(r.put(outside));
    if (received) {
        QVERIFY(r.put(r.attach("a.txt")));
        QVERIFY(r.w.ShowTenpu(r.addRecord("a.txt")));
        // Removed only after the listing, since a file absent earlier would not have been listed
        // and could not be selected.
        if (!present) QFile::remove(r.attach("a.txt"));
    } else {
        if (present) QVERIFY(r.put(r.attach("a.txt")));
        r.w.SetTenpuFile(outside.toStdString());
    }
    r.w.LViewTenpuDblClick();  // nothing selected: nothing happens
    QCOMPARE(r.opened, QList<QUrl>{});
    r.select({0});
    r.action("J1")->trigger();
    const QList<QUrl> expected =
        opens ? QList<QUrl>{QUrl::fromLocalFile(r.attach("a.txt"))} : QList<QUrl>{};
    QCOMPARE(r.opened, expected);
    QCOMPARE(r.w.statusText(), opens ? r.attach("a.txt") : "Not Found: " + r.attach("a.txt"));
}

// No program for the file, or the desktop failed to start one: the user is
// told in the status bar instead of seeing nothing happen.
void TstTenpuWindow::openingTheDesktopRefusesIsReported() {
    Rig r;
    // This replaces the opener of the Rig but still records the address, which tells a refused
    // opening from one never tried.
    r.w.setFileOpener([&r](const QUrl& u) {
        r.opened << u;
        return false;
    });
    QVERIFY(r.put(r.attach("a.txt")));
    QVERIFY(r.w.ShowTenpu(r.addRecord("a.txt")));
    r.select({0});
    r.action("J1")->trigger();
    QCOMPARE(r.opened, QList<QUrl>{QUrl::fromLocalFile(r.attach("a.txt"))});
    QCOMPARE(r.w.statusText(), QStringLiteral("開けませんでした: ") + r.attach("a.txt"));
}

void TstTenpuWindow::selectionShowsTheName() {
    Rig r;
    r.w.SetTenpuFile("/d/f1.txt");
    r.w.SetTenpuFile("/d/f2.txt");
    r.select({1});
    QCOMPARE(r.w.statusText(), QStringLiteral("f2.txt"));
    // Clearing the selection does not clear the bar: the last name stays.
    r.select({});
    QCOMPARE(r.w.statusText(), QStringLiteral("f2.txt"));
}

void TstTenpuWindow::saveAs_data() {
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("answer");  // "dest": the destination in the folder
    QTest::addColumn<bool>("sourcePresent");
    // Only the start of the expected text; the test appends the destination, whose folder is not
    // known until it runs. An empty value means an empty bar.
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("destContent");
    QTest::newRow("replaces an existing destination")
        << true << "dest" << true << "保存完了:" << QByteArray("attachment");
    QTest::newRow("cancelled") << true << "" << true << "" << QByteArray("old");
    QTest::newRow("source gone from ATTACH")
        << true << "dest" << false << "保存失敗:" << QByteArray("old");
    QTest::newRow("nothing selected: no dialog")
        << false << "dest" << true << "" << QByteArray("old");
}

void TstTenpuWindow::saveAs() {
    QFETCH(bool, select);
    QFETCH(QString, answer);
    QFETCH(bool, sourcePresent);
    QFETCH(QString, status);
    QFETCH(QByteArray, destContent);
    Rig r;
    QVERIFY(r.put(r.attach("a.txt"), "attachment"));
    QVERIFY(r.w.ShowTenpu(r.addRecord("a.txt")));
    if (!sourcePresent) QFile::remove(r.attach("a.txt"));
    const QString dest = r.start + "/saved.txt";
    QVERIFY(r.put(dest, "old"));
    r.saveAnswer = answer.isEmpty() ? QString() : dest;
    if (select) r.select({0});
    // Set after select(), which writes a name into the bar itself. In the rows that expect an
    // empty bar this shows that the action cleared it, not that nothing had been there.
    r.w.findChild<SimpleStatusBar*>()->setText("before");
    r.action("MenuHozon")->trigger();
    // The copy runs as a job on another thread, so neither the status nor the destination is final
    // before this returns.
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.saveAsked, select ? QStringList{"a.txt"} : QStringList{});
    QCOMPARE(r.w.statusText(), status.isEmpty() ? QString() : status + dest);
    QFile f(dest);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), destContent);
}

namespace {

// Bytes that differ from block to block, so a block copied twice or out of
// order shows.
QByteArray Pattern(int size) {
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (char& c : b) {
        // The product wraps at 32 bits, as unsigned arithmetic does, and the top byte is used
        // because the low eight bits repeat every 256 steps, which would make the blocks alike.
        // From 12345 the first step gives 3554416254, so the first byte is 0xD3.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return b;
}

QStringList Entries(const QString& folder) {
    // Hidden entries are included so that a temporary file left by a save shows up in the
    // comparison.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Waits on the calling thread until `flag` is set, for at most ten seconds.
bool WaitFor(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The flag is read once more, so one set just as the time runs out still counts.
    return flag;
}

}  // namespace

void TstTenpuWindow::saveAsOfALargeFileLeavesTheWindowWorking() {
    Rig r;
    const QByteArray content = Pattern(8 * 1024 * 1024);
    QVERIFY(r.put(r.attach("big.bin"), content));
    QVERIFY(r.w.ShowTenpu(r.addRecord("big.bin")));
    // A folder of its own, so that the listing at the end holds the destination and whatever the
    // save may have left beside it, and nothing else.
    QDir(r.start).mkdir("out");
    const QString dest = r.start + "/out/big.bin";
    QVERIFY(r.put(dest, "old"));
    r.saveAnswer = dest;
    r.select({0});

    // The copy is held after its first block until a timer of this thread
    // has fired: a copy on this thread would never see it.
    std::atomic<bool> timerFired{false};
    QString statusWhileCopying;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        // The timer needs a running event loop, which it gets after the action has started the
        // save, so the first tick sees the status of the copy under way. Later ticks must not
        // overwrite it with the final one.
        if (!timerFired) statusWhileCopying = r.w.statusText();
        timerFired = true;
    });
    timer.start(5);
    // The hook writes these on the copying thread. They need no lock because the test reads them
    // only after JobsEnded has returned.
    bool hookRan = false;
    bool held = false;
    bool offThisThread = false;
    QByteArray destWhileCopying;
    const auto gui = std::this_thread::get_id();
    r.w.setCopyHook([&](qint64 copied) {
        // Only the first block is held. Further calls pass at once, so the rest of the copy runs
        // at full speed.
        if (hookRan || copied <= 0) return;
        hookRan = true;
        offThisThread = std::this_thread::get_id() != gui;
        held = WaitFor(timerFired);
        QFile f(dest);
        if (f.open(QIODevice::ReadOnly)) destWhileCopying = f.readAll();
    });
    r.action("MenuHozon")->trigger();
    QVERIFY(vmtest::JobsEnded());

    QVERIFY2(held, "the timer never fired while the copy ran");
    QVERIFY(offThisThread);
    QCOMPARE(statusWhileCopying, QStringLiteral("保存中:") + dest);
    // The destination keeps its old content until the copy is whole. A copy written in place would
    // show a cut or empty file here.
    QCOMPARE(destWhileCopying, QByteArray("old"));
    QCOMPARE(r.w.statusText(), QStringLiteral("保存完了:") + dest);
    QFile f(dest);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == content);  // QCOMPARE would print 8 MB
    QCOMPARE(Entries(r.start + "/out"), QStringList{"big.bin"});
}

void TstTenpuWindow::saveAsThatFails_data() {
    // The test compares these strings literally to choose its set-up, so a changed value must be
    // changed there too.
    QTest::addColumn<QString>("how");
    QTest::newRow("the folder is a file") << "folder is a file";
    QTest::newRow("the folder may not be written") << "read-only folder";
    QTest::newRow("writing stops midway, as on a full disk") << "file size limit";
}

void TstTenpuWindow::saveAsThatFails() {
    QFETCH(QString, how);
    if (how == "read-only folder" && ::geteuid() == 0)
        QSKIP("file permissions do not bind the superuser");
    Rig r;
    QVERIFY(r.put(r.attach("big.bin"), Pattern(3 * 1024 * 1024)));
    QVERIFY(r.w.ShowTenpu(r.addRecord("big.bin")));
    QDir(r.start).mkdir("out");
    const QString folder = r.start + "/out";
    QString dest = folder + "/big.bin";
    if (how == "folder is a file") {
        // A plain file stands where the path needs a folder, so nothing can be created below it.
        QVERIFY(r.put(folder + "/plain"));
        dest = folder + "/plain/big.bin";
    } else {
        QVERIFY(r.put(dest, "old"));
    }
    // Taken after the set-up and compared at the end, so a partly written file left behind by the
    // failed save is noticed.
    const QStringList before = Entries(folder);
    r.saveAnswer = dest;
    r.select({0});
    vmtest::RecordingLogSink log;

    rlimit oldLimit{};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    // The default handler is also what gets set afterwards in the rows that never touch the
    // signal.
    auto oldSignal = SIG_DFL;
    // The folder can still be listed and entered, but no file can be created or renamed in it.
    if (how == "read-only folder")
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    if (how == "file size limit") {
        // A write past the limit fails as on a full disk (EFBIG, no signal).
        oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = oldLimit;
        // The source has 3145728 bytes and the limit is 1048576, so writing starts well and fails
        // partway. Only the soft limit is lowered; the hard one stays, which lets an ordinary user
        // raise it again afterwards. It binds the whole process, not just the copy.
        small.rlim_cur = 1024 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    r.action("MenuHozon")->trigger();
    QVERIFY(vmtest::JobsEnded());
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    // Limit, signal and permissions are put back before the results are checked, because a failing
    // check returns from the function at once. The later tests would then run under the limit, and
    // the temporary folder could not be emptied.
    std::signal(SIGXFSZ, oldSignal);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(r.w.statusText(), QStringLiteral("保存失敗:") + dest);
    QVERIFY(log.contains("Cannot Write : " + dest.toStdString()));
    QCOMPARE(Entries(folder), before);
    // In the excluded row the destination never existed, so there is no old content to compare.
    if (how != "folder is a file") {
        QFile f(dest);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
    }
}

void TstTenpuWindow::modes() {
    Rig r;
    auto* hozon = r.action("MenuHozon");
    auto* read = r.w.findChild<QPushButton*>("BtRead");
    r.w.showViewing();
    QVERIFY(r.w.isVisible());
    QVERIFY(!r.w.isModal());
    QVERIFY(hozon->isEnabled());
    QVERIFY(!read->isEnabled());

    // Each start value is the opposite of what is expected, so the checks fail if the callback
    // never runs.
    bool modalWhileShown = false, hozonWhileShown = true, readWhileShown = false;
    QTimer::singleShot(0, &r.w, [&] {
        modalWhileShown = r.w.isModal() && r.w.isVisible();
        hozonWhileShown = hozon->isEnabled();
        readWhileShown = read->isEnabled();
        r.w.close();
    });
    r.w.showComposing();
    QTRY_VERIFY(!r.w.isVisible());
    QVERIFY(modalWhileShown);
    QVERIFY(!hozonWhileShown);
    QVERIFY(readWhileShown);
    QVERIFY(!r.w.isVisible());
}

void TstTenpuWindow::closeStoresThePlace() {
    Rig r;
    r.w.showViewing();
    r.w.close();
    // The settings are opened afresh from the path given to the window, so the values checked are
    // those the closing wrote to the file.
    auto s = SettingsFile(r.dir.filePath("Velmora.conf"))();
    for (const char* name : {"fmTenpu.Left", "fmTenpu.Top", "fmTenpu.Width", "fmTenpu.Height"})
        QVERIFY2(s->contains(QStringLiteral("Window/") + name), name);
    // The test never resizes the window, so this is the width it opens with.
    QCOMPARE(s->value("Window/fmTenpu.Width").toInt(), 402);
}

// The macro supplies main() with a QApplication, which widgets need. The moc file has to follow
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstTenpuWindow)
#include "tst_tenpu_window.moc"
