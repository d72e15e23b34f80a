// Dragging messages from the list onto a folder of the tree: the drag's own
// data (the list model's mimeData for the selected rows) dropped on a node
// through the tree's viewport, as the window system delivers a drop.
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QtTest>
#include <memory>

#include "ReadingFixture.h"
#include "core/Cp932.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"

using namespace vm;
using vmtest::B;
using vmtest::Rec;
using vmtest::sj;

namespace {

QString Shown(std::string_view cp932) {
    return QString::fromStdString(Cp932ToUtf8(std::string(cp932)));
}

// The window up (its first show loads the empty store), three read messages
// in 既読 from hanako, jiro and saburo, the list showing 既読.
struct DragWindow : vmtest::ReadingWindow {
    [[nodiscard]] bool threeRead() {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) return false;
        for (const char* from : {"hanako", "jiro", "saburo"})
            if (!add(Rec(from, kRead, "2026/03/01 10:00:00", "2026/03/01 11:00:00"))) return false;
        node(kRead);
        return true;
    }
    QTreeWidget* tree() { return f.child<QTreeWidget>("TreeV"); }
    QPoint nodeAt(int n) {
        QTreeWidgetItem* root = tree()->topLevelItem(0);
        return tree()->visualItemRect(n == kRoot ? root : root->child(n - kInbox)).center();
    }
    // What a drag of the selected rows carries.
    std::unique_ptr<QMimeData> dragged() {
        return std::unique_ptr<QMimeData>(
            model().mimeData(list()->selectionModel()->selectedIndexes()));
    }
    // Moves over the node, then drops there; whether each was accepted.
    std::pair<bool, bool> drop(const QMimeData* data, int n) {
        const QPoint at = nodeAt(n);
        QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(tree()->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(tree()->viewport(), &move);
        QDropEvent drop(QPointF(at), Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(tree()->viewport(), &drop);
        return {move.isAccepted(), drop.isAccepted()};
    }
    QString folderOf(int row) { return Shown(record(row)[slot::Folder]); }
};

}  // namespace

class TstDragFolder : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void dropOnAFolder_data();
    void dropOnAFolder();
    void onlyMessagesOfTheListAreTaken();
};

void TstDragFolder::dropOnAFolder_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("folders");  // of records 0, 1, 2 after the drop
    QTest::addColumn<QString>("kakunin");  // of record 0 after it
    const QString read = "2026/03/01 11:00:00";
    QTest::newRow("受信箱 moves them and makes them unread again")
        << int(kInbox) << true << "受信箱 受信箱 既読"
        << "(未読)";
    QTest::newRow("重要 moves them as they are")
        << int(kImportant) << true << "重要 重要 既読" << read;
    QTest::newRow("送信箱 moves them") << int(kSent) << true << "送信箱 送信箱 既読" << read;
    QTest::newRow("削除済み deletes them")
        << int(kDeleted) << true << "削除済み 削除済み 既読" << read;
    QTest::newRow("草稿 is refused") << int(kDraft) << false << "既読 既読 既読" << read;
    QTest::newRow("送信待ち is refused (it would send them)")
        << int(kOutbox) << false << "既読 既読 既読" << read;
    QTest::newRow("the root is refused") << int(kRoot) << false << "既読 既読 既読" << read;
    QTest::newRow("the folder shown is refused") << int(kRead) << false << "既読 既読 既読" << read;
}

// Rows 0 and 1 of three are selected and dragged.
void TstDragFolder::dropOnAFolder() {
    QFETCH(int, target);
    QFETCH(bool, taken);
    QFETCH(QString, folders);
    QFETCH(QString, kakunin);
    DragWindow t;
    QVERIFY(t.threeRead());
    t.select({0, 1});
    const auto data = t.dragged();
    const auto [moveAccepted, dropAccepted] = t.drop(data.get(), target);
    QCOMPARE(moveAccepted, taken);
    QCOMPARE(dropAccepted, taken);
    QCOMPARE(t.folderOf(0) + " " + t.folderOf(1) + " " + t.folderOf(2), folders);
    QCOMPARE(Shown(t.record(0)[slot::Kakuninbi]), kakunin);
    // The moved rows left the list of 既読; the counts say where they went.
    QCOMPARE(t.model().rowCount(), taken ? 1 : 3);
    if (taken) QCOMPARE(t.count(FolderId(target)), QString("2 件"));
}

// Files dragged from the desktop are no messages; a message that left the
// list between the drag and the drop (a fetch redrew it) is not moved.
void TstDragFolder::onlyMessagesOfTheListAreTaken() {
    DragWindow t;
    QVERIFY(t.threeRead());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(t.f.path("a.txt"))});
    QCOMPARE(t.drop(&files, kImportant), std::make_pair(false, false));
    t.select({0, 2});
    const auto data = t.dragged();
    QVERIFY(t.w.store().ChangeSlot(2, slot::Folder, texts().folderNames[kSent]));
    t.node(kRead);
    QCOMPARE(t.drop(data.get(), kImportant), std::make_pair(true, true));
    QCOMPARE(t.folderOf(0) + " " + t.folderOf(1) + " " + t.folderOf(2),
             QString("重要 既読 送信箱"));
}

QTEST_MAIN(TstDragFolder)
#include "tst_drag_folder.moc"
