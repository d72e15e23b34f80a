// Read confirmations between two members, each with a whole main window on
// the real transport, against a real velmora-service on loopback: taro sends
// to hanako, hanako reads, taro's next fetch shows when; and when taro's host
// cannot be reached, hanako's confirmation goes to the directory server as a
// deposit and still reaches taro; a confirmation that matches nothing is answered
// like any other.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QtTest>

#include "MainWindowFixture.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "protocol/FeedbackOperations.h"
#include "protocol/ServiceClient.h"
#include "service/ServiceFixture.h"
#include "support/ByteLists.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/Jobs.h"
#include "support/RecordingLogSink.h"
#include "transport/CurlTransport.h"

using namespace vm;
using namespace vmtest;
using vmtest::B;
using vmtest::sj;

namespace {

// The real transport, keeping a copy of every post.
struct Tap : HttpTransport {
    CurlTransport curl;
    std::vector<HttpPost> posts;
    HttpResult post(const HttpPost& request) override {
        posts.push_back(request);
        return curl.post(request);
    }
    HttpResult get(const std::string& url) override { return curl.get(url); }
};

// A loopback port where nothing listens.
int DeadPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->textEdited(text);
}

// One member's client in its own folder, signed in through "接続確認".
struct Member {
    vmtest::MainWindowFixture f;
    std::unique_ptr<SecretBox> box = f.box();
    Tap tap;
    std::unique_ptr<TFormMain> w;

    Member(const std::string& directory, const char* site, const char* nick, const char* pw) {
        w = std::make_unique<TFormMain>(f.settings(), *box);
        w->useTransport(tap);
        Type(w->findChild<QLineEdit*>("EdDirectoryHost"), QString::fromStdString(directory));
        Type(w->findChild<QLineEdit*>("EdSiteName"), site);
        Type(w->findChild<QLineEdit*>("EdNickname"), nick);
        Type(w->findChild<QLineEdit*>("EdPassword"), pw);
        w->BtSetsuzokuClick();
        if (!vmtest::JobsEnded()) vmtest::EndOfTest::report("the sign-in never ended");
    }
    void node(FolderId n) {
        w->selectTreeNode(n);
        w->TreeVClick();
    }
    int listRowOf(int record) {
        const auto& rows = w->listModel().recordRows();
        return int(std::find(rows.begin(), rows.end(), record) - rows.begin());
    }
    // A click on the list row showing `record`.
    void show(int record) {
        w->findChild<QTreeView*>("LViewData")
            ->selectionModel()
            ->select(w->listModel().index(listRowOf(record), 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        w->LViewDataClick();
    }
    QByteArray kakuninCell(int record) {
        return B(w->listModel().cell(listRowOf(record), kColConfirmed));
    }
    QByteArray kakuninbi(int record) { return B(w->store().at(record)[slot::Kakuninbi]); }
    QString findLabel(const char* name) { return w->findChild<QLabel*>(name)->text(); }
    QList<QByteArray> lastFields() { return vmtest::Lines(tap.posts.back().fields); }
    QByteArray lastUrl() { return B(tap.posts.back().url); }

    // Sends to `to` as the compose window will: one SENDWIN through the
    // window's own client, then the sent record in 送信箱, unconfirmed.
    // False with the service's `status` when either step fails; the caller
    // checks it.
    [[nodiscard]] bool send(const std::string& to, const std::string& fromDate,
                            const std::string& title) {
        const Connection& c = w->connection();
        const std::vector<std::string> fields = {"FROMHOST=" + c.host,
                                                 "FROMUSER=" + c.sysUser,
                                                 "COMMAND=SENDWIN",
                                                 "TOLIST=",
                                                 "TOHOST=",
                                                 "TOUSER=",
                                                 "TOSITE=",
                                                 "TONAME=" + to,
                                                 "CC=",
                                                 "BCC=",
                                                 "REPLYTO=",
                                                 "FROMSITE=" + c.siteName,
                                                 "FROMNAME=" + c.nickname,
                                                 "FROMDATE=" + fromDate,
                                                 "TITLE=" + title,
                                                 "HONBUN=" + sj("本文"),
                                                 "KANKEI=" + sj("知人"),
                                                 "SHUBETSU=" + sj("一般連絡"),
                                                 "USERPASS=" + c.curPass};
        std::string body;
        w->client().SendHTTP("SENDWIN", c.host, fields, body, status);
        if (body.find(sj("送信受付完了")) == std::string::npos) return false;
        TArMastData& r = w->store().pending();
        r.set(slot::ToName, to);
        r.set(slot::Title, title);
        r.set(slot::Honbun, sj("本文"));
        r.set(slot::FromDate, fromDate);
        r.set(slot::FromName, c.nickname);
        r.set(slot::Kakuninbi, texts().midoku);
        r.set(slot::Soushinbi, fromDate);
        r.set(slot::FromSite, c.siteName);
        r.set(slot::FromHost, c.host);
        r.set(slot::Folder, texts().folderNames[kSent]);
        r.set(slot::FromUser, c.sysUser);
        r.set(slot::Kankei, sj("知人"));
        r.set(slot::Shubetsu, sj("一般連絡"));
        status = "not appended";
        return w->store().appendPending();
    }
    std::string status;  // the last send's
};

}  // namespace

class TstEndToEndFeedback : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void confirmationAndDepositReachTheSender();
};

