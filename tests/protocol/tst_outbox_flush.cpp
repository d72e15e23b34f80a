// The outbox's flush against a recording transport: waiting messages go
// oldest first, one request each under the stamp they were queued with; an
// accepted one moves to 送信箱, a refused one stays with the service's
// reason, and a request without an answer ends the flush with the rest
// waiting. Never two flushes at once.
#include <QtTest>

#include <functional>

#include "core/Texts.h"
#include "protocol/OutboxFlush.h"
#include "support/AccountRig.h"
#include "support/EndOfTest.h"

using namespace vm;
using namespace vmtest;

namespace {

std::string Stamp(int n) {
    return "2027/01/04 10:00:0" + std::to_string(n);
}

// A message as the compose window queues it, stamped `Stamp(n)`.
TArMastData Waiting(int n) {
    TArMastData r;
    r.set(slot::ToName, "hanako%site1");
    r.set(slot::Title, "m" + std::to_string(n));
    r.set(slot::Honbun, "body");
    r.set(slot::FromDate, Stamp(n));
    r.set(slot::FromName, sj("太郎"));
    r.set(slot::Kakuninbi, texts().midoku);
    r.set(slot::Soushinbi, Stamp(n));
    r.set(slot::FromSite, "site1");
    return r;
}

// One scripted answer: a accepted, r refused, n no connection (never out
// whole), s sent whole without an answer.
HttpResult Answer(char c) {
    if (c == 'a') return {true, 200, "x\tOK(PGM)\r\n" + sj("送信受付完了") + "\r\n", {}};
    if (c == 'r') return {true, 200, "x\t" + sj("宛先が見つかりません: nobody%site1") + "\r\n", {}};
    HttpResult r{false, 0, {}, "no answer"};
    r.requestSent = c == 's';
    return r;
}

struct Rig : AccountRig {
    Outbox outbox{store};
    OutboxFlush flush{client, store};
    // Queues messages stamped with each of `stamps`, in that order.
    void queue(std::initializer_list<int> stamps) {
        for (int n : stamps) {
            std::string msg;
            if (!outbox.Queue(Waiting(n), {}, msg)) qFatal("Queue refused: %s", msg.c_str());
        }
    }
    OutboxFlush::Result run() {
        OutboxFlush::Result out;
        flush.Flush(conn, [&out](const OutboxFlush::Result& r) { out = r; });
        return out;
    }
    // The folder of each row as a letter: s 送信箱, w waiting, r refused.
    QByteArray states() const {
        QByteArray s;
        for (int row = 0; row < store.MasterCount(); ++row) {
            const RecordView r = store.at(row);
            s += store.folderOf(row) == kSent ? 's' : r[slot::Spare8].empty() ? 'w' : 'r';
        }
        return s;
    }
    // The FROMDATE of each request, by the number of its stamp.
    QByteArray sentStamps() const {
        QByteArray s;
        for (size_t i = 0; i < transport.calls.size(); ++i)
            for (const QByteArray& f : fields(i))
                if (f.startsWith("FROMDATE=")) s += f.right(1);
        return s;
    }
};

}  // namespace

class OutboxFlushTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }

    void eachOutcome_data() {
        QTest::addColumn<QByteArray>("script");  // answers, in the order asked
        QTest::addColumn<QByteArray>("states");  // rows queued as stamps 2, 1, 3
        QTest::addColumn<QByteArray>("asked");   // the stamps sent, in order
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("refused");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("all accepted, oldest stamp first")
            << QByteArray("aaa") << QByteArray("sss") << QByteArray("123") << 3 << 0 << false;
        QTest::newRow("a refused one stays with its reason, the rest go")
            << QByteArray("ara") << QByteArray("rss") << QByteArray("123") << 2 << 1 << false;
        QTest::newRow("no connection ends it, that one and the rest wait")
            << QByteArray("an") << QByteArray("wsw") << QByteArray("12") << 1 << 0 << true;
        QTest::newRow("an answer lost ends it: the service may have it")
            << QByteArray("s") << QByteArray("www") << QByteArray("1") << 0 << 0 << true;
    }
    void eachOutcome() {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, states);
        QFETCH(QByteArray, asked);
        QFETCH(int, sent);
        QFETCH(int, refused);
        QFETCH(bool, stopped);
        Rig rig;
        rig.queue({2, 1, 3});
        for (char c : script) rig.transport.replies.push_back(Answer(c));
        const OutboxFlush::Result r = rig.run();
        QCOMPARE(rig.states(), states);
        QCOMPARE(rig.sentStamps(), asked);
        QCOMPARE(r.sent, sent);
        QCOMPARE(r.refused, refused);
        QCOMPARE(!r.stoppedBy.empty(), stopped);
        if (refused) {
            QCOMPARE(r.lastReason, sj("宛先が見つかりません: nobody%site1"));
            QCOMPARE(rig.store.at(0)[slot::Spare8], std::string_view(r.lastReason));
        }
        QVERIFY(!rig.flush.running());
    }

    // The next flush sends what waits again under the same stamp, and leaves
    // the refused one to the user.
    void theNextFlushRepeatsUnderTheSameStampOnly() {
        Rig rig;
        rig.queue({1, 2});
        rig.transport.replies = {Answer('r'), Answer('s')};
        rig.run();
        QCOMPARE(rig.states(), QByteArray("rw"));
        rig.transport.replies = {Answer('a')};
        const OutboxFlush::Result r = rig.run();
        QCOMPARE(r.sent, 1);
        QCOMPARE(rig.states(), QByteArray("rs"));
        QCOMPARE(rig.sentStamps(), QByteArray("122"));
    }

    // Its files are the copies of the queue, uploaded with the message.
    void filesGoFromTheQueuedCopies() {
        Rig rig;
        const QString path = rig.dir.path() + "/note.txt";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("note") == 4);
        file.close();
        std::string msg;
        QVERIFY(rig.outbox.Queue(Waiting(1), {path.toStdString()}, msg));
        QVERIFY(QFile::remove(path));
        rig.transport.replies = {Answer('a')};
        QCOMPARE(rig.run().sent, 1);
        const std::vector<std::string>& files = rig.transport.calls.at(0).post.files;
        QCOMPARE(files.size(), size_t(1));
        QVERIFY(QByteArray::fromStdString(files[0]).endsWith("/0/note.txt"));
    }

    void neverTwoAtOnce() {
        Rig rig;
        rig.queue({1});
        // A runner that keeps the request's end until the test lets it go.
        std::function<void()> pending;
        rig.flush.setRunner(
            [&pending](const std::function<void()>& work, const std::function<void()>& then) {
                work();
                pending = then;
            });
        rig.transport.replies = {Answer('a')};
        bool ended = false;
        QVERIFY(rig.flush.Flush(rig.conn, [&ended](const OutboxFlush::Result&) { ended = true; }));
        QVERIFY(rig.flush.running());
        QVERIFY(!rig.flush.Flush(
            rig.conn, [](const OutboxFlush::Result&) { QFAIL("a second flush started"); }));
        QVERIFY(pending);
        auto then = std::move(pending);
        then();
        QVERIFY(ended);
        QCOMPARE(rig.transport.calls.size(), size_t(1));
    }

    // A close stops it before the next send.
    void aCloseStopsItBetweenTwoSends() {
        Rig rig;
        rig.queue({1, 2});
        int asked = 0;
        rig.flush.setGoOn([&asked] { return ++asked == 1; });
        rig.transport.replies = {Answer('a')};
        const OutboxFlush::Result r = rig.run();
        QCOMPARE(r.sent, 1);
        QVERIFY(!r.stoppedBy.empty());
        QCOMPARE(rig.states(), QByteArray("sw"));
    }
};

QTEST_GUILESS_MAIN(OutboxFlushTest)
#include "tst_outbox_flush.moc"
