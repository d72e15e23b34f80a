// The search field above the message list: which rows a text leaves, the
// order coming back when it is emptied, another folder, and the selection,
// the current row and a pending body edit when the shown row is hidden.
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

#include "ReadingFixture.h"
#include "support/Bytes.h"

using namespace vm;
using vmtest::B;
using vmtest::ReadingWindow;
using vmtest::Rec;
using vmtest::sj;

namespace {

// Four messages, two of them in 既読. The senders name the rows. False when
// one could not be added; the caller checks it.
[[nodiscard]] bool AddMessages(ReadingWindow& r) {
    TArMastData a = Rec("tanaka%s1", kInbox, "2024/01/01 00:00:03");
    a.set(slot::Title, sj("会議のお知らせ"));
    a.set(slot::Honbun, sj("明日の会議は１０時から\r\nよろしく"));
    TArMastData b = Rec("suzuki%s1", kRead, "2024/01/01 00:00:01");
    b.set(slot::Title, sj("ｶﾀﾛｸﾞ送付"));
    b.set(slot::Honbun, sj("ご確認ください"));
    TArMastData c = Rec(sj("ＴＡＮＡＫＡ%s2"), kInbox, "2024/01/01 00:00:04");
    c.set(slot::Title, sj("Re: 予定"));
    c.set(slot::Honbun, sj("かたろぐ届きました"));
    TArMastData d = Rec("sato%s1", kRead, "2024/01/01 00:00:02");
    d.set(slot::Title, sj("見積?"));
    d.set(slot::Honbun, sj("アンケートの件"));
    for (const TArMastData& rec : {a, b, c, d})
        if (!r.add(rec)) return false;
    return true;
}

// The senders of the list rows, in list order.
QStringList Senders(ReadingWindow& r) {
    QStringList s;
    for (int i = 0; i < r.model().rowCount(); ++i)
        s << QString::fromStdString(Cp932ToUtf8(r.model().cell(i, kColFrom)));
    return s;
}

}  // namespace

class TstMainSearch : public QObject {
    Q_OBJECT
  private slots:
    void rowsForAText_data();
    void rowsForAText();
    void emptyingRestoresTheSortedOrder();
    void anotherFolderKeepsTheText();
    void hiddenRowsAreNotDeleted();
    void currentRowFollowsItsMessage();
    void editOfAHiddenMessageIsStored();
};

void TstMainSearch::rowsForAText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("senders");
    const QStringList tanakas = {"tanaka%s1", "ＴＡＮＡＫＡ%s2"};
    QTest::newRow("nothing typed: every row in table order")
        << QString() << QStringList{"tanaka%s1", "suzuki%s1", "ＴＡＮＡＫＡ%s2", "sato%s1"};
    QTest::newRow("sender, either case and width") << "TANAKA" << tanakas;
    QTest::newRow("sender typed full-width") << "ｔａｎａｋａ" << tanakas;
    QTest::newRow("subject, kanji") << "予定" << QStringList{"ＴＡＮＡＫＡ%s2"};
    QTest::newRow("body, half-width digits for full-width ones")
        << "10時" << QStringList{"tanaka%s1"};
    QTest::newRow("katakana finds the half-width subject, not the hiragana body")
        << "カタログ" << QStringList{"suzuki%s1"};
    QTest::newRow("hiragana finds the hiragana body only")
        << "かたろぐ" << QStringList{"ＴＡＮＡＫＡ%s2"};
    QTest::newRow("body past its line break") << "よろしく" << QStringList{"tanaka%s1"};
    QTest::newRow("word in no message") << "請求書" << QStringList{};
    // 予 and ア end in the bytes of a backslash and an A.
    QTest::newRow("backslash is no trail byte") << "\\" << QStringList{};
    QTest::newRow("question mark typed") << "?" << QStringList{"sato%s1"};
    QTest::newRow("character the code page cannot hold")
        << QString::fromUtf8("\xF0\x9F\x98\x80") << QStringList{};
}

void TstMainSearch::rowsForAText() {
    QFETCH(QString, text);
    QFETCH(QStringList, senders);
    ReadingWindow r;
    QVERIFY(AddMessages(r));
    r.node(kRoot);
    r.f.child<QLineEdit>("EdSearch")->setText(text);
    QCOMPARE(Senders(r), senders);
}

