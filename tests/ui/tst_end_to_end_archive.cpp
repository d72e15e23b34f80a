// The archive at the limit, end to end: taro's client, as the program makes
// its windows, starts on a store generated near the table's limit, hanako
// (a second account) sends to him through velmora-service on loopback, and
// 最新取得 fetches everything through the windows' own wiring: none refused,
// none lost (also after a restart), the oldest now in the archive.
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <cstdio>

#include "MainWindowFixture.h"
#include "core/Record.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "service/ServiceFixture.h"
#include "store/ArchiveStore.h"
#include "store/MasterTable.h"
#include "support/EndOfTest.h"
#include "support/Jobs.h"
#include "ui/AppWindows.h"

using namespace vm;

namespace {

constexpr const char* kOldest = "2016/01/01 00:00:00";

void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->textEdited(text);
}

// taro's Master.dat: `count` old messages, read (archivable) or not, dated
// from kOldest on, ToNo "old<i>".
[[nodiscard]] bool WriteOldStore(const std::string& dir, int count, bool read) {
    MasterStore s(dir);
    TArMastData old;
    for (int sl = slot::First + 1; sl <= slot::Last; ++sl) old.set(sl, "o");
    old.set(slot::FromHost, "host.example");
    old.set(slot::Folder, texts().folderNames[read ? kRead : kInbox]);
    old.set(slot::Kakuninbi, read ? "2024/01/01 00:00:00" : texts().midoku);
    for (int i = 0; i < count; ++i) {
        char date[32];
        std::snprintf(date, sizeof date, "%04d/%02d/01 00:%02d:%02d", 2016 + i / 4000,
                      i / 300 % 12 + 1, i / 60 % 60, i % 60);
        old.set(slot::FromDate, date);
        old.set(slot::ToNo, "old" + std::to_string(i));
        if (!s.AddMaster(old)) return false;
    }
    std::string msg;
    return s.SaveMaster(msg);
}

struct Tally {
    int olds = 0, news = 0;
    bool oldestArchived = false;
};

// Where every message is: the table and each year of the archive.
Tally Count(TFormMain& main) {
    Tally t;
    const auto tally = [&](const MasterStore& s, bool archived) {
        for (int row = 0; row < s.MasterCount(); ++row) {
            if (s.isErased(row)) continue;
            t.olds += s.at(row)[slot::ToNo].starts_with("old");
            t.news += s.at(row)[slot::Title].starts_with("new ");
            if (archived && s.at(row)[slot::FromDate] == kOldest) t.oldestArchived = true;
        }
    };
    tally(main.store(), false);
    std::string msg;
    for (int year : main.archive()->Years()) tally(*main.archive()->Year(year, msg), true);
    return t;
}

// hanako sends taro `count` letters ("new 0", "new 1", ...) through the
// service; false (and a warning with the answer) when one is refused.
bool HanakoSends(vmtest::ServiceWorld& world, const service::Site& demo, int count) {
    for (int i = 0; i < count; ++i) {
        const vmtest::Reply r =
            vmtest::PostForm(world.port(), "WbMessage.exe?",
                             vmtest::SendFields(demo, "hanako", "hanako-pw", "taro%demo",
                                                "2026/03/01 10:00:00", "new " + std::to_string(i)));
        if (!r.ok()) {
            qWarning("%s", r.content.constData());
            return false;
        }
    }
    return true;
}

}  // namespace

class TstEndToEndArchive : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void fetchAtTheLimitArchivesTheOldest_data();
    void fetchAtTheLimitArchivesTheOldest();
    void copyAnsweredAgainWhileArchivedIsKnown();
};

void TstEndToEndArchive::fetchAtTheLimitArchivesTheOldest_data() {
    QTest::addColumn<int>("olds");
    QTest::addColumn<bool>("read");  // the old ones archivable
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("fetched");
    QTest::addColumn<QString>("said");  // what the status bar holds
    // Past the rows left: archived, then the table saved and loaded anew.
    QTest::newRow("60 rows below the limit, 150 sent: archived and loaded anew")
        << MasterStore::kMaxRecords - 60 << true << 150 << 150
        << QString("アーカイブへ移動 : 4858 件 (2016年 4000 件, 2017年 858 件) | 受信箱 : 150 件 ");
    QTest::newRow("at 29,990 records, 20 sent: archived in place")
        << 29990 << true << 20 << 20
        << QString("アーカイブへ移動 : 2011 件 (2016年 2011 件) | 受信箱 : 20 件 ");
    // Nothing can be archived: what does not fit waits on the service.
    QTest::newRow("60 rows below the limit, nothing archivable: the rest waits on the site")
        << MasterStore::kMaxRecords - 60 << false << 150 << 60
        << QString("| メッセージ件数が上限(32767件)に達したため追加できません。");
}

