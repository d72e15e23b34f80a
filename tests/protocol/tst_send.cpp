// A new message: the recipient split, the record CheckSoushin writes with a
// pinned clock, and the SENDWIN request with its retry and failure texts,
// against a recording transport.
#include <QTemporaryDir>
#include <QtTest>

#include "core/Texts.h"
#include "protocol/Recipients.h"
#include "protocol/SendOperations.h"
#include "support/AccountRig.h"
#include "support/AvailableMemory.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/RecordingLogSink.h"

using namespace vm;
using namespace vmtest;

namespace {

// Gives a literal as the CP932 bytes that records and requests hold, wrapped as a QByteArray so
// that QCOMPARE can print a mismatch.
QByteArray S(const char* utf8) {
    return B(sj(utf8));
}

// The account 太郎 of demo, with a recording transport behind it.
struct Fixture : AccountRig {
    // The rig is a base class, so client and conn exist before this member is built from them. The
    // sender works on this same conn: tests change its host and key after construction, and a
    // moved host is read back from it.
    SendOperations send{client, conn};

    Fixture() { conn.siteName = "demo"; }
    // The record of a send to `atesaki`, built at a pinned time.
    TArMastData record(const std::string& atesaki, std::string& toList) {
        // The pinned clock lives only for this call. The record therefore carries 2026/03/01
        // 10:00:05, the FROMDATE that SendFields expects.
        vmtest::FixedClock clock(2026, 3, 1, 10, 0, 5);
        NewMessage m{atesaki, sj("件名"), sj("一行目\r\n二行目"), sj("知人"), sj("一般連絡")};
        TArMastData rec;
        bool found = false;
        std::string msg;
        // A refusal ends the program through qFatal: QVERIFY returns without a value, so it cannot
        // be used in a function that returns a record.
        if (!CheckSoushin(m, texts().folderNames[kSent], conn.nickname, conn.siteName, 7, rec,
                          toList, found, msg))
            qFatal("CheckSoushin refused the fixture's message");
        return rec;
    }
};

// The field list of a SENDWIN from the fixture's account.
QList<QByteArray> SendFields(const QByteArray& fromHost, const QByteArray& toList,
                             const QByteArray& toName) {
    // The order matters, since the tests compare the whole list. The fixed values repeat what
    // record() builds; a change to the fixture's message has to be made here too. TOLIST and
    // TONAME are separate because a single recipient appears only in TONAME.
    return {"FROMHOST=" + fromHost,
            "FROMUSER=u7",
            "COMMAND=SENDWIN",
            "TOLIST=" + toList,
            "TOHOST=",
            "TOUSER=",
            "TOSITE=",
            "TONAME=" + toName,
            "CC=",
            "BCC=",
            "REPLYTO=",
            "FROMSITE=demo",
            "FROMNAME=" + S("太郎"),
            "FROMDATE=2026/03/01 10:00:05",
            "TITLE=" + S("件名"),
            "HONBUN=" + S("一行目\r\n二行目"),
            "KANKEI=" + S("知人"),
            "SHUBETSU=" + S("一般連絡"),
            "USERPASS=pw"};
}

}  // namespace

// Follows a message from the typed recipients to the service's answer. AtesakiBunri and
// SetFukusuuList are checked on their own; CheckSoushin then turns a message into a record and a
// recipient list, and SoushinJikkou sends those two. The sending tests build them with the
// Fixture, queue the transport's replies in the order the requests will come, and afterwards
// compare the recorded requests, the status text and the connection.
class SendTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void atesakiBunri_data();
    void atesakiBunri();
    void setFukusuuList_data();
    void setFukusuuList();
    void recordOfANewMessage_data();
    void recordOfANewMessage();
    void oneClockReadingPerMessage();
    void refusedMessage_data();
    void refusedMessage();
    void request_data();
    void request();
    void retryAtMovedDynamicHost();
    void unansweredSendMayHaveArrived_data();
    void unansweredSendMayHaveArrived();
    void outcomes_data();
    void outcomes();
};

