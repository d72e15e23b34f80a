// A new server on the same data folder keeps every message, attachment and
// confirmation.
#include <QDir>
#include <QtTest>

#include "AttachmentFiles.h"
#include "ServiceFixture.h"

using namespace vmtest;
using vm::service::Site;

namespace {

// One site with taro and hanako.
struct TwoMembers {
    // Declared before alpha because members are initialised in this order, and alpha comes from
    // w.addSite().
    ServiceWorld w;
    Site alpha = w.addSite("alpha");
    TwoMembers() {
        w.addMember(alpha, "taro", "taro-pw");
        w.addMember(alpha, "hanako", "hanako-pw");
    }
    // The port is asked for on each call, so a post after w.restart() goes to the port the server
    // has then.
    Reply post(const Fields& f) { return PostForm(w.port(), "WbMessage.exe?", f); }
};

}  // namespace

// Each test builds a world of its own, fills it through real requests, restarts the server and
// then asks again. Where time or an older table layout is needed, the test edits the database file
// directly before the restart.
class TestServiceRestart : public QObject {
    Q_OBJECT
  private slots:
    void restartKeepsEverything() {
        TwoMembers t;
        ServiceWorld& w = t.w;
        const Site& alpha = t.alpha;
        // The posts go through t, so this lambda serves both before and after the restart.
        auto post = [&t](const Fields& f) { return t.post(f); };
        const std::string d1 = "2026/03/01 10:00:00", d2 = "2026/03/01 11:00:00";
        QVERIFY(PostMultipart(w.port(), SendFields(alpha, "hanako", "hanako-pw", "taro%alpha", d1),
                              {{sj("C:\\添付.txt"), sj("中身")}})
                    .ok());
        QVERIFY(post(SendFields(alpha, "hanako", "hanako-pw", "taro%alpha", d2)).ok());
        // The first copy is taken with GETDEL, the second stays; both are confirmed.
        QByteArray both = post(FetchFields(false, alpha, "taro", "taro-pw")).body();
        // Columns of the message with the attachment, read before the restart. Columns 16 and 6
        // are what the download needs, and using the old values later shows that they still name
        // the same file.
        auto first = Columns(Lines(both).at(0));
        QVERIFY(post(FetchFields(true, alpha, "taro", "taro-pw")).ok());
        QVERIFY(post(SendFields(alpha, "hanako", "hanako-pw", "taro%alpha", "2026/03/01 12:00:00"))
                    .ok());
        // Kept as raw bytes and compared whole after the restart, so a change in the order, number
        // or columns of the messages fails the test.
        QByteArray waiting = post(FetchFields(false, alpha, "taro", "taro-pw")).body();
        // Only d1 and d2 are confirmed, not the message of 12:00. Nobody collects the
        // confirmations yet, so those collected later must come from the data folder.
        for (const std::string& date : {d1, d2}) {
            QVERIFY(
                post(FeedbackFields(alpha, "taro", "hanako", date, alpha.sysUser, w.host())).ok());
        }

        w.restart();

        QVERIFY(post(CheckFields(alpha, "taro", "taro-pw")).ok());
        QCOMPARE(post(FetchFields(false, alpha, "taro", "taro-pw")).body(), waiting);
        // The file was sent as C:\添付.txt but is asked for by its bare name, without the folder.
        Reply file =
            Download(w.port(), sj("添付.txt"), first[16].toStdString(), first[6].toStdString());
        QCOMPARE(file.http, 200);
        QCOMPARE(file.content, B(sj("中身")));
        // Two lines, not three, since the 12:00 message was never confirmed. Column 2 is the date
        // of the confirmed message, and the order is that of the dates.
        Reply fb = post(CollectFields(alpha, "hanako", "hanako-pw"));
        auto lines = Lines(fb.body());
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(Columns(lines[0])[2], B(d1));
        QCOMPARE(Columns(lines[1])[2], B(d2));
    }

    void fetchedCopiesAreForgottenAfterTheirRetention() {
        vm::service::ServiceConfig c;
        // One day, so that copies moved back by two days are past it.
        c.retentionDays = 1;
        ServiceWorld w(c);
        Site alpha = w.addSite("alpha");
        w.addMember(alpha, "taro", "pw");
        auto post = [&](const Fields& f) { return PostForm(w.port(), "WbMessage.exe?", f); };
        QVERIFY(PostMultipart(w.port(),
                              SendFields(alpha, "taro", "pw", "taro%alpha", "2026/01/01 00:00:00"),
                              {{"a.txt", "x"}})
                    .ok());
        QVERIFY(post(SendFields(alpha, "taro", "pw", "taro%alpha", "2026/01/02 00:00:00")).ok());
        // Handed over, then taken by the next GETDEL.
        QVERIFY(post(FetchFields(true, alpha, "taro", "pw")).ok());
        // The second GETDEL returns the copies once more. The columns of the first, the one with
        // a.txt, are kept because after the purge no request could supply them.
        auto taken = Columns(Lines(post(FetchFields(true, alpha, "taro", "pw")).body()).at(0));
        {
            // Taken two days ago.
            vm::service::Database db(vm::service::Database::FileIn(w.dataDir()));
            // Moves taken_at back by 172800 seconds, twice the retention of one day. The block
            // destroys db before the server restarts.
            db.exec("UPDATE deliveries SET taken_at = taken_at - 2 * 86400");
        }
        w.restart();  // a starting server purges
        QCOMPARE(w.count("deliveries"), 0LL);
        QCOMPARE(w.count("attachments"), 0LL);
        // Their files go with them.
        QCOMPARE(QDir(QString::fromStdString(vm::service::AttachmentDir(w.dataDir())))
                     .entryList(QDir::Files),
                 QStringList());
        // The same download values as before the purge, so the 404 comes from the missing file and
        // not from a wrong request.
        QCOMPARE(Download(w.port(), "a.txt", taken[16].toStdString(), taken[6].toStdString()).http,
                 404);
    }