void TstEndToEndArchive::fetchAtTheLimitArchivesTheOldest() {
    QFETCH(int, olds);
    QFETCH(bool, read);
    QFETCH(int, sent);
    QFETCH(int, fetched);
    QFETCH(QString, said);
    vmtest::ServiceWorld world;
    const service::Site demo = world.addSite("demo", 0, {}, true);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    QVERIFY(HanakoSends(world, demo, sent));

    vmtest::MainWindowFixture f;
    QVERIFY(WriteOldStore(QDir::currentPath().toStdString(), olds, read));
    auto box = f.box();
    auto windows = std::make_unique<AppWindows>(CreateAppWindows(f.settings(), *box));
    TFormMain* main = windows->main.get();
    main->show();
    Type(main->findChild<QLineEdit*>("EdDirectoryHost"), QString::fromStdString(world.host()));
    Type(main->findChild<QLineEdit*>("EdSiteName"), "demo");
    Type(main->findChild<QLineEdit*>("EdNickname"), "taro");
    Type(main->findChild<QLineEdit*>("EdPassword"), "taro-pw");
    main->BtSetsuzokuClick();
    QVERIFY(vmtest::JobsEnded());

    main->BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QVERIFY2(main->statusText().contains(said), qPrintable(main->statusText()));
    Tally t = Count(*main);
    QCOMPARE(t.news, fetched);
    QCOMPARE(t.olds, olds);
    QCOMPARE(t.oldestArchived, read);
    // Well below the limit: the records the table holds now (an archived
    // row stays empty until the table is loaded anew).
    int held = 0;
    for (int row = 0; row < main->store().MasterCount(); ++row)
        held += !main->store().isErased(row);
    if (read) QVERIFY(held <= ArchiveStore::kRoomDownTo);
    // The tree shows the years that came.
    auto* tree = main->findChild<QTreeWidget*>("TreeV");
    QCOMPARE(tree->topLevelItem(1)->childCount(), int(main->archive()->Years().size()));

    // What waited on the site comes once there is room, never twice.
    main->BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    t = Count(*main);
    QCOMPARE(t.news, read ? sent : fetched);

    // Closed (saved) and started again on the same folder: nothing lost.
    main->close();
    windows.reset();
    windows = std::make_unique<AppWindows>(CreateAppWindows(f.settings(), *box));
    main = windows->main.get();
    main->show();
    t = Count(*main);
    QCOMPARE(t.news, read ? sent : fetched);
    QCOMPARE(t.olds, olds);
}

// The service answers a copy taken with GETDEL once more at the next GETDEL:
// read and archived meanwhile, it is known there and not added again.
void TstEndToEndArchive::copyAnsweredAgainWhileArchivedIsKnown() {
    vmtest::ServiceWorld world;
    const service::Site demo = world.addSite("demo", 0, {}, true);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    QVERIFY(HanakoSends(world, demo, 3));
    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows windows = CreateAppWindows(f.settings(), *box);
    TFormMain& main = *windows.main;
    main.show();
    Type(main.findChild<QLineEdit*>("EdDirectoryHost"), QString::fromStdString(world.host()));
    Type(main.findChild<QLineEdit*>("EdSiteName"), "demo");
    Type(main.findChild<QLineEdit*>("EdNickname"), "taro");
    Type(main.findChild<QLineEdit*>("EdPassword"), "taro-pw");
    main.BtSetsuzokuClick();
    QVERIFY(vmtest::JobsEnded());
    main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(Count(main).news, 3);

    // Each read (and confirmed), then all three archived by hand.
    auto* list = main.findChild<QTreeView*>("LViewData");
    while (main.listModel().rowCount() > 0 && main.selectedTreeNode() == kInbox) {
        list->selectionModel()->select(
            main.listModel().index(0, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        main.LViewDataClick();
        QVERIFY(vmtest::JobsEnded());
        main.TreeVClick();
    }
    main.selectTreeNode(kRead);
    main.TreeVClick();
    list->selectAll();
    main.MenuArchiveClick();
    QCOMPARE(main.statusText(), QString("アーカイブへ移動 : 3 件 (2026年 3 件)"));

    main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    const Tally t = Count(main);
    QCOMPARE(t.news, 3);
    int inTable = 0;
    for (int row = 0; row < main.store().MasterCount(); ++row)
        inTable += !main.store().isErased(row);
    QCOMPARE(inTable, 0);
}

QTEST_MAIN(TstEndToEndArchive)
#include "tst_end_to_end_archive.moc"