// Each row gives the typed text, the comma-joined list it must become, and whether it held an
// address at all.
void SendTest::atesakiBunri_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("found");
    QTest::newRow("one address") << S("taro%demo") << S("taro%demo") << true;
    // Three separators in one text: a blank, 、 and a full-width blank right after it. The
    // full-width ％ is also written back as a plain %, so jiro％demo becomes jiro%demo.
    QTest::newRow("blank, 、 with a full-width blank, ％")
        << S("taro%demo hanako%demo、　jiro％demo") << S("taro%demo,hanako%demo,jiro%demo") << true;
    QTest::newRow("doubled commas vanish") << S("a%x,,b%x") << S("a%x,b%x") << true;
    QTest::newRow("separators around the addresses") << S(", a%x　,") << S("a%x") << true;
    // Repeats are not merged, so the same address counts as two recipients.
    QTest::newRow("a repeated address is listed twice") << S("a%x a%x") << S("a%x,a%x") << true;
    // In CP932 the full-width blank is 81 40 and 堰 is 89 81, so 堰 followed by @ (40) holds the
    // bytes 81 40 across a character boundary. A plain byte search would cut the address there;
    // the split has to step by whole characters.
    QTest::newRow("a full-width blank's bytes inside a character stay")
        << S("堰@x,b%x") << S("堰@x,b%x") << true;
    QTest::newRow("only separators") << S(" ,、　,") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << false;
}

void SendTest::atesakiBunri() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, list);
    QFETCH(bool, found);
    // Starting from "old" shows that the output is replaced, even by an empty list, and not
    // appended to.
    std::string out = "old";
    bool hit = false;
    AtesakiBunri(text.toStdString(), out, hit);
    QCOMPARE(B(out), list);
    QCOMPARE(hit, found);
    // Found is only ever set, never cleared.
    hit = true;
    // This matters for the two rows without an address: the first call left hit false, and now it
    // must stay true. A caller therefore has to start from false to learn anything from it.
    AtesakiBunri(text.toStdString(), out, hit);
    QVERIFY(hit);
}

// Unlike AtesakiBunri, this function adds to the list it is given, so the rows carry the list
// before and after.
void SendTest::setFukusuuList_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("into an empty list") << QByteArray() << QByteArray("a,b") << QByteArray("a,b");
    QTest::newRow("appended after a comma")
        << QByteArray("x") << QByteArray("a") << QByteArray("x,a");
    // Split at its commas the text gives " a ", a tab, " b" with CR LF, and an empty end. After
    // trimming, two of the four entries are left: a and b.
    QTest::newRow("trimmed, empty entries dropped")
        << QByteArray() << QByteArray(" a ,\t, b\r\n,") << QByteArray("a,b");
    // With no entry to add, no comma is added either, so the list does not end in one.
    QTest::newRow("nothing to add") << QByteArray("x") << QByteArray() << QByteArray("x");
}

void SendTest::setFukusuuList() {
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, result);
    std::string out = list.toStdString();
    SetFukusuuList(text.toStdString(), out);
    QCOMPARE(B(out), result);
}