    void copiesNeverTakenExpireAfterTheMailboxDays() {
        ServiceWorld w;  // the default: 180 days
        Site alpha = w.addSite("alpha");
        w.addMember(alpha, "taro", "pw");
        auto post = [&](const Fields& f) { return PostForm(w.port(), "WbMessage.exe?", f); };
        // All three have the same date in the request; the title alone tells them apart in the SQL
        // below and in the final fetch.
        for (const char* title : {"old", "handed", "recent"})
            QVERIFY(
                post(SendFields(alpha, "taro", "pw", "taro%alpha", "2026/01/01 00:00:00", title))
                    .ok());
        {
            vm::service::Database db(vm::service::Database::FileIn(w.dataDir()));
            // The order matters: handed_at is copied from delivered_at after that was moved back,
            // so the handed copy is 181 days old in both columns. The recent one becomes 179 days
            // old, a day inside the 180. The CAST is there because SQLite never finds a BLOB equal
            // to a text literal.
            db.exec(
                "UPDATE deliveries SET delivered_at = delivered_at - 181 * 86400 WHERE "
                "letter_id IN (SELECT id FROM letters WHERE CAST(title AS TEXT) IN ('old', "
                "'handed'));"
                "UPDATE deliveries SET handed_at = delivered_at WHERE letter_id IN "
                "(SELECT id FROM letters WHERE CAST(title AS TEXT) = 'handed');"
                "UPDATE deliveries SET delivered_at = delivered_at - 179 * 86400 WHERE "
                "letter_id IN (SELECT id FROM letters WHERE CAST(title AS TEXT) = 'recent');");
        }
        w.restart();  // a starting server purges
        auto lines = Lines(post(FetchFields(false, alpha, "taro", "pw")).body());
        // Both 181-day copies are gone: having been handed over does not keep a copy that was
        // never taken.
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(Columns(lines[0])[3], QByteArray("recent"));
        // The letters go too once their copies have expired, leaving the row of the recent one.
        QCOMPARE(w.count("letters"), 1LL);
    }

    void databaseOfAnEarlierServiceGetsTheHandedState() {
        ServiceWorld w;
        Site alpha = w.addSite("alpha");
        w.addMember(alpha, "taro", "pw");
        auto post = [&](const Fields& f) { return PostForm(w.port(), "WbMessage.exe?", f); };
        QVERIFY(post(SendFields(alpha, "taro", "pw", "taro%alpha", "2026/01/01 00:00:00")).ok());
        {
            vm::service::Database db(vm::service::Database::FileIn(w.dataDir()));
            // The index goes first, as SQLite refuses to drop a column that an index uses.
            db.exec(
                "DROP INDEX deliveries_for_fetch;"
                "ALTER TABLE deliveries DROP COLUMN handed_at");
        }
        w.restart();
        // Three GETDELs walk one copy through its states: the first hands it over, the second
        // returns it again and takes it, the third finds nothing.
        QCOMPARE(Lines(post(FetchFields(true, alpha, "taro", "pw")).body()).size(), size_t(1));
        QCOMPARE(Lines(post(FetchFields(true, alpha, "taro", "pw")).body()).size(), size_t(1));
        QCOMPARE(post(FetchFields(true, alpha, "taro", "pw")).body(), QByteArray());
    }

    // A copy an earlier service handed over may be confirmed; one never
    // fetched may not.
    void databaseOfAnEarlierServiceKeepsHandedCopiesConfirmable() {
        TwoMembers t;
        auto post = [&t](const Fields& f) { return t.post(f); };
        const Site& alpha = t.alpha;
        const std::string handed = "2026/01/01 00:00:00", waiting = "2026/01/02 00:00:00";
        QVERIFY(post(SendFields(alpha, "hanako", "hanako-pw", "taro%alpha", handed)).ok());
        // Fetched before the second message is sent, so only the first has ever been handed over.
        QVERIFY(post(FetchFields(true, alpha, "taro", "taro-pw")).ok());
        QVERIFY(post(SendFields(alpha, "hanako", "hanako-pw", "taro%alpha", waiting)).ok());
        {
            vm::service::Database db(vm::service::Database::FileIn(t.w.dataDir()));
            // After this the starting server can tell the two copies apart only by what the
            // remaining columns hold.
            db.exec("ALTER TABLE deliveries DROP COLUMN fetched_at");
        }
        t.w.restart();
        // Both confirmations are answered with success, so the reply does not tell them apart.
        // Only what hanako collects shows which one counted.
        for (const std::string& date : {handed, waiting})
            QVERIFY(post(FeedbackFields(alpha, "taro", "hanako", date, alpha.sysUser, alpha.host))
                        .ok());
        auto lines = Lines(post(CollectFields(alpha, "hanako", "hanako-pw")).body());
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(Columns(lines[0])[2], B(handed));
    }
};

QTEST_APPLESS_MAIN(TestServiceRestart)
#include "tst_service_restart.moc"