void TstEndToEndFeedback::confirmationAndDepositReachTheSender() {
    vmtest::ServiceWorld world;
    // taro's site has a changing address, so its confirmations can be deposited.
    const auto alpha = world.addSite("alpha", 0, "dk1");
    const auto demo = world.addSite("demo");
    world.addMember(alpha, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    const QByteArray service = QByteArray::fromStdString(world.host());
    const QByteArray serviceUrl = "http://" + service + "/bn/WbMessage.exe?";

    Member taro(world.host(), "alpha", "taro", "taro-pw");
    Member hanako(world.host(), "demo", "hanako", "hanako-pw");
    QCOMPARE(B(taro.w->connection().dynamic), QByteArray("$dk1"));

    // taro sends; his next fetch asks for confirmations and finds none.
    {
        vmtest::FixedClock clock(2026, 3, 15, 9, 0, 0);
        QVERIFY2(taro.send("hanako%demo", "2026/03/15 09:00:00", "first"), taro.status.c_str());
    }
    taro.node(kSent);
    taro.show(0);
    taro.w->BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.lastFields(),
             (QList<QByteArray>{"COMMAND=GETFEEDBACK", "FROMNAME=taro", "FROMSITE=alpha",
                                "USERPASS=taro-pw", "FROMHOST=" + service,
                                "FROMUSER=" + B(alpha.sysUser)}));
    QCOMPARE(taro.kakuninbi(0), B(texts().midoku));
    QCOMPARE(taro.kakuninCell(0), B(texts().midoku));

    // hanako fetches and reads it: the confirmation goes to taro's host.
    hanako.w->BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.w->store().MasterCount(), 1);
    {
        vmtest::FixedClock clock(2026, 3, 15, 10, 0, 0);
        hanako.show(0);
        QVERIFY(vmtest::JobsEnded());
    }
    QCOMPARE(hanako.findLabel("LabelTitle"), QString("first"));
    QCOMPARE(hanako.lastUrl(), serviceUrl);
    QCOMPARE(hanako.lastFields(),
             (QList<QByteArray>{"COMMAND=FEEDBACK", "TONAME=hanako", "TOHOST=" + service,
                                "TOUSER=" + B(demo.sysUser), "FROMNAME=taro",
                                "FROMDATE=2026/03/15 09:00:00", "FROMUSER=" + B(alpha.sysUser),
                                "FROMHOST=" + service}));

    // taro's next fetch shows when hanako read it, in the list and the viewer.
    taro.w->BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.kakuninbi(0), QByteArray("2026/03/15 10:00:00"));
    QCOMPARE(taro.kakuninCell(0), QByteArray("2026/03/15 10:00:00"));
    QCOMPARE(taro.findLabel("LabelUptime"), QString("2026/03/15 10:00:00"));

    // The deposit: taro's host, as hanako's record names it, cannot be reached.
    {
        vmtest::FixedClock clock(2026, 3, 15, 11, 0, 0);
        QVERIFY2(taro.send("hanako%demo", "2026/03/15 11:00:00", "second"), taro.status.c_str());
    }
    hanako.w->BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.w->store().MasterCount(), 2);
    QCOMPARE(B(hanako.w->store().at(1)[slot::Dynamic]), QByteArray("$dk1"));
    const QByteArray dead = "127.0.0.1:" + QByteArray::number(DeadPort());
    hanako.w->store().setSlot(1, slot::FromHost, dead.toStdString());
    const size_t before = hanako.tap.posts.size();
    {
        RecordingLogSink log;
        vmtest::FixedClock clock(2026, 3, 15, 12, 0, 0);
        hanako.show(1);
        QVERIFY(vmtest::JobsEnded());
        QVERIFY(log.anyLineHolds("OK:COMMAND=FEEDBACK"));
    }
    QCOMPARE(hanako.tap.posts.size(), before + 2);
    QCOMPARE(B(hanako.tap.posts[before].url), "http://" + dead + "/bn/WbMessage.exe?");
    QCOMPARE(hanako.lastUrl(), serviceUrl);
    QCOMPARE(hanako.lastFields(),
             (QList<QByteArray>{"COMMAND=FEEDBACK", "TONAME=hanako", "TOHOST=" + service,
                                "TOUSER=" + B(demo.sysUser), "FROMNAME=taro",
                                "FROMDATE=2026/03/15 11:00:00", "FROMUSER=" + B(alpha.sysUser),
                                "FROMHOST=" + dead, "OPTION=AZUKARI", "DYNAMIC=$dk1"}));

    taro.w->BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.kakuninbi(1), QByteArray("2026/03/15 12:00:00"));
    QCOMPARE(taro.kakuninCell(1), QByteArray("2026/03/15 12:00:00"));
    QCOMPARE(taro.kakuninbi(0), QByteArray("2026/03/15 10:00:00"));

    // A confirmation that matches no letter gets the service's one answer for
    // every confirmation: the client counts it as delivered and deposits nothing.
    hanako.w->store().setSlot(0, slot::FromDate, "2026/03/15 08:00:00");
    FeedbackOperations ops(hanako.w->client(), hanako.w->connection(), hanako.w->store());
    const size_t posted = hanako.tap.posts.size();
    std::string msg;
    QVERIFY(ops.SendFeedBack(0, msg));
    QCOMPARE(B(msg), B(sj("OK(PGM)既読確認を受け付けました")));
    QCOMPARE(hanako.tap.posts.size(), posted + 1);
    QCOMPARE(hanako.lastUrl(), serviceUrl);
    taro.w->BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.kakuninbi(0), QByteArray("2026/03/15 10:00:00"));
}

QTEST_MAIN(TstEndToEndFeedback)
#include "store/MasterTable.h"
#include "tst_end_to_end_feedback.moc"
