// The whole client against a real velmora-service on loopback: the windows as
// the program creates them, the real transport, a member who signs in,
// fetches, reads a message and finds its attachment.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <utility>

#include "Database.h"
#include "MainWindowFixture.h"
#include "attach/TFormTenpu.h"
#include "claim/TFormClaim.h"
#include "compose/TFormNewMsg.h"
#include "core/Clock.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "service/ServiceFixture.h"
#include "support/FixedClock.h"
#include "support/HeldTransport.h"
#include "support/Jobs.h"
#include "support/ModalSteps.h"
#include "transport/CurlTransport.h"
#include "ui/AppWindows.h"
#include "ui/TFormMessage.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

namespace {

void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->textEdited(text);
}

// Shows the main window and signs taro in at the world's directory; false
// when the window does not come up (the caller checks it).
[[nodiscard]] bool SignInAsTaro(TFormMain& main, vmtest::ServiceWorld& world) {
    main.show();
    if (!QTest::qWaitForWindowExposed(&main)) return false;
    Type(main.findChild<QLineEdit*>("EdDirectoryHost"), QString::fromStdString(world.host()));
    Type(main.findChild<QLineEdit*>("EdSiteName"), "demo");
    Type(main.findChild<QLineEdit*>("EdNickname"), "taro");
    Type(main.findChild<QLineEdit*>("EdPassword"), "taro-pw");
    main.BtSetsuzokuClick();
    return vmtest::JobsEnded();
}
// One member's client: its own folder, settings and windows, signed in.
struct Client {
    vmtest::MainWindowFixture f;
    std::unique_ptr<SecretBox> box = f.box();
    AppWindows windows = CreateAppWindows(f.settings(), *box);
    TFormMain& main = *windows.main;
    TFormNewMsg& compose = *windows.newMsg;

    Client(const vmtest::ServiceWorld& world, const char* nick, const char* password,
           const char* site = "demo") {
        main.show();
        Type(main.findChild<QLineEdit*>("EdDirectoryHost"), QString::fromStdString(world.host()));
        Type(main.findChild<QLineEdit*>("EdSiteName"), QString::fromLatin1(site));
        Type(main.findChild<QLineEdit*>("EdNickname"), nick);
        Type(main.findChild<QLineEdit*>("EdPassword"), password);
        main.BtSetsuzokuClick();
        if (!vmtest::JobsEnded()) vmtest::EndOfTest::report("the sign-in never ended");
    }
    template <typename T>
    T* part(const char* name) {
        return compose.findChild<T*>(QString::fromLatin1(name));
    }
    vm::RecordView record(int row) { return main.store().at(row); }
    // Types a message into the compose window.
    void write(const QString& to, const QString& title, const QString& body = {}) {
        part<QLineEdit>("EditAtesaki")->setText(to);
        part<QLineEdit>("EditTitle")->setText(title);
        part<QPlainTextEdit>("MemoHonbun")->setPlainText(body);
    }
    void showRow(int listRow) {
        auto* list = main.findChild<QTreeView*>("LViewData");
        list->setCurrentIndex(main.listModel().index(listRow, 0));
        main.LViewDataClick();
    }
};

// Site demo with taro and hanako, and further members of it.
struct DemoWorld {
    vmtest::ServiceWorld world;
    vm::service::Site demo = world.addSite("demo", 0, {}, true);
    explicit DemoWorld(std::initializer_list<const char*> more = {}) {
        world.addMember(demo, "taro", "taro-pw");
        world.addMember(demo, "hanako", "hanako-pw");
        for (const char* nick : more) world.addMember(demo, nick, std::string(nick) + "-pw");
    }
    // A letter from hanako waiting for taro (title "title"); false when the
    // service did not take it.
    [[nodiscard]] bool letterFromHanako() {
        return vmtest::PostForm(world.port(), "WbMessage.exe?",
                                vmtest::SendFields(demo, "hanako", "hanako-pw", "taro%demo",
                                                   "2026/03/01 10:00:00"))
            .ok();
    }
};

// taro signed in, a letter from hanako waiting for him, and his requests on
// the real transport, which the test can hold (declared first, it outlives
// the windows' jobs).
struct HeldTaro {
    DemoWorld d;
    CurlTransport curl;
    vmtest::HeldTransport held{curl};
    bool letter = d.letterFromHanako();
    Client taro{d.world, "taro", "taro-pw"};
    HeldTaro() { taro.main.useTransport(held); }
};

// The real transport, with the user's 中止 pressed on the wait popup at a
// chosen moment of the next requests that offer it: before the exchange
// starts (libcurl ends it), or as the service's answer has come (it is
// dropped, as libcurl drops one stopped in its last bytes).
struct StoppingTransport : HttpTransport {
    enum class When { Never, BeforeStart, AsAnswered };
    CurlTransport curl;
    QPushButton* stopButton = nullptr;
    When when = When::Never;
    int stops = 0;
    QString noteWhenStopped;  // what the popup said as 中止 was pressed