// The order a header click gave comes back, for the rows hidden meanwhile too.
void TstMainSearch::emptyingRestoresTheSortedOrder() {
    ReadingWindow r;
    QVERIFY(AddMessages(r));
    r.node(kRoot);
    auto* search = r.f.child<QLineEdit>("EdSearch");
    r.w.LViewDataColumnClick(kColSent);  // first click: newest first
    search->setText(QStringLiteral("tanaka"));
    QCOMPARE(Senders(r), (QStringList{"ＴＡＮＡＫＡ%s2", "tanaka%s1"}));
    search->clear();
    QCOMPARE(Senders(r), (QStringList{"ＴＡＮＡＫＡ%s2", "tanaka%s1", "sato%s1", "suzuki%s1"}));

    search->setText(QStringLiteral("s1"));
    r.w.LViewDataColumnClick(kColSent);  // second click, while filtered: oldest first
    QCOMPARE(Senders(r), (QStringList{"suzuki%s1", "sato%s1", "tanaka%s1"}));
    search->clear();
    QCOMPARE(Senders(r), (QStringList{"suzuki%s1", "sato%s1", "tanaka%s1", "ＴＡＮＡＫＡ%s2"}));
}

// The field stays as typed, so the list shows what it says in every folder.
void TstMainSearch::anotherFolderKeepsTheText() {
    ReadingWindow r;
    QVERIFY(AddMessages(r));
    r.node(kInbox);
    auto* search = r.f.child<QLineEdit>("EdSearch");
    search->setText(QStringLiteral("s1"));
    QCOMPARE(Senders(r), QStringList{"tanaka%s1"});
    r.node(kRead);
    QCOMPARE(search->text(), QStringLiteral("s1"));
    QCOMPARE(Senders(r), (QStringList{"suzuki%s1", "sato%s1"}));
    search->clear();
    QCOMPARE(Senders(r), (QStringList{"suzuki%s1", "sato%s1"}));
}

// A selected row the text hides is no longer selected: 削除 takes only what
// the user sees.
void TstMainSearch::hiddenRowsAreNotDeleted() {
    ReadingWindow r;
    QVERIFY(AddMessages(r));
    r.node(kRoot);
    r.select({0, 1, 2});
    r.f.child<QLineEdit>("EdSearch")->setText(QStringLiteral("tanaka"));
    r.w.BtSakujoClick();
    QCOMPARE(B(r.record(0)[slot::Folder]), B(texts().folderNames[kDeleted]));
    QCOMPARE(B(r.record(1)[slot::Folder]), B(texts().folderNames[kRead]));
    QCOMPARE(B(r.record(2)[slot::Folder]), B(texts().folderNames[kDeleted]));
    QCOMPARE(Senders(r), QStringList{});
    r.f.child<QLineEdit>("EdSearch")->clear();
    QCOMPARE(Senders(r), (QStringList{"suzuki%s1", "sato%s1"}));
}

void TstMainSearch::currentRowFollowsItsMessage() {
    ReadingWindow r;
    QVERIFY(AddMessages(r));
    r.node(kRead);  // nothing is stamped here
    r.show(1);      // sato
    auto* search = r.f.child<QLineEdit>("EdSearch");
    search->setText(QStringLiteral("sato"));
    QCOMPARE(r.w.CurrentRow(), 0);
    QVERIFY(r.f.child<QToolButton>("BtHenshin")->isEnabled());

    // Hidden: no current row, so a folder change moves nothing.
    search->setText(QStringLiteral("suzuki"));
    QCOMPARE(r.w.CurrentRow(), -1);
    QVERIFY(!r.f.child<QToolButton>("BtHenshin")->isEnabled());
    r.w.PMenuJushinClick(kImportant, sj("重要"));
    QCOMPARE(B(r.record(1)[slot::Folder]), B(texts().folderNames[kRead]));
    QCOMPARE(B(r.record(3)[slot::Folder]), B(texts().folderNames[kRead]));
    // The viewer shows what the list does: nothing of a hidden message.
    QCOMPARE(r.label("LabelFromID"), QString());
    QCOMPARE(r.memo()->toPlainText(), QString());
}

void TstMainSearch::editOfAHiddenMessageIsStored() {
    ReadingWindow r;
    QVERIFY(AddMessages(r));
    r.node(kRead);
    r.show(1);  // sato
    r.w.MemoRichKeyDown();
    r.memo()->setPlainText(QStringLiteral("edited"));
    // Hidden while its body holds typing: the text stays in view, with its record.
    r.f.child<QLineEdit>("EdSearch")->setText(QStringLiteral("suzuki"));
    QCOMPARE(r.memo()->toPlainText(), QStringLiteral("edited"));
    r.w.U1Click();
    QCOMPARE(B(r.record(3)[slot::Honbun]), QByteArray("edited"));
    QCOMPARE(B(r.record(1)[slot::Honbun]), B(sj("ご確認ください")));
}

QTEST_MAIN(TstMainSearch)
#include "store/MasterTable.h"
#include "tst_main_search.moc"
