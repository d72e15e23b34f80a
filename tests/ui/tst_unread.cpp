// Unread received messages at a glance: bold list rows, bold tree nodes with
// the count in their tooltip, both following what the user does; and the
// program's own pictures of the tree and the tool bar.
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "ReadingFixture.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/ModalSteps.h"
#include "ui/Images.h"

using namespace vm;
using vmtest::ReadingWindow;
using vmtest::Rec;
using vmtest::sj;

namespace {

bool Bold(const QVariant& font) {
    return font.isValid() && qvariant_cast<QFont>(font).bold();
}

// The font a tree node is drawn in: its own over the tree's, as the view's
// delegate merges them.
QFont DrawnFont(QTreeWidget* tree, QTreeWidgetItem* item) {
    struct Delegate : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    } delegate;
    QStyleOptionViewItem option;
    option.font = tree->font();
    delegate.initStyleOption(&option, tree->indexFromItem(item));
    return option.font;
}

}  // namespace

class TstUnread : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }

    void unreadRowsAreBold_data();
    void unreadRowsAreBold();
    void readingUnboldsTheRowAndTheNode();
    void treeNodesFollowTheCounts();
    void nodeFontsAreTheTreesBoldOnlyWithUnread_data();
    void nodeFontsAreTheTreesBoldOnlyWithUnread();
    void emptiedDeletedFolderIsNotBold();
    void treePicturesHaveASelectedForm();
    void toolPicturesAreTheirOwn();
};

void TstUnread::unreadRowsAreBold_data() {
    QTest::addColumn<int>("folder");
    QTest::addColumn<QByteArray>("kakuninbi");
    QTest::addColumn<bool>("received");  // delivered by the service, not written here
    QTest::addColumn<bool>("bold");
    const QByteArray midoku = QByteArray::fromStdString(texts().midoku);
    QTest::newRow("inbox, unread") << int(kInbox) << midoku << true << true;
    QTest::newRow("inbox, never stamped") << int(kInbox) << QByteArray() << true << true;
    QTest::newRow("important, moved before reading") << int(kImportant) << midoku << true << true;
    QTest::newRow("read, stamped")
        << int(kRead) << QByteArray("2024/01/02 10:00:00") << true << false;
    QTest::newRow("sent, not confirmed yet") << int(kSent) << midoku << false << false;
    QTest::newRow("draft") << int(kDraft) << midoku << false << false;
    QTest::newRow("deleted, received unread") << int(kDeleted) << midoku << true << true;
    QTest::newRow("deleted, a sent draft") << int(kDeleted) << midoku << false << false;
    QTest::newRow("deleted, a draft never sent") << int(kDeleted) << QByteArray() << false << false;
}

void TstUnread::unreadRowsAreBold() {
    QFETCH(int, folder);
    QFETCH(QByteArray, kakuninbi);
    QFETCH(bool, received);
    QFETCH(bool, bold);
    ReadingWindow r;
    TArMastData rec = Rec("a", FolderId(folder), "2024/01/01 09:00:00", kakuninbi.toStdString());
    rec.set(slot::FromHost, received ? "host.example" : "");
    QVERIFY(r.add(rec));
    r.node(FolderId(folder));
    QCOMPARE(r.model().rowCount(), 1);
    for (int c = 0; c < MessageListModel::kColumns; ++c)
        QCOMPARE(Bold(r.model().index(0, c).data(Qt::FontRole)), bold);
}

void TstUnread::readingUnboldsTheRowAndTheNode() {
    ReadingWindow r;
    QVERIFY(r.add(Rec("a", kInbox, "2024/01/01 09:00:00")));
    QVERIFY(r.add(Rec("b", kInbox, "2024/01/01 09:05:00")));
    r.w.store().CountKensuu();
    r.node(kInbox);
    QTreeWidgetItem* inbox = r.f.child<QTreeWidget>("TreeV")->topLevelItem(0)->child(0);
    QVERIFY(inbox->font(0).bold());
    QCOMPARE(inbox->toolTip(0), QStringLiteral("未読 : 2 件"));

    r.show(0);  // stamped: read now, the row stays until the next redraw
    QVERIFY(!Bold(r.model().index(0, 0).data(Qt::FontRole)));
    QVERIFY(Bold(r.model().index(1, 0).data(Qt::FontRole)));
    QCOMPARE(inbox->toolTip(0), QStringLiteral("未読 : 1 件"));
    r.show(1);
    QVERIFY(!inbox->font(0).bold());
    QCOMPARE(inbox->toolTip(0), QString());
}

void TstUnread::treeNodesFollowTheCounts() {
    ReadingWindow r;
    // One unread message in each of these folders, and one read in 既読.
    for (FolderId folder : {kInbox, kImportant, kDeleted, kSent})
        QVERIFY(r.add(Rec("x", folder, "2024/01/01 09:00:00")));
    QVERIFY(r.add(Rec("e", kRead, "2024/01/01 09:04:00", "2024/01/01 10:00:00")));
    r.w.store().CountKensuu();
    QTreeWidgetItem* root = r.f.child<QTreeWidget>("TreeV")->topLevelItem(0);
    const QString captions[kFolderCount] = {"メッセージ", "受信箱(未読)", "既読",     "送信箱",
                                            "草稿",       "重要",         "削除済み", "送信待ち"};
    // The root counts what it lists: every folder but 削除済み.
    const int unread[kFolderCount] = {2, 1, 0, 0, 0, 1, 1, 0};
    for (int n = kRoot; n < kFolderCount; ++n) {
        QTreeWidgetItem* item = n == kRoot ? root : root->child(n - kInbox);
        QCOMPARE(item->text(0), captions[n]);
        QCOMPARE(item->font(0).bold(), unread[n] > 0);
        QCOMPARE(item->toolTip(0),
                 unread[n] ? QStringLiteral("未読 : %1 件").arg(unread[n]) : QString());
    }
    // Moving the unread message shown under 重要 (where showing stamps
    // nothing) to 既読 by hand takes the bold with it.
    r.node(kImportant);
    r.show(0);
    r.w.PMenuJushinClick(kRead, sj("既読"));
    QVERIFY(!root->child(kImportant - kInbox)->font(0).bold());
    QVERIFY(root->child(kRead - kInbox)->font(0).bold());
}