    HttpResult post(const HttpPost& request) override {
        // A job's request (on a worker) offers 中止 whenever it can be stopped.
        const bool offered =
            request.stop.stop_possible() &&
            (!onGuiThread() || (stopButton->isVisible() && stopButton->isEnabled()));
        if (offered && when == When::BeforeStart) press();
        HttpResult result = curl.post(request);
        if (offered && when == When::AsAnswered && result.ok) {
            // The whole request went out before the stop, as libcurl reports it.
            TransferProgress sent;
            sent.requestSent = true;
            if (request.progress) request.progress(sent);
            press();
            result = HttpResult{};
            result.stopped = request.stop.stop_requested();
            result.requestSent = true;
        }
        return result;
    }
    HttpResult get(const std::string& url) override { return curl.get(url); }

  private:
    static bool onGuiThread() { return QThread::currentThread() == qApp->thread(); }
    // The user's press, on the window's thread: from a job's worker it is
    // queued after what the request told the popup, and waited for.
    void press() {
        const auto click = [this] {
            ++stops;
            noteWhenStopped =
                stopButton->parentWidget()->findChild<QLabel*>("LabelMessage")->text();
            stopButton->click();
        };
        if (onGuiThread()) {
            click();
            return;
        }
        QSemaphore pressed;
        QMetaObject::invokeMethod(
            stopButton,
            [&] {
                click();
                pressed.release();
            },
            Qt::QueuedConnection);
        pressed.acquire();
    }
};

}  // namespace

class TstEndToEnd : public QObject {
    Q_OBJECT
  private slots:
    void signInFetchReadAndFindAttachment();
    void reportAMessageAndListSites();
    void sendReceiveAndReplyToAll();
    void replyToAllAcrossSitesReachesTheMembersWritten();
    void aFileGoesWithItsMessageOnly();
    void retryAfterALostAnswerDeliversOnce();
    void messageCutOffByTheEndIsADraftToSendLater();
    void ownSentMessageWaitsForTheRealConfirmation();
    void onlyWhatTheViewerShowedIsConfirmed();
    void stoppedRequestsLoseNothing_data();
    void stoppedRequestsLoseNothing();
    void fetchDuringASendEitherFirst_data();
    void fetchDuringASendEitherFirst();
    void closeDuringAFetchWaitsAndKeepsWhatCame();
};

void TstEndToEnd::signInFetchReadAndFindAttachment() {
    vmtest::ServiceWorld world;
    const auto demo = world.addSite("demo", 0, {}, true);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    // A name dated with the current year keeps its name on download; an
    // undated one gets a stamped name. The viewer lists both.
    const std::string year = std::to_string(LocalNow().tm_year + 1900);
    const std::string attachName = sj("資料_") + year + ".txt";
    const std::string content = sj("添付の中身\r\n");
    auto sent = vmtest::PostMultipart(
        world.port(),
        vmtest::SendFields(demo, "hanako", "hanako-pw", "taro%demo", "2026/03/01 10:00:00",
                           sj("ようこそ"), sj("本文一行目\r\n二行目")),
        {{sj("C:\\書類\\") + attachName, content}, {sj("C:\\書類\\見積.pdf"), "quote"}});
    QVERIFY2(sent.ok(), sent.content.constData());

    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows windows = CreateAppWindows(f.settings(), *box);
    TFormMain& main = *windows.main;
    auto child = [&](const char* name) { return main.findChild<QWidget*>(name); };

    QVERIFY(SignInAsTaro(main, world));
    QCOMPARE(main.findChild<QLabel*>("LabelHost")->text(), QString::fromStdString(world.host()));
    QVERIFY(!main.findChild<QLabel*>("LabelSysUser")->text().isEmpty());
    QCOMPARE(f.stored(settings::kSetting, settings::kLabelHost).toString(),
             QString::fromStdString(world.host()));

    main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(main.store().MasterCount(), 1);
    QVERIFY(main.timer1Enabled());
    // An undated name is stored under a stamped name, and is listed all the same.
    QCOMPARE(QDir(f.path("ATTACH")).entryList(QDir::Files).size(), 2);
    QVERIFY(QFile::exists(f.path("ATTACH/" + QString::fromStdString(Cp932ToUtf8(attachName)))));
    QCOMPARE(main.selectedTreeNode(), 1);
    QCOMPARE(main.listModel().rowCount(), 1);

    auto* list = main.findChild<QTreeView*>("LViewData");
    list->setCurrentIndex(main.listModel().index(0, 0));
    main.LViewDataClick();
    QCOMPARE(main.findChild<QLabel*>("LabelTitle")->text(), QString("ようこそ"));
    QCOMPARE(B(main.store().at(0)[slot::Folder]), B(texts().folderNames[kRead]));
    QVERIFY(child("BtTenpu")->isVisibleTo(&main));

    main.BtTenpuClick();
    auto* items = windows.tenpu->findChild<QListWidget*>("LViewTenpu");
    QCOMPARE(items->count(), 2);
    QCOMPARE(items->item(0)->text(), QString::fromStdString(Cp932ToUtf8(attachName)));
    QCOMPARE(items->item(1)->text(), QString("見積.pdf"));

    // Nothing new the second time, and the table stays as it was.
    main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(main.store().MasterCount(), 1);
    QCOMPARE(main.statusText(), QString("新着メッセージ無し"));

    // A refused fetch says why, and 最終チェック時刻 stays at the last check
    // the service answered.
    auto* jikoku = main.findChild<QLabel*>("LabelJikoku");
    jikoku->setText(QStringLiteral("2026/03/01 09:00:01"));
    main.connection().curPass = "wrong-pw";
    main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(main.statusText(), QString("ニックネームまたはパスワードが違います"));
    QCOMPARE(jikoku->text(), QString("2026/03/01 09:00:01"));
    QCOMPARE(main.store().MasterCount(), 1);
    // Over 送信箱, whose list the fetch shows again for the confirmations it
    // collected, the reason stays too.
    main.selectTreeNode(kSent);
    main.TreeVClick();
    main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(main.statusText(), QString("ニックネームまたはパスワードが違います"));
}

