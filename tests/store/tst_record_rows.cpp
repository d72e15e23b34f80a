// The store's changes take record rows from the windows: a row that names
// no record (past the table, deleted for good since the window looked) or
// one named twice must not change a record it was not meant for.
#include <QTemporaryDir>
#include <QtTest>

#include "StoreFixtures.h"
#include "core/TextRoutines.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"

using namespace vm;
using namespace vmtest;

namespace {

// The state of a row as "folder|Kakuninbi|FromDate" (empty slots stay empty).
QByteArray StateOf(const MasterStore& store, int row) {
    const RecordView r = store.at(row);
    return Bytes(r[slot::Folder]) + "|" + Bytes(r[slot::Kakuninbi]) + "|" +
           Bytes(r[slot::FromDate]);
}

}  // namespace

// Both tests compare the rows a change returns with what the records hold afterwards, so a wrong
// report and a wrong change each fail on their own.
class TestRecordRows : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // One test object serves all data rows, so each StoreRig is given the same temporary folder.
    // The tests count on row numbers starting at 0 in each new store.
    std::string dir() const { return tmp_.path().toStdString(); }

  private slots:
    // Qt Test runs this after each data row. The rig is local to the test function, so its log has
    // ended and reported by then.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }

    // Rows 0 and 1 are unread in 受信箱, row 2 was deleted for good. Each
    // operation is handed `rows`; `changed` is what it returns (for
    // SetKakuninbi: [row] when it stamped), `states` the three rows after it.
    void changesActOnRecordsOnly_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<std::vector<int>>("rows");
        QTest::addColumn<QByteArray>("changed");
        QTest::addColumn<QByteArrayList>("states");
        QTest::addColumn<int>("errors");
        const QByteArray unread = Bytes(texts().midoku);
        const QByteArray inbox0 = Bytes(Folder(kInbox)) + "|" + unread + "|d0";
        const QByteArray inbox1 = Bytes(Folder(kInbox)) + "|" + unread + "|d1";
        // Deleted for good, a row keeps its folder name while Kakuninbi and FromDate read empty,
        // hence the two bare bars.
        const QByteArray erased = Bytes(Folder(kDeleted)) + "||";
        const QByteArray trash0 = Bytes(Folder(kDeleted)) + "|" + unread + "|d0";
        const QByteArray important0 = Bytes(Folder(kImportant)) + "|" + unread + "|d0";
        const QByteArray read0 = Bytes(Folder(kRead)) + "|2024/03/04 05:06:07|d0";
        // Wraps `changed` in a QByteArray because QTestData stores a plain const char* as a
        // QString, which would not match the column's type.
        auto row = [&](const char* name, const char* op, std::vector<int> rows, const char* changed,
                       QByteArrayList states, int errors) {
            QTest::newRow(name) << op << rows << QByteArray(changed) << states << errors;
        };
        row("delete: a row deleted for good stays as it is", "delete", {2}, "[]",
            {inbox0, inbox1, erased}, 0);
        // A second delete of a row already in 削除済み erases it, so handling both zeros in turn would
        // lose the record within one call.
        row("delete: a row given twice goes to 削除済み, not for good", "delete", {0, 0}, "[0]",
            {trash0, inbox1, erased}, 0);
        // Rows 3 and -1 log one error line each, which makes 2; row 0 between them is still
        // deleted.
        row("delete: rows past the table beside a record", "delete", {3, 0, -1}, "[0]",
            {trash0, inbox1, erased}, 2);
        row("move: a row deleted for good lands in no folder", "move", {2}, "[]",
            {inbox0, inbox1, erased}, 0);
        row("move: a row given twice moves once", "move", {0, 0}, "[0]",
            {important0, inbox1, erased}, 0);
        // The same rows as in the delete case, but a move passes over the two bad ones without
        // logging an error.
        row("move: rows past the table beside a record", "move", {3, 0, -1}, "[0]",
            {important0, inbox1, erased}, 0);
        row("stamp: a record", "stamp", {0}, "[0]", {read0, inbox1, erased}, 0);
        row("stamp: a row deleted for good is not stamped nor confirmed", "stamp", {2}, "[]",
            {inbox0, inbox1, erased}, 0);
        row("stamp: a row past the table", "stamp", {3}, "[]", {inbox0, inbox1, erased}, 0);
        row("stamp: a negative row", "stamp", {-1}, "[]", {inbox0, inbox1, erased}, 0);
    }
    void changesActOnRecordsOnly() {
        QFETCH(QString, op);
        QFETCH(std::vector<int>, rows);
        QFETCH(QByteArray, changed);
        QFETCH(QByteArrayList, states);
        QFETCH(int, errors);
        // Fixes the time that a stamp writes, so `read0` can spell it out as 2024/03/04 05:06:07.
        vmtest::FixedClock clock(2024, 3, 4, 5, 6, 7);
        StoreRig rig(dir());
        auto& [log, view, store] = rig;
        for (const char* d : {"d0", "d1", "d2"}) {
            TArMastData r = MakeRecord(d, "n", Folder(kInbox));
            r.set(slot::Kakuninbi, texts().midoku);
            QVERIFY(store.AddMaster(r));
        }
        std::string msg;
        // The first call moves row 2 to 削除済み, the second deletes it for good; both report the row
        // as changed.
        QCOMPARE(List(store.SakujoMessage({2}, msg)), QByteArray("[2]"));
        QCOMPARE(List(store.SakujoMessage({2}, msg)), QByteArray("[2]"));
        QVERIFY(store.isErased(2));
        std::vector<int> confirmed;
        store.setFeedbackSender([&](int row) {
            confirmed.push_back(row);
            return std::string();
        });

        std::vector<int> result;
        if (op == "delete") {
            result = store.SakujoMessage(rows, msg);
            // The count can be fixed at 1 because no delete case expects more than one row to
            // change.
            QCOMPARE(Bytes(msg), result.empty() ? Bytes(texts().sakujoShippai)
                                                : Bytes(FormatCount(texts().sakujoKanryo, 1)));
        } else if (op == "move") {
            // SetKakuninbi takes a single row, and each stamp case lists just one, so `rows` is
            // the stamped row when it returns true.
            result = store.ChangeFolder(Folder(kImportant), rows);
        } else if (store.SetKakuninbi(rows.at(0))) {
            result = rows;
        }
        QCOMPARE(List(result), changed);
        // A confirmation goes out for exactly the rows stamped; deleting and moving send none.
        QCOMPARE(List(confirmed), op == "stamp" ? changed : QByteArray("[]"));
        for (int r = 0; r < 3; ++r) QCOMPARE(StateOf(store, r), states.at(r));
        // Takes the expected error lines out of the log, otherwise cleanup() would report them as
        // left over.
        QCOMPARE(log.takeErrorLines(), errors);
        QVERIFY(view.notJournalled.empty());
    }

    // Row 0 waits in 送信待ち, row 1 is unread in 受信箱; a folder move is
    // asked for both.
    void outboxIsLeftAndEnteredOnlyBySending_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("changed");
        QTest::newRow("to 送信箱: the waiting one would look sent")
            << int(kSent) << QByteArray("[1]");
        QTest::newRow("to 既読") << int(kRead) << QByteArray("[1]");
        // Neither row changes: row 0 is there already and row 1 is refused.
        QTest::newRow("into 送信待ち: the received one would be sent")
            << int(kOutbox) << QByteArray("[]");
    }
    void outboxIsLeftAndEnteredOnlyBySending() {
        QFETCH(int, target);
        QFETCH(QByteArray, changed);
        StoreRig rig(dir());
        auto& store = rig.store;
        QVERIFY(store.AddMaster(MakeRecord("d0", "n", Folder(kOutbox))));
        TArMastData received = MakeRecord("d1", "n", Folder(kInbox));
        received.set(slot::Kakuninbi, texts().midoku);
        QVERIFY(store.AddMaster(received));
        // The refusal is per row: with 送信箱 or 既読 as target, row 1 moves although row 0 in the same
        // call stays.
        QCOMPARE(List(store.ChangeFolder(Folder(FolderId(target)), {0, 1})), changed);
        QCOMPARE(Bytes(store.at(0)[slot::Folder]), Bytes(Folder(kOutbox)));
        // Deleting it stays possible.
        std::string msg;
        // One delete only moves the waiting message to 削除済み, so its record is still there to be
        // read.
        QCOMPARE(List(store.SakujoMessage({0}, msg)), QByteArray("[0]"));
        QCOMPARE(Bytes(store.at(0)[slot::Folder]), Bytes(Folder(kDeleted)));
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestRecordRows)
#include "tst_record_rows.moc"