// A row emptied for good in 削除済み holds no message, read or not.
void TstUnread::emptiedDeletedFolderIsNotBold() {
    ReadingWindow r;
    QVERIFY(r.add(Rec("x", kDeleted, "2024/01/01 09:00:00")));
    r.w.store().CountKensuu();
    QTreeWidgetItem* deleted =
        r.f.child<QTreeWidget>("TreeV")->topLevelItem(0)->child(kDeleted - kInbox);
    QVERIFY(deleted->font(0).bold());
    r.node(kDeleted);
    r.select({0});
    vmtest::ModalSteps steps;
    steps.when<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    r.w.BtSakujoClick();
    QCOMPARE(steps.ran, 1);
    QVERIFY(!deleted->font(0).bold());
    QCOMPARE(deleted->toolTip(0), QString());
}

void TstUnread::nodeFontsAreTheTreesBoldOnlyWithUnread_data() {
    QTest::addColumn<int>("first");   // unread in 受信箱 at the first count
    QTest::addColumn<int>("second");  // ... at the second
    QTest::addColumn<int>("selected");
    QTest::newRow("up, the inbox not selected") << 0 << 3 << int(kRead);
    QTest::newRow("up, the inbox selected") << 1 << 3 << int(kInbox);
    QTest::newRow("down to none, the inbox selected") << 3 << 0 << int(kInbox);
    QTest::newRow("down, an empty folder selected") << 3 << 1 << int(kRead);
    QTest::newRow("down to none, the root selected") << 2 << 0 << int(kRoot);
}

// Every node is drawn in the tree's family and size, bold exactly while it
// holds unread messages, whichever node is selected, as the counts go up and
// down.
void TstUnread::nodeFontsAreTheTreesBoldOnlyWithUnread() {
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, selected);
    ReadingWindow r;
    // The first count, then more arrive or some are read.
    for (int i = 0; i < first; ++i) QVERIFY(r.add(Rec("x", kInbox, "2024/01/01 09:00:00")));
    r.w.store().CountKensuu();
    r.node(kInbox);
    for (int i = first; i < second; ++i) QVERIFY(r.add(Rec("y", kInbox, "2024/01/01 09:05:00")));
    r.w.store().CountKensuu();
    for (int i = 0; i < first - second; ++i) r.show(i);
    r.node(FolderId(selected));
    auto* tree = r.f.child<QTreeWidget>("TreeV");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int n = kRoot; n < kFolderCount; ++n) {
        QTreeWidgetItem* item = n == kRoot ? root : root->child(n - kInbox);
        const bool unread = (n == kRoot || n == kInbox) && second > 0;
        QCOMPARE(item->isSelected(), n == selected);
        QCOMPARE(item->toolTip(0).isEmpty(), !unread);
        for (const QFont& font : {item->font(0), DrawnFont(tree, item)}) {
            QCOMPARE(font.family(), tree->font().family());
            QCOMPARE(font.pointSize(), tree->font().pointSize());
            QVERIFY2(font.bold() == unread, qPrintable(item->text(0)));
        }
    }
}

void TstUnread::treePicturesHaveASelectedForm() {
    for (int n = kRoot; n < kFolderCount; ++n) {
        const QIcon icon = TreeNodeIcon(n);
        for (int scale : {1, 2}) {
            const QImage normal = icon.pixmap(QSize(16, 16), scale, QIcon::Normal).toImage();
            const QImage selected = icon.pixmap(QSize(16, 16), scale, QIcon::Selected).toImage();
            // Drawn at that scale, not scaled from the other.
            QCOMPARE(normal.size(), QSize(16 * scale, 16 * scale));
            QCOMPARE(selected.size(), QSize(16 * scale, 16 * scale));
            QVERIFY2(normal != selected, qPrintable(QStringLiteral("node %1").arg(n)));
        }
        for (int other = kRoot; other < n; ++other)
            QVERIFY(TreeNodeIcon(other).pixmap(16).toImage() != icon.pixmap(16).toImage());
    }
}

void TstUnread::toolPicturesAreTheirOwn() {
    ReadingWindow r;
    QList<QImage> seen;
    for (const char* name :
         {"BtNew", "BtHenshin", "BtAll", "BtTensou", "BtSakujo", "BtGet", "BtClaim"}) {
        const QIcon icon = r.f.child<QToolButton>(name)->icon();
        QCOMPARE(icon.pixmap(QSize(24, 24), 2.0).toImage().size(), QSize(48, 48));
        const QImage image = icon.pixmap(QSize(24, 24)).toImage();
        QVERIFY2(!seen.contains(image), name);
        seen << image;
    }
}

QTEST_MAIN(TstUnread)
#include "store/MasterTable.h"
#include "tst_unread.moc"