// taro reports a message from hanako; the directory keeps the claim. Then he
// looks up the public sites.
void TstEndToEnd::reportAMessageAndListSites() {
    vmtest::ServiceWorld world;
    const auto demo = world.addSite("demo", 0, {}, true);
    world.addSite("hidden", 0, {}, false);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    auto sent =
        vmtest::PostForm(world.port(), "WbMessage.exe?",
                         vmtest::SendFields(demo, "hanako", "hanako-pw", "taro%demo",
                                            "2026/03/01 10:00:00", sj("広告"), sj("買いませんか")));
    QVERIFY2(sent.ok(), sent.content.constData());

    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows windows = CreateAppWindows(f.settings(), *box);
    TFormMain& main = *windows.main;
    QVERIFY(SignInAsTaro(main, world));
    main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(main.store().MasterCount(), 1);
    main.findChild<QTreeView*>("LViewData")->setCurrentIndex(main.listModel().index(0, 0));
    main.LViewDataClick();
    const TArMastData before(main.store().at(0));

    TFormClaim& claim = *windows.claim;
    vmtest::ModalSteps steps;
    steps.when<TFormClaim>([&](TFormClaim*) {
        claim.findChild<QCheckBox*>("CkKankei")->setChecked(true);
        claim.findChild<QPlainTextEdit*>("MemoComment")->setPlainText("知らない人です");
        claim.findChild<QPushButton*>("Button1")->click();
    });
    main.BtClaimClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(steps.ran, 1);
    QCOMPARE(main.statusText(), QString("報告完了"));
    QCOMPARE(main.store().MasterCount(), 1);
    QVERIFY(main.store().at(0) == before);

    service::Database db(service::Database::FileIn(world.dataDir()));
    service::Statement st(db.handle(),
                          "SELECT from_name, from_date, title, kankei, claim, comment, to_name "
                          "FROM claims");
    QVERIFY(st.step());
    QCOMPARE(B(st.bytes(0)), B(before[slot::FromName]));
    QCOMPARE(B(st.bytes(1)), B(before[slot::Soushinbi]));
    QCOMPARE(B(st.bytes(2)), B(sj("広告")));
    QCOMPARE(B(st.bytes(3)), B(sj("知人")));
    QCOMPARE(B(st.bytes(4)), B(sj("関係不正")) + "\t");
    QCOMPARE(B(st.bytes(5)), B(sj("知らない人です")));
    QCOMPARE(B(st.bytes(6)), B(before[slot::ToName]));
    QVERIFY(!st.step());

    main.G1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(main.findChild<QPlainTextEdit*>("MemoHonbun")->toPlainText(),
             QString("(公開サイト一覧)\n\ndemo\n"));
    QCOMPARE(main.statusText(), QString("取得完了"));
}