// The name column holds the recipients in each case, while the list column is filled from two
// recipients on and stays empty for one. The rows vary the number of recipients, send against
// draft, and the missing title or site.
void SendTest::recordOfANewMessage_data() {
    QTest::addColumn<bool>("draft");
    QTest::addColumn<QByteArray>("atesaki");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("toName");
    QTest::addColumn<QByteArray>("toList");
    QTest::addColumn<QByteArray>("recordTitle");
    QTest::newRow("send to one: no ToList")
        << false << S("taro%demo") << S("件名") << S("taro%demo") << QByteArray() << S("件名");
    QTest::newRow("send to three") << false << S("a%x b%x、　c％x") << S("件名") << S("a%x,b%x,c%x")
                                   << S("a%x,b%x,c%x") << S("件名");
    // The repeated address survives the split, so the message counts as one to two recipients and
    // gets a list.
    QTest::newRow("one address typed twice is two")
        << false << S("a%x,a%x") << S("件名") << S("a%x,a%x") << S("a%x,a%x") << S("件名");
    QTest::newRow("draft to two") << true << S("a%x,b%x") << S("件名") << S("a%x,b%x")
                                  << S("a%x,b%x") << S("件名");
    // The replacement title goes into the record and also into the caller's message.
    QTest::newRow("empty title") << false << S("a%x") << QByteArray() << S("a%x") << QByteArray()
                                 << QByteArray("(No Subject)");
    // hanako has no % and gets the user's site, giving hanako%demo; kenji%tokyo already names a
    // site and is left alone.
    QTest::newRow("a bare nickname is written with the user's site")
        << false << S("hanako kenji%tokyo") << S("件名") << S("hanako%demo,kenji%tokyo")
        << S("hanako%demo,kenji%tokyo") << S("件名");
    QTest::newRow("a draft's bare nickname too")
        << true << S("花子") << S("件名") << S("花子%demo") << QByteArray() << S("件名");
}

// Runs CheckSoushin once for each row and compares the complete record, so that a slot filled by
// mistake fails the test just like a missing one.
void SendTest::recordOfANewMessage() {
    QFETCH(bool, draft);
    QFETCH(QByteArray, atesaki);
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, toName);
    QFETCH(QByteArray, toList);
    QFETCH(QByteArray, recordTitle);
    // Month, day, hour, minute and second are all single digits, so a stamp without leading zeros
    // would differ from the expected 2026/03/01 09:05:07.
    vmtest::FixedClock clock(2026, 3, 1, 9, 5, 7);
    NewMessage m{atesaki.toStdString(), title.toStdString(), sj("本文\r\n二行目"),
                 sj("自由に書いた関係"), sj("挨拶")};
    TArMastData rec;
    // The old text in both outputs shows that they are overwritten on success: the message becomes
    // empty, and so does the list when there is one recipient.
    std::string list = "old";
    std::string msg = "old";
    bool found = false;
    RecordingLogSink log;
    QVERIFY(CheckSoushin(m, texts().folderNames[draft ? kDraft : kSent], sj("太郎"), "demo", 12,
                         rec, list, found, msg));
    QVERIFY(found);
    QCOMPARE(B(msg), QByteArray());
    QCOMPARE(B(list), toList);
    // The title is read back from the message, since CheckSoushin writes the replacement for an
    // empty one there.
    QCOMPARE(B(m.title), recordTitle);
    QVERIFY(log.contains(".CheckSoushin : 12"));
    QVERIFY(log.contains("target:" + toName.toStdString()));

    TArMastData expected;
    // The record number is written with four digits, so 12 becomes 0012.
    expected.set(slot::RecNo, "0012");
    expected.set(slot::ToName, toName.toStdString());
    expected.set(slot::Title, recordTitle.toStdString());
    expected.set(slot::Honbun, sj("本文\r\n二行目"));
    expected.set(slot::FromDate, "2026/03/01 09:05:07");
    expected.set(slot::FromName, sj("太郎"));
    expected.set(slot::Kakuninbi, sj("(未読)"));
    // A draft holds the unsent mark in the slot where a sent message holds its sending time.
    // FromDate has the time in both cases.
    expected.set(slot::Soushinbi, draft ? sj("(未送信)") : "2026/03/01 09:05:07");
    expected.set(slot::FromSite, "demo");
    expected.set(slot::Folder, sj(draft ? "草稿" : "送信箱"));
    expected.set(slot::ToList, toList.toStdString());
    expected.set(slot::Kankei, sj("自由に書いた関係"));
    expected.set(slot::Shubetsu, sj("挨拶"));
    // Comparing slot by slot lets a failure name the slot. The text is decoded from CP932 first so
    // that it can be read in the test output.
    for (int s = 0; s < int(rec.size()); ++s)
        QVERIFY2(
            rec[s] == expected[s],
            qPrintable(
                QString("slot %1: %2").arg(s).arg(QString::fromStdString(Cp932ToUtf8(rec[s])))));
    QCOMPARE(log.errorLines(), 0);
}

