// The service's requests end to end over loopback HTTP, as the client sends them.
#include <QtTest>

#include <atomic>
#include <sstream>
#include <thread>

#include "AdminCommands.h"
#include "ServiceFixture.h"
#include "core/TextRoutines.h"

using namespace vmtest;
using vm::service::Site;

namespace {

// These stamps go out as the send date, and a confirmation names its letter by that date. Two
// different values therefore let a test confirm one letter and leave the other alone.
const std::string kDate1 = "2026/03/01 10:00:00";
const std::string kDate2 = "2026/03/01 10:05:00";

// GETHOST body items NAME=value separated by TABs.
std::map<QByteArray, QByteArray> Items(const QByteArray& body) {
    // Each item is cut at its first "=", so a value may itself hold "=" and stays whole: "A=b=c"
    // gives A with "b=c". If a name came twice, the later value would replace the earlier one.
    std::map<QByteArray, QByteArray> out;
    for (const QByteArray& item : body.split('\t')) {
        int eq = item.indexOf('=');
        out[item.left(eq)] = item.mid(eq + 1);
    }
    return out;
}

// Replaces a well-formed time with the fixed word "stamp", so a value set by the running clock can
// be compared. Other text comes back unchanged, which makes a failed QCOMPARE print what the
// service really answered. Only the digit pattern is checked, so month 99 would pass too.
QByteArray Stamp(const QByteArray& s) {
    static const QRegularExpression re("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    return re.match(QString::fromLatin1(s)).hasMatch() ? QByteArray("stamp") : s;
}

}  // namespace

// Every test builds its own world, so no letters, members or counters in a database carry over
// from one slot or data row to the next. Requests are posted to the world's port, and the reply is
// judged by its status text and by the lines and columns of its body. Slots ending in _data supply
// the rows for the slot of the same name. Column numbers count from 0.
class TestServiceProtocol : public QObject {
    Q_OBJECT

    // Two sites on one process: alpha (taro, hanako) and beta (jiro).
    struct Two {
        ServiceWorld w;
        Site alpha, beta;
        // alphaKey goes to alpha only; the deposit tests need it, the others leave it empty. The
        // config must be complete when passed in, since the world is built from it before the
        // sites and members are added.
        explicit Two(const std::string& alphaKey = {}, vm::service::ServiceConfig config = {})
            : w(config) {
            alpha = w.addSite("alpha", 0, alphaKey, true);
            beta = w.addSite("beta", 0, {}, true);
            w.addMember(alpha, "taro", "taro-pw");
            w.addMember(alpha, "hanako", "hanako-pw");
            w.addMember(beta, sj("次郎"), "jiro-pw");
        }
        // The sender is fixed: hanako of alpha with her right password. The reply is returned
        // unchecked, so a caller that relies on the letter having arrived has to verify ok()
        // first.
        Reply send(const std::string& to, const std::string& date,
                   const std::string& title = "title", const std::string& body = "body") {
            return PostForm(w.port(), "WbMessage.exe?",
                            SendFields(alpha, "hanako", "hanako-pw", to, date, title, body));
        }
        // del selects GETDEL, otherwise GET. Site, nickname and password are the caller's, so the
        // same helper reads the boxes of both sites' members.
        Reply fetch(bool del, const Site& s, const std::string& nick, const std::string& pw) {
            return PostForm(w.port(), "WbMessage.exe?", FetchFields(del, s, nick, pw));
        }
    };

  private slots:
    // The three refusals expect one and the same text, so the answer does not tell a wrong
    // password from an unknown nickname. The passwords used are real ones of other members or of
    // another site, which shows that a password counts only together with its own nickname and
    // site.
    void signIn_data() {
        QTest::addColumn<QByteArray>("nick");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("right password")
            << QByteArray("taro") << QByteArray("taro-pw") << true
            << B("OK(PGM)" + sj("サイト「alpha」のtaroさんとして接続できました"));
        QTest::newRow("wrong password") << QByteArray("taro") << QByteArray("hanako-pw") << false
                                        << B(sj("ニックネームまたはパスワードが違います"));
        QTest::newRow("unknown nickname") << QByteArray("nobody") << QByteArray("taro-pw") << false
                                          << B(sj("ニックネームまたはパスワードが違います"));
        QTest::newRow("member of another site") << B(sj("次郎")) << QByteArray("jiro-pw") << false
                                                << B(sj("ニックネームまたはパスワードが違います"));
    }
    // Runs the two requests in the order they depend on each other: the account check is built
    // from the host and user id that GETHOST answered, not from what the fixture knows. A wrong
    // TOHOST or TOUSER item would thus reach the second request.
    void signIn() {
        QFETCH(QByteArray, nick);
        QFETCH(QByteArray, password);
        QFETCH(bool, accepted);
        Two t;
        // The client's connection check: host lookup, then the account check there.
        Reply host =
            PostForm(t.w.port(), "WbMessage.exe?", {{"COMMAND", "GETHOST"}, {"TOSITE", "alpha"}});
        QVERIFY(host.ok());
        auto items = Items(host.body());
        Site s = t.alpha;
        // items is indexed with [], so an item lacking in the answer would give an empty string
        // here rather than stop the test; the status comparison below then has to catch it.
        s.host = items["TOHOST"].toStdString();
        s.sysUser = items["TOUSER"].toStdString();
        Reply check = PostForm(t.w.port(), "WbMessage.exe?",
                               CheckFields(s, nick.toStdString(), password.toStdString()));
        // A refused sign-in is still HTTP 200. The verdict stands in the answer's text, so the
        // HTTP code and ok() are compared separately.
        QCOMPARE(check.http, 200);
        QCOMPARE(check.ok(), accepted);
        QTEST(check.status(), "status");
    }