void TstEndToEnd::sendReceiveAndReplyToAll() {
    vmtest::ServiceWorld world;
    const auto demo = world.addSite("demo", 0, {}, true);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    world.addMember(demo, "jiro", "jiro-pw");
    // A name dated with the current year keeps its name on download.
    const QString year = QString::number(LocalNow().tm_year + 1900);
    const QString attachName = "議事録_" + year + ".txt";
    static const char kBytes[] = "\x00\x01\xff\r\n\x82\xa0 bytes as they are";
    const QByteArray content(kBytes, sizeof kBytes - 1);
    QTemporaryDir files;
    const QString path = files.filePath(attachName);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    Client taro(world, "taro", "taro-pw");
    taro.main.TenpuList().push_back(QFile::encodeName(path).toStdString());
    taro.main.BtNewClick();
    taro.part<QLineEdit>("EditAtesaki")->setText("hanako%demo　jiro％demo");
    taro.part<QLineEdit>("EditTitle")->setText("会議の件");
    taro.part<QPlainTextEdit>("MemoHonbun")->setPlainText("一行目\n二行目");
    taro.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.compose.statusText(), QString("2 件の宛先に送信しました"));
    QCOMPARE(taro.main.store().MasterCount(), 1);
    QCOMPARE(B(taro.record(0)[slot::Folder]), B(sj("送信箱")));
    QCOMPARE(B(taro.record(0)[slot::ToName]), QByteArray("hanako%demo,jiro%demo"));
    QCOMPARE(taro.main.selectedTreeNode(), 3);
    QCOMPARE(taro.main.listModel().rowCount(), 1);

    Client hanako(world, "hanako", "hanako-pw");
    hanako.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.main.store().MasterCount(), 1);
    const RecordView got = hanako.record(0);
    QCOMPARE(B(got[slot::Title]), B(sj("会議の件")));
    QCOMPARE(B(got[slot::Honbun]), B(sj("一行目\r\n二行目")));
    QCOMPARE(B(got[slot::FromDate]), B(taro.record(0)[slot::FromDate]));
    QDir attach(hanako.f.path("ATTACH"));
    QCOMPARE(attach.entryList(QDir::Files), QStringList{attachName});
    QFile downloaded(attach.filePath(attachName));
    QVERIFY(downloaded.open(QIODevice::ReadOnly));
    QCOMPARE(downloaded.readAll(), content);

    hanako.showRow(0);
    hanako.main.findChild<QToolButton*>("BtAll")->click();
    // Everybody but hanako herself.
    QCOMPARE(hanako.part<QLineEdit>("EditAtesaki")->text(), QString("taro%demo,jiro%demo"));
    QCOMPARE(hanako.part<QLineEdit>("EditTitle")->text(), QString("Re: 会議の件"));
    hanako.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.main.store().MasterCount(), 2);
    QCOMPARE(B(hanako.record(1)[slot::Folder]), B(sj("送信箱")));

    taro.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.main.store().MasterCount(), 2);
    const RecordView reply = taro.record(1);
    QCOMPARE(B(reply[slot::FromName]), QByteArray("hanako"));
    QCOMPARE(B(reply[slot::Title]), B(sj("Re: 会議の件")));
    QCOMPARE(B(reply[slot::Honbun]), B(sj(">一行目\r\n>二行目")));

    // jiro got both messages as well.
    const auto jiro = vmtest::PostForm(world.port(), "WbMessage.exe?",
                                       vmtest::FetchFields(false, demo, "jiro", "jiro-pw"));
    QVERIFY2(jiro.ok(), jiro.content.constData());
    QCOMPARE(vmtest::Lines(jiro.body()).size(), size_t(2));
}

// taro%demo writes to kenji%tokyo and to hanako of his own site, typed
// without a site. kenji's 全員に返信 must reach that hanako, not the hanako of
// tokyo, though the service resolves a bare nickname on the sender's site.
void TstEndToEnd::replyToAllAcrossSitesReachesTheMembersWritten() {
    vmtest::ServiceWorld world;
    const auto demo = world.addSite("demo", 0, {}, true);
    const auto tokyo = world.addSite("tokyo", 0, {}, true);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    world.addMember(tokyo, "kenji", "kenji-pw");
    world.addMember(tokyo, "hanako", "tokyo-hanako-pw");

    Client taro(world, "taro", "taro-pw");
    taro.main.BtNewClick();
    taro.write("kenji%tokyo, hanako", "two sites", "body");
    taro.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.compose.statusText(), QString("2 件の宛先に送信しました"));
    QCOMPARE(B(taro.record(0)[slot::ToName]), QByteArray("kenji%tokyo,hanako%demo"));
    QCOMPARE(B(taro.record(0)[slot::ToList]), QByteArray("kenji%tokyo,hanako%demo"));

    Client kenji(world, "kenji", "kenji-pw", "tokyo");
    kenji.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(kenji.main.store().MasterCount(), 1);
    kenji.showRow(0);
    kenji.main.findChild<QToolButton*>("BtAll")->click();
    QCOMPARE(kenji.part<QLineEdit>("EditAtesaki")->text(), QString("taro%demo,hanako%demo"));
    kenji.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(kenji.compose.statusText(), QString("2 件の宛先に送信しました"));

    const auto fetch = [&](const vm::service::Site& site, const char* nick, const char* pw) {
        return vmtest::PostForm(world.port(), "WbMessage.exe?",
                                vmtest::FetchFields(false, site, nick, pw));
    };
    const auto demoHanako = fetch(demo, "hanako", "hanako-pw");
    QVERIFY2(demoHanako.ok(), demoHanako.content.constData());
    QCOMPARE(vmtest::Lines(demoHanako.body()).size(), size_t(2));  // taro's and kenji's
    const auto tokyoHanako = fetch(tokyo, "hanako", "tokyo-hanako-pw");
    QVERIFY2(tokyoHanako.ok(), tokyoHanako.content.constData());
    QCOMPARE(vmtest::Lines(tokyoHanako.body()).size(), size_t(0));
}