// Follows one time stamp from the record into the request fields.
void SendTest::oneClockReadingPerMessage() {
    // A clock that moves on at every reading: the read confirmation of the
    // sent record is looked up by FromDate, so FROMDATE must be that stamp.
    vmtest::FixedClock clock(2026, 3, 1, 23, 59, 59, true);
    NewMessage m{"a%x", "t", "b", {}, {}};
    TArMastData rec;
    std::string list;
    std::string msg;
    bool found = false;
    QVERIFY(CheckSoushin(m, texts().folderNames[kSent], "taro", "demo", 0, rec, list, found, msg));
    // The clock starts one second before midnight, where a second reading could even fall on the
    // next day. Equal values in both slots show that one reading served both.
    QCOMPARE(B(rec[slot::FromDate]), QByteArray("2026/03/01 23:59:59"));
    QCOMPARE(B(rec[slot::Soushinbi]), QByteArray("2026/03/01 23:59:59"));
    std::vector<std::string> fields;
    SetStrList(rec, "SENDWIN", list, "pw", fields);
    // Index 11 belongs to the list as SetStrList fills it. In the complete request FROMDATE is at
    // 13, behind FROMHOST and FROMUSER.
    QCOMPARE(B(fields.at(11)), QByteArray("FROMDATE=2026/03/01 23:59:59"));
}

void SendTest::refusedMessage_data() {
    QTest::addColumn<bool>("draft");
    QTest::addColumn<QByteArray>("atesaki");
    QTest::addColumn<QByteArray>("msg");
    QTest::addColumn<QByteArray>("titleAfter");
    // The table carries a length and not the text, so the huge bodies exist only while their own
    // row runs.
    QTest::addColumn<qint64>("bodyLength");  // of 'a'; 0: "body"
    // The title stays empty here, while the separator rows expect "(No Subject)": an empty
    // recipient field is refused before the title is filled in, a field of separators only after
    // it.
    QTest::newRow("send, empty field")
        << false << QByteArray() << S("宛先エラー") << QByteArray() << qint64(0);
    // A draft has its own text for an empty field. Once something was typed, as in the separator
    // rows, both folders give the same error.
    QTest::newRow("draft, empty field")
        << true << QByteArray() << S("宛先未指定") << QByteArray() << qint64(0);
    QTest::newRow("send, only separators")
        << false << S(" 、") << S("宛先エラー") << QByteArray("(No Subject)") << qint64(0);
    QTest::newRow("draft, only separators")
        << true << S(",,") << S("宛先エラー") << QByteArray("(No Subject)") << qint64(0);
    // More than a record holds (2 GiB): no start could load it, so it is
    // neither sent nor kept.
    const qint64 past = qint64(1) << 31;
    // The recipient is valid and the size alone, 2147483648 bytes, causes the refusal. The title
    // has already been filled in by then.
    QTest::newRow("send, body past what a record holds")
        << false << S("hanako%demo") << B(texts().recordTooLong) << QByteArray("(No Subject)")
        << past;
    QTest::newRow("draft, body past what a record holds")
        << true << S("hanako%demo") << B(texts().recordTooLong) << QByteArray("(No Subject)")
        << past;
}