    // Each row gives the number of password checks one request may cost. Both a member with a
    // wrong password and an unknown nickname must reach exactly that number, so a shortcut for
    // unknown nicknames fails the row with 0.
    void unknownNicknameTakesTheSamePasswordCheck_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("multipart");
        QTest::addColumn<int>("checks");  // password checks for one request
        QTest::newRow("CHECK") << QByteArray("CHECK") << false << 1;
        QTest::newRow("GET") << QByteArray("GET") << false << 1;
        QTest::newRow("GETDEL") << QByteArray("GETDEL") << false << 1;
        QTest::newRow("GETFEEDBACK") << QByteArray("GETFEEDBACK") << false << 1;
        QTest::newRow("SITELIST") << QByteArray("SITELIST") << false << 1;
        QTest::newRow("SENDWIN") << QByteArray("SENDWIN") << false << 1;
        // Multipart passwords are tried with "％" and with "%".
        QTest::newRow("SENDWIN multipart") << QByteArray("SENDWIN") << true << 2;
    }
    // Compares work done rather than elapsed time: a refusal that skipped the password check would
    // come back sooner and so reveal that the nickname does not exist. Counting the checks gives
    // the same result on a slow or busy machine, where a timing would not.
    void unknownNicknameTakesTheSamePasswordCheck() {
        QFETCH(QByteArray, command);
        QFETCH(bool, multipart);
        QFETCH(int, checks);
        Two t;
        auto fields = [&](const std::string& nick) -> Fields {
            // The "%" matters for the multipart row: it gives the password two spellings to try,
            // hence 2 checks. With a password free of "%" the two spellings would be equal and the
            // row would no longer show both tries.
            const std::string pw = "wrong%pw";
            if (command == "CHECK") return CheckFields(t.alpha, nick, pw);
            if (command == "GET" || command == "GETDEL")
                return FetchFields(command == "GETDEL", t.alpha, nick, pw);
            if (command == "GETFEEDBACK") return CollectFields(t.alpha, nick, pw);
            if (command == "SITELIST")
                return {{"COMMAND", "SITELIST"},
                        {"FROMSITE", "alpha"},
                        {"FROMNAME", nick},
                        {"USERPASS", pw}};
            // What is left is SENDWIN. Its recipient hanako exists, so an unknown recipient cannot
            // be the reason for the refusal.
            return SendFields(t.alpha, nick, pw, "hanako%alpha", "2026/03/01 10:00:00");
        };
        // taro exists and gets a wrong password, nobody does not exist at all. Both have to end in
        // the same status text and the same count.
        for (const std::string nick : {"taro", "nobody"}) {
            // The counter is a running total, so only its growth across the one request is
            // compared. Nothing else may sign in between the two readings, or the difference would
            // include those checks.
            const long long before = vm::service::PasswordVerifications();
            Reply r = multipart ? PostMultipart(t.w.port(), fields(nick), {})
                                : PostForm(t.w.port(), "WbMessage.exe?", fields(nick));
            QCOMPARE(r.status(), B(sj("ニックネームまたはパスワードが違います")));
            QCOMPARE(vm::service::PasswordVerifications() - before, (long long)checks);
        }
    }

    // Covers a site without a key, a site with one and an unknown name. The first answer is
    // compared as a whole string, which also fixes the order of the items; the second only by its
    // DYNAMIC item.
    void hostLookup() {
        ServiceWorld w;
        Site fixed = w.addSite(sj("東京"), 0);
        Site moving = w.addSite("mobile", 0, "mkey");
        // The ids are generated by addSite, so the test can state only their properties: at least
        // 32 characters long and different for two sites.
        QVERIFY(fixed.sysUser.size() >= 32);
        QVERIFY(fixed.sysUser != moving.sysUser);
        Reply r =
            PostForm(w.port(), "WbMessage.exe?", {{"COMMAND", "GETHOST"}, {"TOSITE", sj("東京")}});
        QVERIFY(r.ok());
        // No line break after the last item: the client would keep it in the value.
        QCOMPARE(r.body(), B("TOHOST=" + w.host() + "\tTOUSER=" + fixed.sysUser + "\tDYNAMIC="));
        r = PostForm(w.port(), "WbMessage.exe?", {{"COMMAND", "GETHOST"}, {"TOSITE", "mobile"}});
        // A site's key is answered with a "$" in front: "mkey" becomes "$mkey". For a site without
        // a key the item is still present but empty, as the comparison above shows.
        QCOMPARE(Items(r.body())[QByteArray("DYNAMIC")], QByteArray("$mkey"));
        r = PostForm(w.port(), "WbMessage.exe?", {{"COMMAND", "GETHOST"}, {"TOSITE", "nowhere"}});
        QVERIFY(!r.ok());
        QCOMPARE(r.status(), B(sj("サイトが見つかりません")));
    }