namespace {

// The real transport, losing the answer to the first SENDWIN after the
// service has stored the message, as a connection broken on the way back.
struct LosingFirstSendAnswer : HttpTransport {
    CurlTransport real;
    int sends = 0;
    HttpResult post(const HttpPost& p) override {
        HttpResult r = real.post(p);
        const bool send =
            std::find(p.fields.begin(), p.fields.end(), "COMMAND=SENDWIN") != p.fields.end();
        if (send && sends++ == 0) {
            // As libcurl tells a connection broken after the request went out.
            HttpResult lost{false, 0, {}, "answer lost"};
            lost.requestSent = true;
            lost.failure = HttpResult::Failure::Broken;
            return lost;
        }
        return r;
    }
    HttpResult get(const std::string& url) override { return real.get(url); }
};

// The real transport; a SENDWIN never reaches the service and fails.
struct FrozenSend : HttpTransport {
    CurlTransport real;
    HttpResult post(const HttpPost& p) override {
        const bool send =
            std::find(p.fields.begin(), p.fields.end(), "COMMAND=SENDWIN") != p.fields.end();
        if (!send) return real.post(p);
        return HttpResult{false, 0, {}, "no answer"};
    }
    HttpResult get(const std::string& url) override { return real.get(url); }
};

}  // namespace

// taro closes the program while his send waits and then fails: the message
// is in 草稿 at the next start, which says so. Opened from there (Enter on
// its row) and sent, it reaches hanako and the draft moves to 削除済み.
void TstEndToEnd::messageCutOffByTheEndIsADraftToSendLater() {
    DemoWorld d;
    vmtest::ServiceWorld& world = d.world;

    Client taro(world, "taro", "taro-pw");
    FrozenSend frozen;
    vmtest::HeldTransport held(frozen);
    taro.main.useTransport(held);
    taro.main.BtNewClick();
    taro.write("hanako%demo", "書きかけ", "届けたい本文");
    QSignalSpy closed(&taro.main, &TFormMain::formClosed);
    held.gate.hold();
    taro.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(held.gate.held());
    taro.compose.close();
    taro.main.close();
    held.gate.release();
    QVERIFY(vmtest::JobsEnded());
    QTRY_COMPARE(closed.count(), 1);

    // The next start on the same folder.
    auto box = taro.f.box();
    AppWindows again = CreateAppWindows(taro.f.settings(), *box);
    TFormMain& main = *again.main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY(main.statusText().contains("草稿に保存しました"));
    QCOMPARE(main.store().MasterCount(), 1);
    QCOMPARE(B(main.store().at(0)[slot::Folder]), B(sj("草稿")));
    main.selectTreeNode(kDraft);
    main.TreeVClick();
    auto* list = main.findChild<QTreeView*>("LViewData");
    list->setCurrentIndex(main.listModel().index(0, 0));
    main.LViewDataKeyUp(Qt::Key_Return);
    TFormNewMsg& compose = *again.newMsg;
    QVERIFY(compose.isVisible());
    QCOMPARE(compose.findChild<QLineEdit*>("EditTitle")->text(), QString("書きかけ"));
    compose.findChild<QPushButton*>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(compose.statusText(), QString("1 件の宛先に送信しました"));
    QCOMPARE(main.store().MasterCount(), 2);
    QCOMPARE(B(main.store().at(0)[slot::Folder]), B(sj("削除済み")));
    QCOMPARE(B(main.store().at(1)[slot::Folder]), B(sj("送信箱")));

    Client hanako(world, "hanako", "hanako-pw");
    hanako.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.main.store().MasterCount(), 1);
    QCOMPARE(B(hanako.record(0)[slot::Honbun]), B(sj("届けたい本文")));
}