// Checks that a refused message leaves the caller's record alone, whichever reason caused the
// refusal.
void SendTest::refusedMessage() {
    QFETCH(bool, draft);
    QFETCH(QByteArray, atesaki);
    QFETCH(QByteArray, msg);
    QFETCH(QByteArray, titleAfter);
    QFETCH(qint64, bodyLength);
    // Leaves room for the body and copies of it. For the short rows the right side is 0, so they
    // are not skipped.
    if (AvailableMemory() < 3 * bodyLength) QSKIP("the machine lacks the memory");
    NewMessage m{atesaki.toStdString(),
                 {},
                 bodyLength ? std::string(size_t(bodyLength), 'a') : "body",
                 {},
                 {}};
    TArMastData rec;
    // A marker to detect a partly filled record: it must still be there after the refusal.
    rec.set(slot::Title, "untouched");
    std::string list;
    std::string out;
    bool found = false;
    QVERIFY(!CheckSoushin(m, texts().folderNames[draft ? kDraft : kSent], "taro", "demo", 0, rec,
                          list, found, out));
    QCOMPARE(B(out), msg);
    QCOMPARE(B(m.title), titleAfter);
    QCOMPARE(B(rec[slot::Title]), QByteArray("untouched"));
}

// The attached rows expect ％ where the others have %, because a multipart request replaces the
// character in its values. TOLIST is empty for one recipient either way.
void SendTest::request_data() {
    QTest::addColumn<QByteArray>("atesaki");
    QTest::addColumn<bool>("attached");
    QTest::addColumn<QByteArray>("toList");
    QTest::addColumn<QByteArray>("toName");
    QTest::newRow("one recipient") << S("hanako%demo") << false << QByteArray() << S("hanako%demo");
    QTest::newRow("three recipients")
        << S("a%x b%x c%x") << false << S("a%x,b%x,c%x") << S("a%x,b%x,c%x");
    QTest::newRow("one recipient, one file")
        << S("hanako%demo") << true << QByteArray() << S("hanako％demo");
    QTest::newRow("three recipients, one file")
        << S("a%x b%x c%x") << true << S("a％x,b％x,c％x") << S("a％x,b％x,c％x");
}