    // Follows one letter to two sites through its whole life: the accepted send, taro's copy
    // column by column, GET, two GETDELs, the empty box, and then jiro's copy, which taro's
    // fetches must have left alone.
    void sendToTwoSitesThenFetch() {
        Two t;
        const std::string to = "taro%alpha," + sj("次郎") + "%beta";
        const std::string title = sj("会議のお知らせ");
        // The tab and the line break are deliberate, since tabs separate columns and line breaks
        // separate copies in a fetch answer. Unescaped, they would shift every later column or
        // split the copy in two; column 4 is therefore expected as EscapeField gives it.
        const std::string body = sj("一行目\tタブ") + "\r\n" + sj("二行目");
        Reply sent = t.send(to, kDate1, title, body);
        QVERIFY2(sent.ok(), sent.content.constData());
        QVERIFY(sent.body().contains(B(sj("送信受付完了"))));
        QCOMPARE(sent.status(), B("OK(PGM)" + sj("2 件の宛先に送信しました")));

        Reply got = t.fetch(false, t.alpha, "taro", "taro-pw");
        QVERIFY(got.ok());
        auto lines = Lines(got.body());
        QCOMPARE(lines.size(), size_t(1));
        auto c = Columns(lines[0]);
        QVERIFY(vm::IsInteger(c[1].toStdString()));
        QCOMPARE(c[2], B(to));
        QCOMPARE(c[3], B(title));
        QCOMPARE(c[4], B(vm::EscapeField(body)));
        QCOMPARE(c[5], B(kDate1));
        // Only the first nine characters are tested as a number. Column 6 is the copy number that
        // the download requests in the attachment tests pass on.
        QVERIFY(vm::IsInteger(c[6].toStdString().substr(0, 9)));
        QCOMPARE(c[7], QByteArray("hanako"));
        QCOMPARE(c[9], B(sj("(未読)")));
        QCOMPARE(c[11], QByteArray("alpha"));
        QCOMPARE(c[12], B(t.w.host()));
        QCOMPARE(c[14], B(t.alpha.sysUser));
        QCOMPARE(c[15], B(to));
        QCOMPARE(c[16], B(t.alpha.sysUser));
        QCOMPARE(c[17], B(sj("知人")));
        QCOMPARE(c[18], B(sj("一般連絡")));
        QCOMPARE(c[19], QByteArray());
        QCOMPARE(c[20], QByteArray());

        // GET leaves the message; GETDEL hands it over, the next GETDEL once
        // more, and then it is gone.
        QCOMPARE(t.fetch(false, t.alpha, "taro", "taro-pw").body(), got.body());
        // This GETDEL and the next compare the whole body with the earlier GET, so handing a copy
        // over may not alter a single byte of it, including its number.
        QCOMPARE(t.fetch(true, t.alpha, "taro", "taro-pw").body(), got.body());
        QCOMPARE(t.fetch(true, t.alpha, "taro", "taro-pw").body(), got.body());
        // An empty box is a success with an empty body, not a refusal, so ok() and the body are
        // checked separately.
        Reply after = t.fetch(false, t.alpha, "taro", "taro-pw");
        QVERIFY(after.ok());
        QCOMPARE(after.body(), QByteArray());

        // The second site's member has a copy of its own.
        Reply jiro = t.fetch(false, t.beta, sj("次郎"), "jiro-pw");
        auto jc = Columns(Lines(jiro.body()).at(0));
        QCOMPARE(jc[3], B(title));
        QCOMPARE(jc[16], B(t.beta.sysUser));
        // One letter gives each recipient a copy with its own number. The title is shared, the
        // number in column 6 and the user id in column 16 are not.
        QVERIFY(jc[6] != c[6]);
        // hanako got nothing: she was not addressed.
        QCOMPARE(t.fetch(false, t.alpha, "hanako", "hanako-pw").body(), QByteArray());
    }