// taro looks at his own sent message under the root: it stays in 送信箱,
// unconfirmed, so hanako's confirmation finds it when she reads it.
void TstEndToEnd::ownSentMessageWaitsForTheRealConfirmation() {
    DemoWorld d;
    vmtest::ServiceWorld& world = d.world;

    Client taro(world, "taro", "taro-pw");
    taro.main.BtNewClick();
    taro.write("hanako%demo", "確認して");
    taro.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.main.store().MasterCount(), 1);
    taro.main.selectTreeNode(kRoot);
    taro.main.TreeVClick();
    taro.showRow(0);
    QCOMPARE(B(taro.record(0)[slot::Folder]), B(sj("送信箱")));
    QCOMPARE(B(taro.record(0)[slot::Kakuninbi]), B(texts().midoku));

    vmtest::FixedClock clock(2026, 5, 6, 7, 8, 9);
    Client hanako(world, "hanako", "hanako-pw");
    hanako.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    hanako.showRow(0);
    QCOMPARE(B(hanako.record(0)[slot::Folder]), B(sj("既読")));

    taro.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(B(taro.record(0)[slot::Folder]), B(sj("送信箱")));
    QCOMPARE(B(taro.record(0)[slot::Kakuninbi]), QByteArray("2026/05/06 07:08:09"));
}

// hanako reads the first of two messages, deletes it and sends one: the
// second, selected after the delete but never shown, stays unconfirmed at
// taro's end, and after the send the viewer shows nothing to reply to.
void TstEndToEnd::onlyWhatTheViewerShowedIsConfirmed() {
    DemoWorld d;
    vmtest::ServiceWorld& world = d.world;
    Client taro(world, "taro", "taro-pw");
    int second = 0;
    for (const char* title : {"一通目", "二通目"}) {
        // Apart by a second: a confirmation names its message by sender and stamp.
        vmtest::FixedClock clock(2026, 5, 6, 7, 8, ++second);
        taro.main.BtNewClick();
        taro.write("hanako%demo", title);
        taro.part<QPushButton>("SpeedButton1")->click();
        QVERIFY(vmtest::JobsEnded());
    }
    QCOMPARE(taro.main.store().MasterCount(), 2);

    Client hanako(world, "hanako", "hanako-pw");
    hanako.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.main.listModel().rowCount(), 2);
    hanako.showRow(0);
    const QString first = hanako.main.findChild<QLabel*>("LabelTitle")->text();
    hanako.main.BtSakujoClick();
    QCOMPARE(hanako.main.listModel().rowCount(), 1);
    QCOMPARE(hanako.main.findChild<QLabel*>("LabelTitle")->text(), QString());
    hanako.main.BtNewClick();
    hanako.write("taro%demo", "返事");
    hanako.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.main.selectedTreeNode(), int(kSent));
    QCOMPARE(hanako.main.findChild<QLabel*>("LabelTitle")->text(), QString());
    QVERIFY(!hanako.main.findChild<QToolButton*>("BtHenshin")->isEnabled());
    int row = -1;
    QVERIFY(!hanako.main.GetSelectedIndex(row));

    taro.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    for (int r = 0; r < 2; ++r) {
        const bool shown =
            QString::fromStdString(Cp932ToUtf8(std::string(taro.record(r)[slot::Title]))) == first;
        QCOMPARE(B(taro.record(r)[slot::Kakuninbi]) == B(texts().midoku), !shown);
    }
}

// The service stored taro's message but its answer was lost: it goes to 送信待ち
// unchanged; taro's next fetch sends it again; hanako gets one copy, taro files one.
void TstEndToEnd::retryAfterALostAnswerDeliversOnce() {
    DemoWorld d;
    vmtest::ServiceWorld& world = d.world;

    Client taro(world, "taro", "taro-pw");
    LosingFirstSendAnswer losing;
    taro.main.useTransport(losing);
    taro.main.BtNewClick();
    taro.write("hanako%demo", "一度だけ", "本文");
    taro.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QVERIFY(taro.compose.statusText().startsWith("送信結果不明のため、同じ内容のまま送信待ち"));
    QCOMPARE(taro.main.store().folderOf(0), int(kOutbox));
    taro.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.main.statusText(), QString("送信待ちのメッセージを送信しました : 1 件"));
    QCOMPARE(losing.sends, 2);
    QCOMPARE(taro.main.store().MasterCount(), 1);
    QCOMPARE(taro.main.store().folderOf(0), int(kSent));

    Client hanako(world, "hanako", "hanako-pw");
    hanako.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.main.store().MasterCount(), 1);
    QCOMPARE(B(hanako.record(0)[slot::Title]), B(sj("一度だけ")));
    QCOMPARE(B(hanako.record(0)[slot::FromDate]), B(taro.record(0)[slot::FromDate]));
}