void SendTest::request() {
    QFETCH(QByteArray, atesaki);
    QFETCH(bool, attached);
    QFETCH(QByteArray, toList);
    QFETCH(QByteArray, toName);
    Fixture f;
    // Declared outside the block below, so that the folder and its file exist until the request
    // has been made.
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.txt").toStdString();
    if (attached) {
        // The file object ends with this block, which flushes and closes the file before the
        // client reads it.
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        // A non-empty attachment list is what turns the request from a form into a multipart one.
        f.tenpu.push_back(path);
    }
    std::string list;
    const TArMastData rec = f.record(atesaki.toStdString(), list);
    f.transport.answerService("OK(PGM)", sj("送信受付完了\r\n"));
    std::string msg;
    RecordingLogSink log;
    QVERIFY(f.send.SoushinJikkou(rec, list, msg));
    // An accepted send makes exactly one request; a repeat would deliver the message twice.
    QCOMPARE(f.transport.calls.size(), size_t(1));
    const HttpPost& post = f.transport.calls[0].post;
    QCOMPARE(B(post.url), QByteArray("http://old.example/bn/WbMessage.exe?"));
    QList<QByteArray> sent = SendFields("old.example", toList, toName);
    if (!attached) {
        QCOMPARE(post.body, HttpPost::Body::Form);
        QCOMPARE(Lines(post.fields), sent);
        QVERIFY(post.files.empty());
    } else {
        QCOMPARE(post.body, HttpPost::Body::Multipart);
        QList<QByteArray> parts;
        // Name and value are joined again as NAME=value, so one expected list serves both kinds of
        // request.
        for (const FormPart& p : post.parts) parts << B(p.name) + "=" + B(p.value);
        QCOMPARE(parts, sent);
        QCOMPARE(post.files, std::vector<std::string>{path});
    }
    // The password is part of the request compared above, and the log must still not show it.
    QVERIFY(!log.anyLineHolds("USERPASS=pw"));
    QVERIFY(log.contains(".SoushinJikkou"));
    QCOMPARE(log.errorLines(), 0);
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

// Plays the whole retry: the send fails at the old host, the directory is asked for the current
// one, and the send is repeated there. The replies are queued in exactly that order.
void SendTest::retryAtMovedDynamicHost() {
    Fixture f;
    f.conn.dynamic = "$k1";
    std::string list;
    const TArMastData rec = f.record(sj("hanako%demo"), list);
    f.transport.fail();
    f.transport.answerService("OK(PGM)", "new.example\r\n");
    f.transport.answerService("OK(PGM)", sj("送信受付完了\r\n"));
    std::string msg;
    QVERIFY(f.send.SoushinJikkou(rec, list, msg));
    // "OK(PGM)" and nothing after it.
    QCOMPARE(B(msg), QByteArray());
    QCOMPARE(f.transport.calls.size(), size_t(3));
    QCOMPARE(B(f.transport.calls[1].url), QByteArray("http://dir.example/bn/WbUpdate.exe?"));
    // The lookup sends the key without its leading $, so $k1 is asked for as k1. The outer
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(f.fields(1), (QList<QByteArray>{"COMMAND=GETDYN", "HOST=k1"}));
    QCOMPARE(B(f.transport.calls[2].url), QByteArray("http://new.example/bn/WbMessage.exe?"));
    // The same fields again: FROMHOST still names the old host.
    QCOMPARE(f.fields(2), SendFields("old.example", {}, S("hanako%demo")));
    // The connection keeps the new host, so later requests start there without another lookup.
    QCOMPARE(B(f.conn.host), QByteArray("new.example"));
    // The answer, and any request limit it names, came from the new host.
    QCOMPARE(B(f.send.lastHost()), QByteArray("new.example"));
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

// Each row scripts the answers in request order and gives the number of requests they must lead
// to. The last column separates cases that end with the same kind of text but after a different
// number of attempts.
void SendTest::outcomes_data() {
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("dynamic");
    QTest::addColumn<QList<QByteArray>>("answers");  // "" = transport failure
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("msg");
    QTest::addColumn<int>("calls");
    // The status runs from the tab to CR LF: "OK(PGM)2 件の宛先に送信しました". With OK(PGM) removed, the
    // rest is what the user is told. The body line 送信受付完了 is what makes the send accepted.
    const QByteArray done =
        "x\t" + S("OK(PGM)2 件の宛先に送信しました") + "\r\n" + S("送信受付完了") + "\r\n";
    QTest::newRow("accepted: the text after OK(PGM)")
        << QByteArray("h") << QByteArray() << QList<QByteArray>{done} << true
        << S("2 件の宛先に送信しました") << 1;
    // The status is a single blank without OK(PGM), yet the send counts as accepted because the
    // body has the acceptance line. A default text stands in for the missing one.
    QTest::newRow("accepted with an empty status")
        << QByteArray("h") << QByteArray()
        << QList<QByteArray>{"x\t \r\n" + S("送信受付完了") + "\r\n"} << true << S("送信完了") << 1;
    // The dynamic key does not help here: an empty host ends the send before anything is asked,
    // the directory included.
    QTest::newRow("no host: no request") << QByteArray() << QByteArray("$k1") << QList<QByteArray>{}
                                         << false << S("HOST未設定") << 0;
    QTest::newRow("connection failed, no dynamic host")
        << QByteArray("h") << QByteArray() << QList<QByteArray>{QByteArray()} << false
        << B(vmtest::FailedExchangeText("h")) << 1;
    // The text names new.example, the host that failed last, unlike the next row, where no second
    // host was ever reached.
    QTest::newRow("connection failed twice")
        << QByteArray("h") << QByteArray("$k1")
        << QList<QByteArray>{QByteArray(), "x\tOK(PGM)\r\nnew.example", QByteArray()} << false
        << B(vmtest::FailedExchangeText("new.example")) << 3;
    QTest::newRow("the dynamic-host lookup failed too: the first failure is told")
        << QByteArray("h") << QByteArray("$k1")
        << QList<QByteArray>{QByteArray(), "x\t" + S("NG 未登録のホスト") + "\r\n"} << false
        << B(vmtest::FailedExchangeText("h")) << 2;
    QTest::newRow("refused: the status as it came")
        << QByteArray("h") << QByteArray()
        << QList<QByteArray>{"x\t" + S("NG 宛先が見つかりません: a%x") + "\r\n"} << false
        << S("NG 宛先が見つかりません: a%x") << 1;
    // The reverse of the empty status: OK(PGM) is there but the acceptance line is not, so the
    // send is not accepted.
    QTest::newRow("not accepted: the text after OK(PGM)")
        << QByteArray("h") << QByteArray()
        << QList<QByteArray>{"x\t" + S("OK(PGM)受付保留") + "\r\n" + "later\r\n"} << false
        << S("受付保留") << 1;
}

void SendTest::unansweredSendMayHaveArrived_data() {
    QTest::addColumn<QByteArray>("script");  // per request: n never went out whole,
                                             // s sent whole without an answer, a accepted
    QTest::addColumn<bool>("mayHaveArrived");
    QTest::newRow("never went out whole: not delivered") << QByteArray("n") << false;
    QTest::newRow("sent whole, no answer: may be delivered") << QByteArray("s") << true;
    // The second failure alone would mean not delivered. The first request had gone out whole,
    // though, and that is not forgotten.
    QTest::newRow("sent whole, then not at the moved host either") << QByteArray("shn") << true;
    // An accepted answer settles the question, so the doubt left by the first request is cleared.
    QTest::newRow("sent whole, then accepted at the moved host") << QByteArray("sha") << false;
}

void SendTest::unansweredSendMayHaveArrived() {
    QFETCH(QByteArray, script);
    QFETCH(bool, mayHaveArrived);
    Fixture f;
    f.conn.host = "h";
    // Without a key the send ends after the first failure, so the one-letter scripts need no reply
    // for a lookup.
    f.conn.dynamic = script.size() > 1 ? "$k1" : "";
    for (char c : script) {
        // The starting value is a failed exchange and serves n and s; s differs only in the flag
        // set next. For h and a the whole result is replaced.
        HttpResult r{false, 0, {}, "no answer"};
        r.requestSent = c == 's';
        if (c == 'h') r = HttpResult{true, 200, "x\tOK(PGM)\r\nnew.example", {}};
        if (c == 'a') r = HttpResult{true, 200, "x\tOK(PGM)\r\n" + sj("送信受付完了") + "\r\n", {}};
        // Pushed directly into the queue because this test needs to set requestSent itself.
        f.transport.replies.push_back(r);
    }
    std::string list;
    const TArMastData rec = f.record("a%x", list);
    std::string out;
    // Only a script whose last reply is an acceptance may report success.
    QCOMPARE(f.send.SoushinJikkou(rec, list, out), script.endsWith('a'));
    QCOMPARE(f.send.mayHaveArrived(), mayHaveArrived);
}

void SendTest::outcomes() {
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, dynamic);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, msg);
    QFETCH(int, calls);
    Fixture f;
    f.conn.host = host.toStdString();
    f.conn.dynamic = dynamic.toStdString();
    // An empty entry stands for a failed exchange, so a service answer of zero bytes cannot be
    // scripted in this table.
    for (const QByteArray& a : answers) {
        if (a.isEmpty())
            f.transport.fail();
        else
            f.transport.answer(a.toStdString());
    }
    std::string list;
    const TArMastData rec = f.record("a%x", list);
    std::string out;
    QCOMPARE(f.send.SoushinJikkou(rec, list, out), accepted);
    QCOMPARE(B(out), msg);
    QCOMPARE(int(f.transport.calls.size()), calls);
    // Together with the number of calls this shows that the script was followed to its end.
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

// QTEST_MAIN chooses the application class by the Qt modules in use. The .moc include below is
// needed for the Q_OBJECT class in this .cpp file.
QTEST_MAIN(SendTest)
#include "store/MasterTable.h"
#include "tst_send.moc"