    // Steps in order: "send X" sends a letter titled X from hanako to taro and
    // jiro, its text 400 bytes long (3000 when X is upper case); "GET: X Y"
    // and "GETDEL: X Y" fetch as taro, expecting those titles in that order
    // ("GETDEL:" expects none). An answer holds at most maxAnswer bytes of
    // copies (0: the default).
    void handedCopiesAreAnsweredOnceMore_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("maxAnswer");
        // A copy survives its first GETDEL and goes with the second. Here a is answered twice, and
        // the third GETDEL and the closing GET find nothing.
        QTest::newRow("answered by the next GETDEL, then gone")
            << QStringList{"send a", "GETDEL: a", "GETDEL: a", "GETDEL:", "GET:"} << 0;
        // a and b are at different stages in the middle step: it is a's second GETDEL and b's
        // first. So a is gone afterwards while b comes once more, which shows that the state
        // belongs to the copy and not to the whole box.
        QTest::newRow("handed copies come ahead of new ones")
            << QStringList{"send a", "GETDEL: a", "send b", "GETDEL: a b", "GETDEL: b", "GETDEL:"}
            << 0;
        // GET does not count as one of the two hand-overs: after the first GETDEL two GETs still
        // show a, and the next GETDEL still answers it.
        QTest::newRow("GET in between takes nothing")
            << QStringList{"send a", "GETDEL: a", "GET: a", "GET: a", "GETDEL: a", "GET:"} << 0;
        QTest::newRow("GET alone keeps every copy")
            << QStringList{"send a",      "send b",      "GET: a b", "GET: a b",
                           "GETDEL: a b", "GETDEL: a b", "GETDEL:"}
            << 0;
        // Two lines of 400-byte letters fit in 1500 bytes, three do not.
        QTest::newRow("a bounded answer holds the oldest; the rest waits untouched")
            << QStringList{"send a",      "send b",    "send c",    "GET: a b", "GETDEL: a b",
                           "GETDEL: a b", "GETDEL: c", "GETDEL: c", "GETDEL:"}
            << 1500;
        // B has a 3000-byte text against a bound of 1500. It neither blocks the box nor is
        // skipped: a goes first without it, B then goes alone over the bound, and c waits behind B
        // although a and c together would have fitted.
        QTest::newRow("a copy larger than the bound goes alone")
            << QStringList{"send a",    "send B",    "send c",    "GETDEL: a", "GETDEL: a",
                           "GETDEL: B", "GETDEL: B", "GETDEL: c", "GETDEL: c", "GETDEL:"}
            << 1500;
    }
    void handedCopiesAreAnsweredOnceMore() {
        QFETCH(QStringList, steps);
        QFETCH(int, maxAnswer);
        vm::service::ServiceConfig config;
        // A row with 0 must not write the field, so that the service's own default bound applies
        // instead of a bound of zero bytes.
        if (maxAnswer > 0) config.maxFetchAnswerBytes = size_t(maxAnswer);
        Two t({}, config);
        QStringList sent;
        int minute = 0;
        for (const QString& step : steps) {
            if (step.startsWith("send ")) {
                const std::string title = step.mid(5).toStdString();
                // Gives each letter a date of its own in sending order: the third gets 10:02:00.
                // The fixed "0" before the number leaves room for ten letters in a row, minutes 0
                // to 9.
                const std::string date = "2026/03/01 10:0" + std::to_string(minute++) + ":00";
                // A title equal to its own lower-case form gets 400 bytes, otherwise 3000: "b" is
                // short, "B" is long.
                const std::string text(title == step.mid(5).toLower().toStdString() ? 400 : 3000,
                                       'x');
                QVERIFY(t.send("taro%alpha," + sj("次郎") + "%beta", date, title, text).ok());
                sent << step.mid(5);
                continue;
            }
            const bool del = step.startsWith("GETDEL:");
            Reply r = t.fetch(del, t.alpha, "taro", "taro-pw");
            QVERIFY(r.ok());
            QStringList titles;
            for (const QByteArray& line : Lines(r.body()))
                titles << QString::fromLatin1(Columns(line)[3]);
            // The text after the colon is the expected list. For "GETDEL:" it is empty, and
            // joining no titles also gives an empty string, so an empty answer needs no case of
            // its own.
            QCOMPARE(titles.join(' '), step.mid(step.indexOf(':') + 1).trimmed());
        }
        // Copies of the same letters for other members are untouched.
        QStringList jiro;
        for (const QByteArray& line : Lines(t.fetch(false, t.beta, sj("次郎"), "jiro-pw").body()))
            jiro << QString::fromLatin1(Columns(line)[3]);
        // (A bounded answer shows the first of them.)
        QVERIFY(!jiro.isEmpty());
        // With a bound, jiro's answer may hold fewer letters than were sent, so it is compared
        // with as many of the oldest ones. The check for an empty list just above matters here: an
        // empty answer would equal an empty prefix and pass unnoticed.
        QCOMPARE(jiro, maxAnswer > 0 ? sent.mid(0, jiro.size()) : sent);
        QCOMPARE(t.fetch(false, t.alpha, "hanako", "hanako-pw").body(), QByteArray());
    }

    void attachments_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("plain password") << QByteArray("hanako-pw");
        // Multipart values carry "％" for "%", the password's too.
        QTest::newRow("password with percent") << QByteArray("ha%nako");
    }
    // Sends four files in one multipart request, then downloads each by name, user id and copy
    // number. Both password rows run the same steps, so a password holding "%" has to sign in over
    // multipart just as a plain one does.
    void attachments() {
        QFETCH(QByteArray, password);
        Two t;
        t.w.addMember(t.alpha, "keiko", password.toStdString());
        // The length 7 must be given: the first byte is NUL, and without a length the string would
        // end there and be empty. The CR LF inside shows that a line break in the content is not
        // taken for the end of the multipart part.
        std::string binary("\x00\x01\r\n\xff\x81\x5c", 7);
        // The paths mix Windows and Unix separators. Only the last component may remain as the
        // name, as column 20 shows below. The names hold characters that have a meaning in a
        // request or URL: "&", a blank and "%".
        Fields files = {{sj("C:\\Users\\keiko\\書類\\表.txt"), sj("表の中身")},
                        {"/home/keiko/a&b.bin", binary},
                        {"/home/keiko/a b.txt", "blank"},
                        {"D:\\x\\100%.txt", "percent"}};
        Reply sent = PostMultipart(
            t.w.port(), SendFields(t.alpha, "keiko", password.toStdString(), "taro%alpha", kDate1),
            files);
        QVERIFY2(sent.ok(), sent.content.constData());
        QVERIFY(sent.body().contains(B(sj("送信受付完了"))));

        auto c = Columns(Lines(t.fetch(false, t.alpha, "taro", "taro-pw").body()).at(0));
        QCOMPARE(c[2], QByteArray("taro%alpha"));
        QCOMPARE(c[20], B(sj("表.txt") + ",a&b.bin,a b.txt,100%.txt"));
        // These two columns of the fetched copy are what a download needs besides the file name,
        // so they are taken from the answer just as a client would have to do it.
        const std::string user = c[16].toStdString(), no = c[6].toStdString();
        Reply d = Download(t.w.port(), sj("表.txt"), user, no);
        QCOMPARE(d.http, 200);
        QCOMPARE(d.content, B(sj("表の中身")));
        d = Download(t.w.port(), "a&b.bin", user, no);
        QCOMPARE(d.http, 200);
        QCOMPARE(d.content, B(binary));
        // The client's HTTP layer sends a blank as %20.
        QCOMPARE(Download(t.w.port(), "a%20b.txt", user, no).content, QByteArray("blank"));
        // "%.t" is no valid percent escape, so the name has to be found with its "%" kept as it
        // is, while "%20" in the request before stands for a blank.
        d = Download(t.w.port(), "100%.txt", user, no);
        QCOMPARE(d.content, QByteArray("percent"));
        // Another copy number or user id finds nothing.
        QCOMPARE(Download(t.w.port(), "a&b.bin", t.beta.sysUser, no).http, 404);
        QCOMPARE(Download(t.w.port(), "a&b.bin", user, "1").http, 404);
        // Handed over, then taken: still there for a client that lost the answer.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(t.fetch(true, t.alpha, "taro", "taro-pw").ok());
            QCOMPARE(Download(t.w.port(), "a&b.bin", user, no).content, B(binary));
        }
    }

    // Both paths shorten to x.txt. The first file keeps that name and the second becomes x_2.txt;
    // downloading x_2.txt and finding "two" proves that name and content stayed together.
    void attachmentNamesAreMadeUnique() {
        Two t;
        Reply sent = PostMultipart(t.w.port(),
                                   SendFields(t.alpha, "hanako", "hanako-pw", "taro%alpha", kDate1),
                                   {{"C:\\a\\x.txt", "one"}, {"C:\\b\\x.txt", "two"}});
        QVERIFY(sent.ok());
        auto c = Columns(Lines(t.fetch(false, t.alpha, "taro", "taro-pw").body()).at(0));
        QCOMPARE(c[20], QByteArray("x.txt,x_2.txt"));
        QCOMPARE(Download(t.w.port(), "x_2.txt", c[16].toStdString(), c[6].toStdString()).content,
                 QByteArray("two"));
    }

    // Two letters are sent but only the first is confirmed, so the single line collected must
    // carry kDate1. A confirmation that marked all of taro's letters would yield two lines.
    void confirmationCollectedOnce() {
        Two t;
        QVERIFY(t.send("taro%alpha", kDate1).ok());
        QVERIFY(t.send("taro%alpha", kDate2).ok());
        auto c = Columns(Lines(t.fetch(false, t.alpha, "taro", "taro-pw").body()).at(0));
        // Built from the fetched copy: sender's nickname, date, user id and host come from columns
        // 7, 5, 14 and 12. Entry 5 of the result is overwritten further down as the letter's date,
        // so that step depends on the order of FeedbackFields.
        Fields feedback = FeedbackFields(t.alpha, "taro", c[7].toStdString(), c[5].toStdString(),
                                         c[14].toStdString(), c[12].toStdString());
        Reply fb = PostForm(t.w.port(), "WbMessage.exe?", feedback);
        QVERIFY(fb.ok());
        // The client reads the verdict from the answer's second line.
        QVERIFY(Lines(fb.body()).at(0).contains("\tOK(PGM)"));
        // A repeated confirmation is harmless and not handed over twice.
        QVERIFY(PostForm(t.w.port(), "WbMessage.exe?", feedback).ok());

        // hanako collects, since confirmations go back to the sender of the letter. Collecting is
        // one-time: the first request takes the line, the second succeeds with an empty body.
        Fields collect = CollectFields(t.alpha, "hanako", "hanako-pw");
        Reply first = PostForm(t.w.port(), "WbMessage.exe?", collect);
        QVERIFY(first.ok());
        auto lines = Lines(first.body());
        QCOMPARE(lines.size(), size_t(1));
        auto fc = Columns(lines[0]);
        QVERIFY(!fc[1].startsWith("SYS"));
        QCOMPARE(fc[2], B(kDate1));
        QCOMPARE(Stamp(fc[3]), QByteArray("stamp"));
        QCOMPARE(fc[4], QByteArray("FEEDBACK"));
        Reply second = PostForm(t.w.port(), "WbMessage.exe?", collect);
        QVERIFY(second.ok());
        QCOMPARE(second.body(), QByteArray());

        // A confirmation for a message that was never sent gets the same answer.
        feedback[5].second = "1999/01/01 00:00:00";
        QCOMPARE(PostForm(t.w.port(), "WbMessage.exe?", feedback).content, fb.content);
    }

    // Confirmations and deposits carry no password: only a copy its recipient
    // has fetched can be marked read, and the answer never tells whether a
    // member, a letter or a fetched copy exists.
    void confirmationNeedsAFetchedCopy_data() {
        // The collected column is the only trace of whether a confirmation took effect, as the
        // answer is the same for all rows. It is 1 where taro confirms his fetched copy with the
        // right date and user ids, and 0 as soon as one of these does not fit.
        QTest::addColumn<QStringList>("fetches");  // taro's, before the confirmation
        QTest::addColumn<QByteArray>("reader");
        QTest::addColumn<QByteArray>("fromDate");
        QTest::addColumn<bool>("deposit");
        QTest::addColumn<int>("collected");
        // The system user ids of the sender's and the reader's sites; empty: the real one.
        QTest::addColumn<QByteArray>("fromUser");
        QTest::addColumn<QByteArray>("toUser");
        const QByteArray taro = "taro", date = B(kDate1);
        QTest::newRow("copy not fetched yet")
            << QStringList{} << taro << date << false << 0 << QByteArray() << QByteArray();
        QTest::newRow("deposit for a copy not fetched yet")
            << QStringList{} << taro << date << true << 0 << QByteArray() << QByteArray();
        QTest::newRow("copy fetched by GET")
            << QStringList{"GET"} << taro << date << false << 1 << QByteArray() << QByteArray();
        QTest::newRow("copy handed by GETDEL")
            << QStringList{"GETDEL"} << taro << date << false << 1 << QByteArray() << QByteArray();
        // After the second GETDEL the copy no longer comes in any fetch, yet it can still be
        // confirmed. Its removal from the box must therefore not remove what the confirmation is
        // matched against.
        QTest::newRow("copy taken by a second GETDEL")
            << QStringList{"GETDEL", "GETDEL"} << taro << date << false << 1 << QByteArray()
            << QByteArray();
        QTest::newRow("deposit for a fetched copy")
            << QStringList{"GET"} << taro << date << true << 1 << QByteArray() << QByteArray();
        QTest::newRow("no letter sent then")
            << QStringList{"GET"} << taro << QByteArray("1999/01/01 00:00:00") << false << 0
            << QByteArray() << QByteArray();
        QTest::newRow("unknown reader") << QStringList{"GET"} << QByteArray("nobody") << date
                                        << false << 0 << QByteArray() << QByteArray();
        // hanako is a real member but was not addressed, so she has no copy to mark, even though
        // taro's copy of that letter has been fetched.
        QTest::newRow("a member without a copy")
            << QStringList{"GET"} << QByteArray("hanako") << date << false << 0 << QByteArray()
            << QByteArray();
        QTest::newRow("unknown sender's user id") << QStringList{"GET"} << taro << date << false
                                                  << 0 << QByteArray("nosuchuser") << QByteArray();
        QTest::newRow("deposit with an unknown sender's user id")
            << QStringList{"GET"} << taro << date << true << 0 << QByteArray("nosuchuser")
            << QByteArray();
        QTest::newRow("unknown reader's user id") << QStringList{"GET"} << taro << date << false
                                                  << 0 << QByteArray() << QByteArray("nosuchuser");
    }
    void confirmationNeedsAFetchedCopy() {
        QFETCH(QStringList, fetches);
        QFETCH(QByteArray, reader);
        QFETCH(QByteArray, fromDate);
        QFETCH(bool, deposit);
        QFETCH(int, collected);
        QFETCH(QByteArray, fromUser);
        QFETCH(QByteArray, toUser);
        // The key is needed for the deposit rows. Without the matching key a deposit is refused as
        // such, and those rows would no longer test the fetched copy.
        Two t("alphakey");
        QVERIFY(t.send("taro%alpha", kDate1).ok());
        for (const QString& f : fetches)
            QVERIFY(t.fetch(f == "GETDEL", t.alpha, "taro", "taro-pw").ok());
        // What anyone can know: both nicknames, the sender's site and a time.
        Fields fields = FeedbackFields(t.alpha, reader.toStdString(), "hanako",
                                       fromDate.toStdString(), t.alpha.sysUser, t.alpha.host);
        // The pairs are bound by reference, so assigning to value changes the request itself. An
        // empty row value leaves the real id in place.
        for (auto& [name, value] : fields) {
            if (name == "FROMUSER" && !fromUser.isEmpty()) value = fromUser.toStdString();
            if (name == "TOUSER" && !toUser.isEmpty()) value = toUser.toStdString();
        }
        // A deposit is the ordinary confirmation with two more fields, the second holding the key
        // with its "$" in front.
        if (deposit) {
            fields.push_back({"OPTION", "AZUKARI"});
            fields.push_back({"DYNAMIC", "$alphakey"});
        }
        const QByteArray ok = B("FEEDBACK\tOK(PGM)" + sj("既読確認を受け付けました") + "\r\n");
        // The whole content is compared, not just the verdict, because any difference between the
        // rows would tell something about members or letters. The same line is expected twice,
        // since the client reads the second one.
        QCOMPARE(PostForm(t.w.port(), "WbMessage.exe?", fields).content, ok + ok);
        Reply c =
            PostForm(t.w.port(), "WbMessage.exe?", CollectFields(t.alpha, "hanako", "hanako-pw"));
        QCOMPARE(int(Lines(c.body()).size()), collected);
    }

    // With a limit of 3, the sequence confirmation, deposit, confirmation uses up the window, and
    // then both kinds are refused. Counted apart, the two kinds would stand at 2 and 1, and the
    // fourth request would still pass.
    void confirmationsPerAddressAreLimited() {
        vm::service::ServiceConfig config;
        config.confirmationsPerWindow = 3;
        ServiceWorld w(config);
        Site alpha = w.addSite("alpha", 0, "alphakey");
        // The world has a site but no members and no letters, so these confirmations match
        // nothing. They are accepted and counted all the same; the limit does not depend on a
        // confirmation finding its letter.
        Fields feedback =
            FeedbackFields(alpha, "taro", "hanako", kDate1, alpha.sysUser, alpha.host);
        Fields deposit = feedback;
        deposit.push_back({"OPTION", "AZUKARI"});
        deposit.push_back({"DYNAMIC", "$alphakey"});
        // Deposits count in the same window as confirmations.
        for (const Fields* f : {&feedback, &deposit, &feedback})
            QVERIFY(PostForm(w.port(), "WbMessage.exe?", *f).ok());
        for (const Fields* f : {&feedback, &deposit}) {
            Reply refused = PostForm(w.port(), "WbMessage.exe?", *f);
            QCOMPARE(refused.status(),
                     B(sj("既読確認が多すぎます。しばらくしてから送ってください")));
            // The client reads the verdict from the second line.
            QVERIFY(!refused.body().contains("OK(PGM)"));
        }
        // The same request with another address is accepted while the default one has used up its
        // window, so the count is kept for each address.
        QVERIFY(PostForm(w.port(), "WbMessage.exe?", feedback, "127.0.0.2").ok());
    }

    void deposit_data() {
        QTest::addColumn<QByteArray>("dynamic");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("sender's key") << QByteArray("$alphakey") << true;
        QTest::newRow("another key") << QByteArray("$otherkey") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    // Unlike a confirmation that finds no letter, a deposit with a wrong or empty key is told so.
    // The rows differ only in the key, hence the reply and the later collection must both follow
    // it.
    void deposit() {
        QFETCH(QByteArray, dynamic);
        QFETCH(bool, accepted);
        Two t("alphakey");
        QVERIFY(t.send("taro%alpha", kDate1).ok());
        auto c = Columns(Lines(t.fetch(true, t.alpha, "taro", "taro-pw").body()).at(0));
        // For a site with a key, column 19 of a copy carries that key, which is where the reader's
        // side gets the value for a deposit. For a site without one it is empty.
        QCOMPARE(c[19], QByteArray("$alphakey"));
        // The host given is not the one alpha runs on, and the deposit with the right key must
        // still be accepted: the key decides, not the host.
        Fields fields = FeedbackFields(t.alpha, "taro", c[7].toStdString(), c[5].toStdString(),
                                       c[14].toStdString(), "gone.example:80");
        fields.push_back({"OPTION", "AZUKARI"});
        fields.push_back({"DYNAMIC", dynamic.toStdString()});
        Reply r = PostForm(t.w.port(), "WbMessage.exe?", fields);
        QCOMPARE(r.ok(), accepted);
        Reply collected =
            PostForm(t.w.port(), "WbMessage.exe?", CollectFields(t.alpha, "hanako", "hanako-pw"));
        // A refused deposit must leave nothing behind, so the sender finds no line; an accepted
        // one gives exactly one.
        QCOMPARE(Lines(collected.body()).size(), size_t(accepted ? 1 : 0));
    }

    // The claim address answers with the verdict at the very start of the content, so the raw
    // content is tested here instead of ok(). The row count shows that the accepted claim was
    // stored and that the refused request added nothing.
    void claim() {
        Two t;
        Fields fields = ClaimFields(t.alpha, sj("知らない人です"));
        Reply r = PostForm(t.w.port(), "WbClaim.exe?", fields);
        QCOMPARE(r.http, 200);
        QVERIFY2(r.content.startsWith("OK(PGM)"), r.content.constData());
        QCOMPARE(t.w.count("claims"), 1LL);
        // Only CLAIM is taken there.
        fields[0].second = "GET";
        QVERIFY(!PostForm(t.w.port(), "WbClaim.exe?", fields).content.startsWith("OK(PGM)"));
        QCOMPARE(t.w.count("claims"), 1LL);
    }

    // Sites come into the list by the last argument of addSite: "hidden" passes false and must not
    // appear. The list itself needs a valid sign-in, as the second request with a wrong password
    // shows.
    void siteList() {
        Two t;
        t.w.addSite("hidden", 0, {}, false);
        t.w.addSite(sj("公開サイト"), 0, {}, true);
        Fields fields = {{"COMMAND", "SITELIST"},
                         {"FROMSITE", "alpha"},
                         {"FROMNAME", "taro"},
                         {"USERPASS", "taro-pw"}};
        Reply r = PostForm(t.w.port(), "WbMessage.exe?", fields);
        QVERIFY(r.ok());
        // Here each name ends with a line break, the last one included, unlike the GETHOST answer.
        QCOMPARE(r.body(), B("alpha\r\nbeta\r\n" + sj("公開サイト") + "\r\n"));
        fields[3].second = "wrong";
        QVERIFY(!PostForm(t.w.port(), "WbMessage.exe?", fields).ok());
    }

    void concurrentSendersOnTwoProcesses() {
        // Two processes on one database, several clients each: every message
        // arrives once, none is refused for a busy database.
        ServiceWorld w;
        w.addProcess();
        // The last argument places each site on one of the two processes, so both write to the
        // shared database at the same time.
        Site a = w.addSite("a", 0), b = w.addSite("b", 1);
        w.addMember(a, "x", "pw");
        w.addMember(b, "y", "pw");
        constexpr int kThreads = 4, kEach = 10;
        std::atomic<int> accepted{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop changes it while the threads run; the rest
            // is shared by reference and outlives the threads, which are joined below. Results are
            // only counted here, as a failing QVERIFY would merely return from the lambda.
            threads.emplace_back([&, t] {
                const Site& from = t % 2 ? b : a;
                for (int i = 0; i < kEach; ++i) {
                    // Thread and round make the date unique: thread 2, round 3 sends 10:12:13.
                    // Threads 0 and 2 both send as x with equal content, so equal dates would make
                    // the service take one letter for a repeat of the other and deliver it once.
                    std::string date =
                        "2026/03/01 10:" + std::to_string(10 + t) + ":" + std::to_string(10 + i);
                    Fields f = SendFields(from, t % 2 ? "y" : "x", "pw", "x%a,y%b", date);
                    if (PostForm(w.port(t % 2), "WbMessage.exe?", f).ok()) ++accepted;
                }
            });
        }
        // All threads are joined before the first comparison. A failing QCOMPARE leaves the
        // function, and destroying a thread that is still joinable would end the program.
        for (auto& th : threads) th.join();
        QCOMPARE(accepted.load(), kThreads * kEach);
        // Every letter is addressed to both x and y, the senders included, so each box must hold
        // all 4 * 10 = 40 letters and not just the 20 from the other site.
        QCOMPARE(
            Lines(PostForm(w.port(0), "WbMessage.exe?", FetchFields(true, a, "x", "pw")).body())
                .size(),
            size_t(kThreads * kEach));
        QCOMPARE(
            Lines(PostForm(w.port(1), "WbMessage.exe?", FetchFields(true, b, "y", "pw")).body())
                .size(),
            size_t(kThreads * kEach));
    }

    // A send repeated after its answer was lost carries the same stamp and
    // content: it is answered as accepted and delivered once. Anything that
    // differs is another message, also within the same second.
    // A message as long as the service delivers can be reported: the copied
    // fields are stored cut to the cap (never half a character), not refused.
    void claimOfALongMessage() {
        // The leading "x" shifts the two-byte characters so that the cap of 16384 bytes falls
        // inside one of them. 1 + 2 * 8191 = 16383 bytes fit; the next character would need bytes
        // 16384 and 16385 and is dropped whole.
        Two t;
        Fields fields = ClaimFields(t.alpha, sj("長い本文です"));
        std::string body = "x";
        while (body.size() < 20000) body += sj("あ");
        // The body is replaced by its position below, so this check stops the test if the order of
        // ClaimFields changes and another field would be filled instead.
        QCOMPARE(fields[8].first, std::string("HONBUN"));
        fields[8].second = body;
        Reply r = PostForm(t.w.port(), "WbClaim.exe?", fields);
        QVERIFY2(r.content.startsWith("OK(PGM)"), r.content.constData());
        // The stored row is read straight from the database file in the world's data directory,
        // since the claim's answer says nothing about the cut.
        vm::service::Database db(vm::service::Database::FileIn(t.w.dataDir()));
        vm::service::Statement st(db.handle(), "SELECT honbun, comment FROM claims");
        QVERIFY(st.step());
        const std::string stored = st.bytes(0);
        QCOMPARE(stored.size(), size_t(16 * 1024 - 1));  // "x" and whole characters
        QCOMPARE(stored, body.substr(0, stored.size()));
        QCOMPARE(B(st.bytes(1)), B(sj("長い本文です")));
    }

    // The date is the same in every row. One row repeats the send unchanged and expects 1; each of
    // the others changes a single thing, title, recipients, file size or the file's presence, and
    // expects 2.
    void repeatedSendIsDeliveredOnce_data() {
        QTest::addColumn<QByteArray>("secondTitle");
        QTest::addColumn<QByteArray>("secondTo");
        QTest::addColumn<QByteArray>("secondFile");
        QTest::addColumn<int>("delivered");
        QTest::newRow("the same send again")
            << QByteArray("t") << QByteArray("taro%alpha") << QByteArray("12345") << 1;
        QTest::newRow("another title, same second")
            << QByteArray("t2") << QByteArray("taro%alpha") << QByteArray("12345") << 2;
        QTest::newRow("another recipient list")
            << QByteArray("t") << QByteArray("taro%alpha,hanako%alpha") << QByteArray("12345") << 2;
        QTest::newRow("a file of another size")
            << QByteArray("t") << QByteArray("taro%alpha") << QByteArray("123456") << 2;
        QTest::newRow("without the file")
            << QByteArray("t") << QByteArray("taro%alpha") << QByteArray() << 2;
    }
    void repeatedSendIsDeliveredOnce() {
        QFETCH(QByteArray, secondTitle);
        QFETCH(QByteArray, secondTo);
        QFETCH(QByteArray, secondFile);
        QFETCH(int, delivered);
        Two t;
        const std::string date = "2026/03/01 10:00:00";
        // An empty file argument sends a plain form without attachments, otherwise the same fields
        // go as multipart with one file. The file name is fixed, so two sends with files differ in
        // the content alone.
        auto post = [&](const QByteArray& title, const QByteArray& to, const QByteArray& file) {
            Fields f = SendFields(t.alpha, "hanako", "hanako-pw", to.toStdString(), date,
                                  title.toStdString(), "body");
            if (file.isEmpty()) return PostForm(t.w.port(), "WbMessage.exe?", f);
            return PostMultipart(t.w.port(), f, {{"C:\\a.txt", file.toStdString()}});
        };
        const Reply first = post("t", "taro%alpha", "12345");
        QVERIFY2(first.ok(), first.content.constData());
        // The second send must be accepted with the same wording in each row, also when it is a
        // repeat: the sender is not to see an error for a letter that did arrive.
        const Reply second = post(secondTitle, secondTo, secondFile);
        QVERIFY2(second.ok(), second.content.constData());
        QVERIFY(second.body().contains(B(sj("送信受付完了"))));
        QCOMPARE(int(Lines(t.fetch(false, t.alpha, "taro", "taro-pw").body()).size()), delivered);
        // letters counts letters, not copies: with the longer recipient list three copies arise,
        // one and then two, but the count is 2. A repeat hidden from taro's box but stored again
        // would show up here.
        QCOMPARE(t.w.count("letters"), (long long)delivered);
    }

    // Moves a site with a key from one process to the other while both are running. Lookups by key
    // and by name, and the question which process serves the site, must all follow the move.
    void dynamicHostMoves() {
        ServiceWorld w;
        size_t second = w.addProcess();
        Site s = w.addSite("mobile", 0, "mkey");
        w.addMember(s, "taro", "pw");
        auto getdyn = [&](size_t process, const char* key) {
            return PostForm(w.port(process), "WbUpdate.exe?",
                            {{"COMMAND", "GETDYN"}, {"HOST", key}});
        };
        // Asked at the process that does not serve the site: GETDYN still answers with the host
        // that does, whereas a fetch sent there is refused a few lines below.
        Reply r = getdyn(second, "mkey");
        QVERIFY(r.ok());
        QCOMPARE(r.body(), B(w.host(0)));
        QVERIFY(PostForm(w.port(0), "WbMessage.exe?", FetchFields(false, s, "taro", "pw")).ok());
        Reply elsewhere =
            PostForm(w.port(second), "WbMessage.exe?", FetchFields(false, s, "taro", "pw"));
        QCOMPARE(elsewhere.status(), B(sj("このサイトはこのホストでは扱っていません")));

        // The command runs inside the test on the same data directory, with string streams in
        // place of the console. Neither process is restarted afterwards, so the checks that follow
        // show that both read the new host from the shared data.
        std::istringstream in;
        std::ostringstream out, err;
        QCOMPARE(vm::service::RunCommandLine(
                     {"set-dynamic", "mkey", w.host(second), "--data", w.dataDir()}, in, out, err),
                 0);
        QCOMPARE(getdyn(0, "mkey").body(), B(w.host(second)));
        Reply host =
            PostForm(w.port(0), "WbMessage.exe?", {{"COMMAND", "GETHOST"}, {"TOSITE", "mobile"}});
        QCOMPARE(Items(host.body())[QByteArray("TOHOST")], B(w.host(second)));
        QVERIFY(
            PostForm(w.port(second), "WbMessage.exe?", FetchFields(false, s, "taro", "pw")).ok());
        // The two processes have changed roles: the fetch that process 0 answered before the move
        // is now refused there and accepted at the second.
        QVERIFY(!PostForm(w.port(0), "WbMessage.exe?", FetchFields(false, s, "taro", "pw")).ok());

        Reply unknown = getdyn(0, "nokey");
        QVERIFY(!unknown.ok());
        QCOMPARE(unknown.status(), B(sj("動的ホストが見つかりません")));
    }
};

// Runs the slots without creating an application object. The .moc include below is needed because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_APPLESS_MAIN(TestServiceProtocol)
#include "tst_service_protocol.moc"