// taro sends hanako a file, then erases everything and writes to jiro: jiro
// gets no file, and the attachment window shows none for the new message.
void TstEndToEnd::aFileGoesWithItsMessageOnly() {
    DemoWorld d{"jiro"};
    vmtest::ServiceWorld& world = d.world;
    QTemporaryDir files;
    const QString path = files.filePath("plan.txt");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("only for hanako");
    }

    Client taro(world, "taro", "taro-pw");
    taro.main.BtNewClick();
    QTimer::singleShot(0, &taro.compose, [&] {
        taro.windows.tenpu->SetTenpuFile(QFile::encodeName(path).toStdString());
        taro.windows.tenpu->close();
    });
    taro.compose.T2Click();
    QTRY_VERIFY(!taro.windows.tenpu->isVisible());
    taro.write("hanako%demo", "資料");
    taro.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.main.store().MasterCount(), 1);

    taro.main.BtNewClick();
    taro.compose.A1Click();
    taro.write("jiro%demo", "別件");
    QStringList listed{"unset"};
    QTimer::singleShot(0, &taro.compose, [&] {
        listed.clear();
        auto* items = taro.windows.tenpu->findChild<QListWidget*>("LViewTenpu");
        for (int i = 0; i < items->count(); ++i) listed << items->item(i)->text();
        taro.windows.tenpu->close();
    });
    taro.compose.T2Click();
    QTRY_VERIFY(!taro.windows.tenpu->isVisible());
    QCOMPARE(listed, QStringList{});
    QVERIFY(!taro.part<QLabel>("LabelTenpu")->isVisible());
    taro.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.main.store().MasterCount(), 2);

    Client hanako(world, "hanako", "hanako-pw");
    hanako.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.main.store().MasterCount(), 1);
    QCOMPARE(B(hanako.record(0)[slot::Tenpu]), QByteArray("plan.txt"));
    Client jiro(world, "jiro", "jiro-pw");
    jiro.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(jiro.main.store().MasterCount(), 1);
    QCOMPARE(B(jiro.record(0)[slot::Title]), B(sj("別件")));
    QCOMPARE(B(jiro.record(0)[slot::Tenpu]), QByteArray());
    QCOMPARE(world.count("attachments"), 1LL);
}

void TstEndToEnd::stoppedRequestsLoseNothing_data() {
    QTest::addColumn<int>("when");
    QTest::newRow("stopped before the exchange") << int(StoppingTransport::When::BeforeStart);
    QTest::newRow("stopped as the answer came") << int(StoppingTransport::When::AsAnswered);
}

void TstEndToEnd::stoppedRequestsLoseNothing() {
    QFETCH(int, when);
    vmtest::ServiceWorld world;
    const auto demo = world.addSite("demo", 0, {}, true);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    auto sent = vmtest::PostForm(
        world.port(), "WbMessage.exe?",
        vmtest::SendFields(demo, "hanako", "hanako-pw", "taro%demo", "2026/03/01 10:00:00"));
    QVERIFY2(sent.ok(), sent.content.constData());

    Client taro(world, "taro", "taro-pw");
    StoppingTransport stopping;
    stopping.stopButton = taro.windows.message->findChild<QPushButton*>("BtStop");
    QVERIFY(stopping.stopButton);
    taro.main.useTransport(stopping);
    QVERIFY(!taro.main.findChild<QCheckBox*>("CkNokosu")->isChecked());  // GETDEL

    // A stopped fetch adds nothing and says so; the next one brings the message.
    stopping.when = StoppingTransport::When(when);
    taro.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(stopping.stops, 1);
    QCOMPARE(taro.main.statusText(), QString("通信を中止しました"));
    QCOMPARE(taro.main.store().MasterCount(), 0);
    QVERIFY(!taro.windows.message->isVisible());
    QVERIFY(!stopping.stopButton->isVisibleTo(taro.windows.message.get()));
    QVERIFY(taro.main.timer1Enabled());
    stopping.when = StoppingTransport::When::Never;
    taro.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.main.store().MasterCount(), 1);
    QCOMPARE(B(taro.record(0)[slot::Title]), QByteArray("title"));

    // A stopped send keeps the compose window and what it holds, and files
    // nothing; sent again, it arrives once.
    taro.main.BtNewClick();
    taro.part<QLineEdit>("EditAtesaki")->setText("hanako%demo");
    taro.part<QLineEdit>("EditTitle")->setText("stop me");
    taro.part<QPlainTextEdit>("MemoHonbun")->setPlainText("kept");
    stopping.when = StoppingTransport::When(when);
    taro.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    // Stopped before it went out, it cannot have arrived; stopped after, it may have.
    if (stopping.when == StoppingTransport::When::BeforeStart) {
        QCOMPARE(taro.compose.statusText(), QString("送信失敗 : 通信を中止しました"));
    } else {
        QVERIFY(stopping.noteWhenStopped.contains("中止しても相手に届いている可能性があります"));
        QCOMPARE(taro.compose.statusText(),
                 QString("送信結果不明 : 通信を中止しました (相手に届いている可能性があります。"
                         "内容を変えずに送信し直せば、二重には届きません)"));
    }
    QVERIFY(taro.compose.isVisible());
    QCOMPARE(taro.part<QLineEdit>("EditAtesaki")->text(), QString("hanako%demo"));
    QCOMPARE(taro.part<QLineEdit>("EditTitle")->text(), QString("stop me"));
    QCOMPARE(taro.part<QPlainTextEdit>("MemoHonbun")->toPlainText(), QString("kept"));
    QCOMPARE(taro.main.store().MasterCount(), 1);
    stopping.when = StoppingTransport::When::Never;
    taro.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.main.store().MasterCount(), 2);

    Client hanako(world, "hanako", "hanako-pw");
    hanako.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    int stopMe = 0;
    for (int r = 0; r < hanako.main.store().MasterCount(); ++r)
        stopMe += hanako.record(r)[slot::Title] == "stop me";
    // Stopped as the answer came, the service had taken it: the retry keeps
    // the stamp, so it arrives once all the same.
    QCOMPARE(stopMe, 1);
}

void TstEndToEnd::fetchDuringASendEitherFirst_data() {
    QTest::addColumn<bool>("sendAnsweredFirst");
    QTest::newRow("the fetch ends first") << false;
    QTest::newRow("the send ends first") << true;
}

// taro's send waits on the network; meanwhile his fetch runs. Each ends when
// its own answer comes, in either order: the message received and the one
// sent are both filed once, and hanako gets hers once.
void TstEndToEnd::fetchDuringASendEitherFirst() {
    QFETCH(bool, sendAnsweredFirst);
    HeldTaro h;
    QVERIFY(h.letter);
    Client& taro = h.taro;
    vmtest::RequestGate& gate = h.held.gate;
    taro.main.BtNewClick();
    taro.write("hanako%demo", "during a fetch", "body");
    gate.hold();
    taro.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(gate.held(1));
    taro.main.BtGetClick();
    QVERIFY(gate.held(2));
    QVERIFY(taro.compose.sending());
    QVERIFY(taro.main.fetchRunning());
    // Request 0 is the send, 1 the fetch.
    gate.let(sendAnsweredFirst ? 0 : 1);
    if (sendAnsweredFirst) {
        QVERIFY(QTest::qWaitFor([&] { return !taro.compose.sending(); }));
        QVERIFY(taro.main.fetchRunning());
        QCOMPARE(B(taro.record(0)[slot::Title]), QByteArray("during a fetch"));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return !taro.main.fetchRunning(); }));
        QVERIFY(taro.compose.sending());
        QCOMPARE(B(taro.record(0)[slot::Title]), QByteArray("title"));
    }
    QCOMPARE(taro.main.store().MasterCount(), 1);
    gate.release();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.main.store().MasterCount(), 2);
    QStringList folders;
    for (int row = 0; row < 2; ++row)
        folders << QString::fromStdString(Cp932ToUtf8(std::string(taro.record(row)[slot::Folder])));
    folders.sort();
    QCOMPARE(folders, (QStringList{"受信箱", "送信箱"}));
    Client hanako(h.d.world, "hanako", "hanako-pw");
    hanako.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.main.store().MasterCount(), 1);
    QCOMPARE(B(hanako.record(0)[slot::Title]), QByteArray("during a fetch"));
}

// taro closes the program while his fetch (GETDEL) waits for its answer: the
// close waits, says so, and ends once the answer is in; what came is saved.
void TstEndToEnd::closeDuringAFetchWaitsAndKeepsWhatCame() {
    HeldTaro h;
    QVERIFY(h.letter);
    Client& taro = h.taro;
    vmtest::RequestGate& gate = h.held.gate;
    QSignalSpy closed(&taro.main, &TFormMain::formClosed);
    gate.hold();
    taro.main.BtGetClick();
    QVERIFY(gate.held());
    taro.main.close();
    QVERIFY(taro.main.isVisible());
    QCOMPARE(closed.count(), 0);
    QCOMPARE(taro.main.statusText(), QString("終了処理中：通信が終わるのを待っています"));
    gate.release();
    QVERIFY(vmtest::JobsEnded());
    QTRY_COMPARE(closed.count(), 1);
    QFile master(taro.f.path("Data/Master.dat"));
    QVERIFY(master.open(QIODevice::ReadOnly));
    QVERIFY(master.readAll().contains("hanako"));
}

QTEST_MAIN(TstEndToEnd)
#include "store/MasterTable.h"
#include "tst_end_to_end.moc"
