// The fetch: its request and one retry at a moved dynamic host, the
// evaluation of the answer into inbox records, and the fetch cycle's effects
// on the window, against a recording transport.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <stdexcept>

#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "protocol/FetchOperations.h"
#include "support/AccountRig.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/RecordingLogSink.h"

using namespace vm;
using namespace vmtest;

namespace {

// One answer line: columns 1..n from slot values (missing slots empty).
std::string Line(const std::map<int, std::string>& cols) {
    // The map is ordered by column, so its last key is the line's width. {1:"1", 4:"x"} gives last
    // = 4 and the line "1", three tabs, "x"; an empty map gives an empty line.
    int last = cols.empty() ? 0 : cols.rbegin()->first;
    std::string line;
    for (int i = 1; i <= last; ++i) {
        // The tab goes in front of every column but the first, so a line never ends in a tab
        // unless its last column was given as an empty value.
        if (i > 1) line += '\t';
        auto hit = cols.find(i);
        if (hit != cols.end()) line += hit->second;
    }
    return line;
}

// Builds the smallest line the evaluation accepts as a message. The map is taken by value, so
// callers can pass extra columns without seeing them changed.
std::string Message(const std::string& fromDate, const std::string& fromName = "hanako",
                    std::map<int, std::string> more = {}) {
    // These three are set last and so win over the same slots in more. The "1" matters only in
    // being an integer: a line whose first column is not one is skipped, and the store numbers the
    // record itself.
    more[slot::RecNo] = "1";
    more[slot::FromDate] = fromDate;
    more[slot::FromName] = fromName;
    return Line(more);
}

// Writes the window calls into one ordered list, so a test can compare their sequence as well as
// their values. status keeps just the latest text, for tests that care about how the cycle ended.
struct FakeView : FetchView {
    void setFetchTime(const std::string& stamp) override { events << "time:" + B(stamp); }
    void setStatusText(const std::string& text) override {
        status = B(text);
        events << "status:" + status;
    }
    void showInbox() override {
        events << "inbox";
        // The event is noted before the throw, so the list still shows that the inbox was asked
        // for.
        if (throwOnInbox) throw std::runtime_error("view");
    }
    void setTimer1Enabled(bool on) override {
        timerOn = on;
        events << (on ? "timer on" : "timer off");
    }
    QList<QByteArray> events;
    QByteArray status;
    // Starts as off, so a test that finds it on knows the fetch itself switched it on.
    bool timerOn = false;
    bool throwOnInbox = false;
};

// The arguments of one downloader call. The lambdas below fill it by position, so the order of the
// fields has to match the order of their braces.
struct Download {
    std::string host, toUser, toNo, names;
};

// An account with a recording transport behind it and a window in front.
struct Fixture : vmtest::AccountRig {
    FetchOperations fetch{client, conn, store};
    FakeView view;
    std::vector<Download> downloads;
    std::vector<Download> missing;  // asked for copies already held
    std::vector<Connection> feedBackCalls;

    Fixture() {
        fetch.setView(&view);
        // The lambdas capture this, and fetch keeps them for its whole life. A Fixture therefore
        // has to stay where it was built: a copy or a move would go on recording into the old
        // object.
        fetch.setDownloader([this](const std::string& host, const std::string& user,
                                   const std::string& no, const std::string& names,
                                   std::string& msg) {
            downloads.push_back({host, user, no, names});
            // This text is given back to the fetch, which writes it to the log;
            // attachmentsOfNewRecordsOnly looks for it there.
            msg = "download message";
        });
        fetch.setMissingDownloader([this](const std::string& host, const std::string& user,
                                          const std::string& no, const std::string& names,
                                          std::string&) {
            missing.push_back({host, user, no, names});
        });
        fetch.setFeedBackCollector([this](const Connection& account, std::string&) {
            // Stored as a copy, so the test sees the values at the time of the call even if conn
            // changes afterwards.
            feedBackCalls.push_back(account);
            return false;
        });
    }
    // Queues one accepted answer. Replies are used up in the order they were queued, so a test has
    // to script them in the order of its requests.
    void answer(const std::string& body) { transport.answerService("OK(PGM)", body); }
    // Evaluates a body directly, with no request made. The recording downloaders are not passed
    // along, so tests that check attachments have to go through GetMessage or SaishinShutoku.
    bool disp(const std::string& body, std::string& msg) {
        return DispMessages(body, store, conn.host, nullptr, msg);
    }
    QByteArray slotOf(int row, int s) const { return B(store.at(row)[s]); }
};

// Two texts that differ in the last word only: the first is the message DispMessages gives back,
// the second is what the window's status shows after a cycle without new mail. Swapping them
// breaks the comparisons.
const std::string kNone = sj("新着メッセージなし");
const std::string kNothing = sj("新着メッセージ無し");
// The status after a fetch that put one message into an empty inbox.
const QByteArray kOneInInbox =
    B(sj(" 受信箱 : 1 件 既読 : 0 件 送信箱 : 0 件 草稿 : 0 件 重要 : 0 件 削除済み : 0 件"));

}  // namespace

class FetchTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void requestFields_data();
    void requestFields();
    void answerLines_data();
    void answerLines();
    void strayBytesStayInTheirColumn_data();
    void strayBytesStayInTheirColumn();
    void knownMessageIsNeitherAddedNorCounted_data();
    void knownMessageIsNeitherAddedNorCounted();
    void onlyTheSameDeliveryIsKnown_data();
    void onlyTheSameDeliveryIsKnown();
    void unreadableStoreKeepsMessagesOnTheSite();
    void recordTakesTheLineAsItCame();
    void escapedTextIsTheSameAtEveryEntry_data();
    void escapedTextIsTheSameAtEveryEntry();
    void attachmentsOfNewRecordsOnly();
    void attachmentNameWithALineBreakIsAskedForAsItIs();
    void heldCopiesLookForTheirMissingFiles();
    void fullTableAddsNothing();
    void failedGetdelLeavesAMarkOnlyWhenItMayHaveTaken_data();
    void failedGetdelLeavesAMarkOnlyWhenItMayHaveTaken();
    void transportFailure_data();
    void transportFailure();
    void cycleUpdatesTheWindow_data();
    void cycleUpdatesTheWindow();
    void timerIsOnAfterEveryPath_data();
    void timerIsOnAfterEveryPath();
    void addedRowsOfTheLastFetch_data();
    void addedRowsOfTheLastFetch();
    void folderSummary();
    void previewEndsOnAWholeCharacter();
};

// GETDEL lets the service drop what it hands over, so it may go out only if the client can take
// the messages in. The last row has nokosu off, which alone would mean GETDEL, and still expects
// GET because the table has no room.
void FetchTest::requestFields_data() {
    QTest::addColumn<bool>("nokosu");
    QTest::addColumn<bool>("tableFull");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("kept on the site") << true << false << QByteArray("GET");
    QTest::newRow("removed from the site") << false << false << QByteArray("GETDEL");
    QTest::newRow("a full table never has the site delete") << false << true << QByteArray("GET");
}

void FetchTest::requestFields() {
    QFETCH(bool, nokosu);
    QFETCH(bool, tableFull);
    QFETCH(QByteArray, command);
    Fixture f;
    f.conn.nokosu = nokosu;
    for (int i = 0; tableFull && i < MasterStore::kMaxRecords; ++i) {
        TArMastData rec{};
        rec.set(slot::FromDate, std::to_string(i));
        QVERIFY(f.store.AddMaster(rec));
    }
    f.answer("");
    std::string msg;
    f.fetch.GetMessage(f.conn, msg);
    QCOMPARE(f.transport.calls.size(), size_t(1));
    QCOMPARE(f.url(0), QByteArray("http://old.example/bn/WbMessage.exe?"));
    QCOMPARE(f.fields(0), (QList<QByteArray>{"COMMAND=" + command, "TOSITE=site1", "TOUSER=u7",
                                             "TONAME=" + B(sj("太郎")), "USERPASS=pw",
                                             "FROMHOST=old.example", "FROMUSER=u7"}));
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

void FetchTest::answerLines_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("added");
    QTest::addColumn<QByteArray>("message");
    const QByteArray one = B(sj("新着メッセージ : 1 件"));
    const QByteArray two = B(sj("新着メッセージ : 2 件"));
    const std::string a = Message("2026/03/01 10:00:00");
    const std::string b = Message("2026/03/01 10:05:00");
    QTest::newRow("two messages") << B(a + "\r\n" + b + "\r\n") << 2 << two;
    // The duplicate check also sees records added earlier from the same answer, not only those
    // held before it.
    QTest::newRow("a repeated line adds one record") << B(a + "\r\n" + a + "\r\n") << 1 << one;
    // The date alone does not identify a message; the sender's name takes part too.
    QTest::newRow("same date from another sender is new")
        << B(a + "\r\n" + Message("2026/03/01 10:00:00", "jiro") + "\r\n") << 2 << two;
    QTest::newRow("SYS lines are skipped") << B("SYS\tinfo\t3\r\n" + a + "\r\nSYS\r\n") << 1 << one;
    // Three cases in one body: a first column of "x1" and an empty line are both passed over, and
    // the last line counts although no line break follows it.
    QTest::newRow("non-integer first column is skipped")
        << B("x1\t\t\t\t2026/03/01\r\n\r\n" + a) << 1 << one;
    // Without the trimming, the blank and the 0x01 byte would be part of the first column, which
    // has to read as an integer.
    QTest::newRow("blanks and control bytes around a line are trimmed")
        << B(" \x01" + a + " \r\n") << 1 << one;
    // "2" after the break would start a message line of its own.
    QTest::newRow("lone LF inside a column stays in it")
        << B(Message("2026/03/01 09:00:00", "hanako", {{slot::Title, "x\n2"}}) + "\r\n" + b) << 2
        << two;
    // Only CR and LF together end a line. If a lone CR did, the rest of the title would start a
    // line with the integer "2" and the count would go wrong.
    QTest::newRow("lone CR inside a column stays in it")
        << B(Message("2026/03/01 09:00:00", "hanako", {{slot::Title, "x\r2"}}) + "\r\n" + b) << 2
        << two;
    QTest::newRow("empty answer") << QByteArray() << 0 << B(kNone);
}

void FetchTest::answerLines() {
    QFETCH(QByteArray, body);
    QFETCH(int, added);
    QFETCH(QByteArray, message);
    Fixture f;
    std::string msg;
    // The return value tells whether a record was added, not whether the body could be read: an
    // empty answer is handled without trouble and still gives false.
    QCOMPARE(f.disp(body.toStdString(), msg), added > 0);
    QCOMPARE(f.store.MasterCount(), added);
    QCOMPARE(B(msg), message);
    for (int row = 0; row < added; ++row) {
        QCOMPARE(f.slotOf(row, slot::Folder), B(texts().folderNames[kInbox]));
        // Every line built by Message carries "1" as its number, yet the records hold 0, 1 and so
        // on by their row: the number sent by the service is replaced.
        QCOMPARE(f.slotOf(row, slot::RecNo), B(FormatRecNo(row)));
    }
}

void FetchTest::strayBytesStayInTheirColumn_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("lone LF in the title") << int(slot::Title) << QByteArray("Meeting\n2");
    QTest::newRow("lone CR in the title") << int(slot::Title) << QByteArray("a\rb");
    QTest::newRow("lone LF and CR in the body") << int(slot::Honbun) << QByteArray("x\n1\ry");
    // In Shift_JIS 0x82 opens a two-byte character. A splitter that blindly skipped the byte after
    // it would swallow the TAB, join the title with the next column and shift all columns behind
    // it.
    QTest::newRow("lead byte before the TAB after the title")
        << int(slot::Title) << QByteArray("Invoice\x82");
    // The same case after a name that has complete two-byte characters before the stray byte, so
    // the splitter has to keep track of where characters begin.
    QTest::newRow("lead byte before the TAB after the name")
        << int(slot::FromName) << B(sj("花子")) + "\x82";
}

void FetchTest::strayBytesStayInTheirColumn() {
    QFETCH(int, column);
    QFETCH(QByteArray, value);
    Fixture f;
    std::map<int, std::string> cols = {{slot::RecNo, "3"},
                                       {slot::Title, "t"},
                                       {slot::Honbun, "h"},
                                       {slot::FromDate, "2026/03/01 10:00:00"},
                                       {slot::ToNo, "12"},
                                       {slot::FromName, "hanako"},
                                       {slot::Kakuninbi, sj("(未読)")},
                                       {slot::FromSite, "site2"},
                                       {slot::ToUser, "u7"},
                                       {slot::Tenpu, "a.txt"},
                                       {slot::ReplyTo, "r%site2"}};
    cols[column] = value.toStdString();
    f.answer(Line(cols) + "\r\n");
    std::string msg;
    QVERIFY(f.fetch.GetMessage(f.conn, msg));
    QCOMPARE(B(msg), B(sj("新着メッセージ : 1 件")));
    QCOMPARE(f.store.MasterCount(), 1);
    QCOMPARE(f.slotOf(0, column), value);
    for (const auto& [s, v] : cols)
        if (s != slot::RecNo) QCOMPARE(f.slotOf(0, s), B(v));
    QCOMPARE(f.downloads.size(), size_t(1));
    QCOMPARE(B(f.downloads[0].names), QByteArray("a.txt"));
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

void FetchTest::knownMessageIsNeitherAddedNorCounted_data() {
    QTest::addColumn<FolderId>("folder");
    QTest::newRow("still in the inbox") << kInbox;
    QTest::newRow("moved to the deleted folder") << kDeleted;
}

// A message the user moved to another folder must not come back as new mail when the service hands
// it over again. Date, sender, copy number and sender's site match here, while folder and title do
// not.
void FetchTest::knownMessageIsNeitherAddedNorCounted() {
    QFETCH(FolderId, folder);
    Fixture f;
    TArMastData known{};
    known.set(slot::FromDate, "2026/03/01 10:00:00");
    known.set(slot::FromName, "hanako");
    known.set(slot::ToNo, "5");
    known.set(slot::FromSite, "site2");
    known.set(slot::Folder, texts().folderNames[folder]);
    QVERIFY(f.store.AddMaster(known));
    RecordingLogSink log;
    std::string msg;
    const std::string other =
        Message("2026/03/01 11:00:00", "hanako", {{slot::ToNo, "6"}, {slot::FromSite, "site2"}});
    // The title differs on purpose: it has no say in whether a message is known.
    const std::string again =
        Message("2026/03/01 10:00:00", "hanako",
                {{slot::ToNo, "5"}, {slot::FromSite, "site2"}, {slot::Title, "another title"}});
    // True because of the other message; the known one alone would give false.
    QVERIFY(f.disp(again + "\r\n" + other + "\r\n", msg));
    QCOMPARE(B(msg), B(sj("新着メッセージ : 1 件")));
    QCOMPARE(f.store.MasterCount(), 2);
    // Row 0 is the record put in beforehand, so the new one has to be at row 1.
    QCOMPARE(f.slotOf(1, slot::FromDate), QByteArray("2026/03/01 11:00:00"));
    QVERIFY(log.contains(sj("取得済み ") + "2026/03/01 10:00:00"));
    QCOMPARE(log.errorLines(), 0);
}

void FetchTest::onlyTheSameDeliveryIsKnown_data() {
    QTest::addColumn<QByteArray>("second");  // fetched after `first` below
    QTest::addColumn<bool>("known");
    const std::string date = "2026/03/01 10:00:00";
    // Builds a line that differs from the first one only in what the row names. Number and site
    // are set after the extra columns and so win over them.
    auto copy = [&](const std::string& toNo, const std::string& site,
                    std::map<int, std::string> more = {}) {
        more[slot::ToNo] = toNo;
        more[slot::FromSite] = site;
        return B(Message(date, "hanako", more));
    };
    // first: copy 12 from hanako%site2, no title.
    QTest::newRow("the same copy fetched again") << copy("12", "site2") << true;
    // The sender's host may move and the read stamp is filled in later, so neither may make a held
    // copy look new.
    QTest::newRow("the same copy with a moved host and a read stamp")
        << copy("12", "site2", {{slot::FromHost, "new.example"}, {slot::Kakuninbi, "x"}}) << true;
    // Two letters written within one second share date and sender; only the copy number, 13
    // against 12, keeps the second from being lost as a duplicate.
    QTest::newRow("another copy from one sender in the same second")
        << copy("13", "site2", {{slot::Title, "second letter"}}) << false;
    QTest::newRow("the same nickname on another site") << copy("12", "site3") << false;
    QTest::newRow("another sender in the same second")
        << B(Message(date, "jiro", {{slot::ToNo, "12"}, {slot::FromSite, "site2"}})) << false;
    QTest::newRow("the same copy sent at another second")
        << B(Message("2026/03/01 10:00:01", "hanako",
                     {{slot::ToNo, "12"}, {slot::FromSite, "site2"}}))
        << false;
    // This line has neither a copy number nor a site. Empty values do not act as wildcards, so it
    // does not match copy 12 and is added.
    QTest::newRow("no copy number: not the numbered copy") << B(Message(date, "hanako")) << false;
}

void FetchTest::onlyTheSameDeliveryIsKnown() {
    QFETCH(QByteArray, second);
    QFETCH(bool, known);
    Fixture f;
    const std::string first =
        Message("2026/03/01 10:00:00", "hanako", {{slot::ToNo, "12"}, {slot::FromSite, "site2"}});
    std::string msg;
    QVERIFY(f.disp(first + "\r\n", msg));
    // The second call reports true exactly when its line was added, the reverse of being known.
    QCOMPARE(f.disp(second.toStdString() + "\r\n", msg), !known);
    QCOMPARE(f.store.MasterCount(), known ? 1 : 2);
}

void FetchTest::unreadableStoreKeepsMessagesOnTheSite() {
    // Master.dat is there but cannot be read: nothing of this run is saved,
    // so the service must keep what it hands over, and the user is told.
    Fixture f;
    QVERIFY(QDir(f.dir.path()).mkpath("Data/Master.dat"));  // a folder: open works, read fails
    std::string msg;
    QVERIFY(!f.store.ReadMaster(msg));
    // This setting would normally send GETDEL, so the GET expected below can come only from the
    // failed read.
    f.conn.nokosu = false;
    f.answer(Message("2026/03/01 10:00:00") + "\r\n");
    // The reply for the second fetch, queued ahead: accepted, but without messages.
    f.answer("");
    RecordingLogSink log;
    const std::string warning =
        sj("Master.dat を読み込めなかったため保存しません。新着はサイトに残します");
    f.fetch.SaishinShutoku(true, msg);
    QCOMPARE(f.fields(0).at(0), QByteArray("COMMAND=GET"));
    // The message is still taken into the table in memory and can be read in this run; it is the
    // file that is not written.
    QCOMPARE(f.store.MasterCount(), 1);
    QCOMPARE(f.view.status,
             B(warning + sj(" | 受信箱 : 1 件 既読 : 0 件 送信箱 : 0 件 草稿 : 0 件 重要 : 0 件 "
                            "削除済み : 0 件")));
    QVERIFY(log.contains(warning));

    // The state lasts beyond the first fetch: the second one asks with GET again and repeats the
    // warning, this time in front of the text for no new mail.
    f.fetch.SaishinShutoku(true, msg);
    QCOMPARE(f.fields(1).at(0), QByteArray("COMMAND=GET"));
    QCOMPARE(f.view.status, B(warning + sj(" | 新着メッセージ無し")));
    QCOMPARE(log.errorLines(), 0);
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

void FetchTest::recordTakesTheLineAsItCame() {
    Fixture f;
    std::map<int, std::string> full;
    // Each column carries its own number, so a value in the wrong slot tells which column it came
    // from: "c23" belongs in slot 23 and nowhere else.
    for (int i = 2; i <= 23; ++i) full[i] = "c" + std::to_string(i);
    full[slot::Kakuninbi] = sj("(未読)");
    // Columns 24 and 25 lie past what is taken from a line. They are there to show that a longer
    // line is accepted and its surplus ignored.
    full[24] = "beyond";
    full[25] = "dropped";
    // A line that stops early. The empty values for 10 and 11 make sure that it has at least
    // eleven columns, with separators but no text at its end.
    std::map<int, std::string> shortLine = {{slot::ToName, "t"},
                                            {slot::FromDate, "2026/03/02 09:00:00"},
                                            {slot::ToNo, "77"},
                                            {slot::FromName, "jiro"},
                                            {slot::Kakuninbi, "2026/03/02 09:30:00"},
                                            {10, ""},
                                            {11, ""}};
    shortLine[slot::RecNo] = "5";
    full[slot::RecNo] = "99";
    std::string msg;
    // The two extra tabs add further empty columns, and trailing ones must neither spoil the line
    // nor fill a slot. The long line goes first so that remains of it would show in the short one.
    QVERIFY(f.disp(Line(full) + "\r\n" + Line(shortLine) + "\t\t\r\n", msg));
    QCOMPARE(f.store.MasterCount(), 2);
    QCOMPARE(f.slotOf(0, slot::Kakuninbi), B(sj("(未読)")));
    // ReplyTo is the last column taken over; the next check shows that slot 24 stays empty
    // although the line had a value for it.
    QCOMPARE(f.slotOf(0, slot::ReplyTo), QByteArray("c23"));
    QCOMPARE(f.slotOf(0, 24), QByteArray());
    // The line said "5", but the record is the second in the table, so its number is row 1 written
    // as "0001".
    QCOMPARE(f.slotOf(1, slot::RecNo), QByteArray("0001"));
    QCOMPARE(f.slotOf(1, slot::Kakuninbi), QByteArray("2026/03/02 09:30:00"));
    QCOMPARE(f.slotOf(1, slot::ToNo), QByteArray("77"));
    // The longer line before it leaves nothing behind in the missing slots.
    for (int s : {int(slot::Spare8), int(slot::Soushinbi), int(slot::FromHost), int(slot::Tenpu),
                  int(slot::ReplyTo)})
        QCOMPARE(f.slotOf(1, s), QByteArray());
    QCOMPARE(f.slotOf(1, slot::Folder), B(texts().folderNames[kInbox]));
}

// An answer's columns come escaped as in Master.dat. The slot holds the text
// they mean from the fetch on, and keeps it through the journal, a save and
// a load; the same answer again is known; a save of the loaded table writes
// the file back byte for byte.
void FetchTest::escapedTextIsTheSameAtEveryEntry_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("TAB") << QByteArray("left\tright");
    QTest::newRow("CR LF") << B(sj("一行目\r\n二行目"));
    QTest::newRow("a 0x0C alone") << QByteArray(
        "a\x0C"
        "b");
    QTest::newRow("a 0x0C before a TAB") << QByteArray("\x0C\t\x0C");
}

void FetchTest::escapedTextIsTheSameAtEveryEntry() {
    QFETCH(QByteArray, text);
    const std::string t = text.toStdString();
    const std::string line = Message(
        "2026/03/01 10:00:00", "hanako",
        {{slot::Title, EscapeField(t)}, {slot::Honbun, EscapeField(t)}, {slot::ToNo, "12"}});
    Fixture f;
    std::string msg;
    QVERIFY(f.disp(line + "\r\n", msg));
    QCOMPARE(f.slotOf(0, slot::Title), text);
    QCOMPARE(f.slotOf(0, slot::Honbun), text);
    TArMastData again;
    QVERIFY(SplitRecord(line, again));
    QVERIFY(f.store.CheckShutokuzumi(again));

    const std::string dir = f.dir.path().toStdString();
    {
        MasterStore replayed(dir);  // the fetch is in the journal only
        QCOMPARE(replayed.RecoverJournal(msg), 1);
        QCOMPARE(B(replayed.at(0)[slot::Honbun]), text);
        QVERIFY(replayed.SaveMaster(msg));
    }
    QFile file(f.dir.filePath("Data/Master.dat"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    MasterStore loaded(dir);
    QVERIFY(loaded.ReadMaster(msg));
    QCOMPARE(B(loaded.at(0)[slot::Title]), text);
    QCOMPARE(B(loaded.at(0)[slot::Honbun]), text);
    QVERIFY(loaded.CheckShutokuzumi(again));
    QVERIFY(loaded.SaveMaster(msg));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
}

void FetchTest::attachmentsOfNewRecordsOnly() {
    Fixture f;
    f.conn.host = "now.example";
    const std::string withFiles =
        Message("2026/03/01 10:00:00", "hanako",
                {{slot::ToNo, "12"}, {slot::ToUser, "u7"}, {slot::Tenpu, "a.txt,b.txt"}});
    f.answer(withFiles + "\r\n" + Message("2026/03/01 10:01:00") + "\r\n" + withFiles);
    RecordingLogSink log;
    std::string msg;
    QVERIFY(f.fetch.GetMessage(f.conn, msg));
    QCOMPARE(f.downloads.size(), size_t(1));
    // The host is the one the window shows now, not the one the request went to.
    QCOMPARE(B(f.downloads[0].host), QByteArray("now.example"));
    QCOMPARE(B(f.downloads[0].toUser), QByteArray("u7"));
    QCOMPARE(B(f.downloads[0].toNo), QByteArray("12"));
    QCOMPARE(B(f.downloads[0].names), QByteArray("a.txt,b.txt"));
    // Added by this answer: no second look for missing files.
    QVERIFY(f.missing.empty());
    QVERIFY(log.contains("download message"));
    QCOMPARE(log.errorLines(), 0);
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

// A name holding a line break comes escaped, as every field of an answer: the
// download asks for the name itself, as a record loaded from Master.dat
// holds it, not for its escaped form (which the service does not know).
void FetchTest::attachmentNameWithALineBreakIsAskedForAsItIs() {
    Fixture f;
    f.conn.host = "now.example";
    f.answer(Message("2026/03/01 10:00:00", "hanako",
                     {{slot::ToNo, "12"},
                      {slot::ToUser, "u7"},
                      {slot::Tenpu, EscapeField("a\r\nb.txt,c.txt")}}) +
             "\r\n");
    std::string msg;
    QVERIFY(f.fetch.GetMessage(f.conn, msg));
    QCOMPARE(f.downloads.size(), size_t(1));
    QCOMPARE(B(f.downloads[0].names), QByteArray("a\r\nb.txt,c.txt"));
}

// A copy answered again (a run killed during its downloads kept it) gets its
// missing files looked for, once per answer, without counting as new.
void FetchTest::heldCopiesLookForTheirMissingFiles() {
    Fixture f;
    f.conn.host = "now.example";
    const std::string heldWithFiles =
        Message("2026/03/01 10:00:00", "hanako",
                {{slot::ToNo, "12"}, {slot::ToUser, "u7"}, {slot::Tenpu, "a.txt"}});
    const std::string heldPlain = Message("2026/03/01 10:01:00", "hanako", {{slot::ToNo, "13"}});
    std::string msg;
    QVERIFY(f.disp(heldWithFiles + "\r\n" + heldPlain, msg));
    const std::string fresh =
        Message("2026/03/01 10:02:00", "hanako",
                {{slot::ToNo, "14"}, {slot::ToUser, "u7"}, {slot::Tenpu, "b.txt"}});
    f.answer(heldWithFiles + "\r\n" + heldPlain + "\r\n" + fresh + "\r\n" + heldWithFiles);
    QVERIFY(f.fetch.GetMessage(f.conn, msg));
    QCOMPARE(B(msg), B(sj("新着メッセージ : 1 件")));
    QCOMPARE(f.store.MasterCount(), 3);
    QCOMPARE(f.downloads.size(), size_t(1));
    QCOMPARE(B(f.downloads[0].toNo), QByteArray("14"));
    QCOMPARE(f.missing.size(), size_t(1));
    QCOMPARE(B(f.missing[0].host), QByteArray("now.example"));
    QCOMPARE(B(f.missing[0].toUser), QByteArray("u7"));
    QCOMPARE(B(f.missing[0].toNo), QByteArray("12"));
    QCOMPARE(B(f.missing[0].names), QByteArray("a.txt"));
}

void FetchTest::fullTableAddsNothing() {
    Fixture f;
    TArMastData rec{};
    for (int i = 0; i < MasterStore::kMaxRecords; ++i) {
        rec.set(slot::FromDate, std::to_string(i));
        QVERIFY(f.store.AddMaster(rec));
    }
    std::string msg;
    const std::string two =
        Message("2026/03/01 10:00:00") + "\r\n" + Message("2026/03/01 10:01:00") + "\r\n";
    QVERIFY(!f.disp(two, msg));
    QCOMPARE(B(msg), B(TableFullWaitingText()));
    QCOMPARE(f.store.MasterCount(), int(MasterStore::kMaxRecords));
    // The fetch says why nothing came, not "no new messages".
    f.answer(two);
    f.fetch.SaishinShutoku(true, msg);
    QCOMPARE(f.view.status, B(TableFullWaitingText()));
    QVERIFY(f.fields(0).contains("COMMAND=GET"));  // the copies stay on the site
}

void FetchTest::transportFailure_data() {
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("dynamic");
    QTest::addColumn<QByteArray>(
        "script");  // per call: f = fail, m = message, h = new host, r = refusal
    QTest::addColumn<QByteArrayList>("urls");
    QTest::addColumn<int>("added");
    QTest::addColumn<QByteArray>("newHost");
    QTest::addColumn<QByteArray>("status");
    const QByteArray get = "http://old.example/bn/WbMessage.exe?";
    const QByteArray dyn = "http://dir.example/bn/WbUpdate.exe?";
    const QByteArray retry = "http://new.example/bn/WbMessage.exe?";
    const QByteArray error = B(vmtest::FailedExchangeText("old.example"));
    // A failed request is no "no new mail": the status bar says what failed.
    QTest::newRow("no dynamic text: no retry")
        << QByteArray("old.example") << QByteArray() << QByteArray("f") << QByteArrayList{get} << 0
        << QByteArray("old.example") << error;
    QTest::newRow("empty host and no dynamic text: no request")
        << QByteArray() << QByteArray() << QByteArray() << QByteArrayList{} << 0 << QByteArray()
        << B(sj("HOST未設定"));
    QTest::newRow("refused by the service: its text shown")
        << QByteArray("old.example") << QByteArray() << QByteArray("r") << QByteArrayList{get} << 0
        << QByteArray("old.example") << B(sj("パスワードが違います"));
    QTest::newRow("dynamic host moved: one retry at the new host")
        << QByteArray("old.example") << QByteArray("$k1") << QByteArray("fhm")
        << QByteArrayList{get, dyn, retry} << 1 << QByteArray("new.example") << kOneInInbox;
    QTest::newRow("retry at the new host fails too")
        << QByteArray("old.example") << QByteArray("$k1") << QByteArray("fhf")
        << QByteArrayList{get, dyn, retry} << 0 << QByteArray("new.example")
        << B(vmtest::FailedExchangeText("new.example"));
    QTest::newRow("dynamic host lookup fails: no retry")
        << QByteArray("old.example") << QByteArray("$k1") << QByteArray("ff")
        << QByteArrayList{get, dyn} << 0 << QByteArray("old.example") << error;
    // A refusal's body is no list of copies, however it looks; a host that
    // refuses was reached, so the directory is not asked.
    QTest::newRow("refused with a dynamic host: no lookup, the body is not read")
        << QByteArray("old.example") << QByteArray("$k1") << QByteArray("R") << QByteArrayList{get}
        << 0 << QByteArray("old.example") << B(sj("パスワードが違います"));
}

void FetchTest::failedGetdelLeavesAMarkOnlyWhenItMayHaveTaken_data() {
    QTest::addColumn<int>("failure");  // 0 nothing went out, 1 refused, 2 sent whole, no answer
    QTest::addColumn<bool>("unfinished");
    QTest::newRow("refused at connect: nothing handed over") << 0 << false;
    QTest::newRow("refused by the service: nothing handed over") << 1 << false;
    QTest::newRow("sent whole, no answer: the copies may be gone") << 2 << true;
}

void FetchTest::failedGetdelLeavesAMarkOnlyWhenItMayHaveTaken() {
    QFETCH(int, failure);
    QFETCH(bool, unfinished);
    Fixture f;
    f.conn.nokosu = false;
    if (failure == 0) f.transport.fail();
    if (failure == 1) f.transport.answerService(sj("パスワードが違います"), "");
    if (failure == 2) {
        HttpResult lost{false, 0, {}, "no answer"};
        lost.requestSent = true;
        lost.failure = HttpResult::Failure::Silent;
        f.transport.replies.push_back(lost);
    }
    std::string msg;
    f.fetch.SaishinShutoku(true, msg);
    QCOMPARE(f.store.fetchUnfinished(), unfinished);
    // The next fetch asks with GET first only when the copies may be gone.
    f.answer("");
    if (unfinished) f.answer("");
    f.fetch.SaishinShutoku(true, msg);
    QCOMPARE(int(f.transport.calls.size()), unfinished ? 3 : 2);
    QVERIFY(f.fields(1).contains(unfinished ? "COMMAND=GET" : "COMMAND=GETDEL"));
}

void FetchTest::transportFailure() {
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, dynamic);
    QFETCH(QByteArray, script);
    QFETCH(QByteArrayList, urls);
    QFETCH(int, added);
    QFETCH(QByteArray, newHost);
    QFETCH(QByteArray, status);
    vmtest::FixedClock clock(2026, 3, 15, 14, 30, 5);
    Fixture f;
    f.conn.host = host.toStdString();
    f.conn.dynamic = dynamic.toStdString();
    for (char c : script) {
        if (c == 'f') f.transport.fail();
        if (c == 'h') f.transport.answerService("OK(PGM)", "new.example\r\n");
        if (c == 'm') f.answer(Message("2026/03/01 10:00:00") + "\r\n");
        if (c == 'r') f.transport.answerService(sj("パスワードが違います"), "");
        if (c == 'R')
            f.transport.answerService(sj("パスワードが違います"),
                                      Message("2026/03/01 10:00:00") + "\r\n");
    }
    std::string msg;
    f.fetch.SaishinShutoku(true, msg);
    QByteArrayList called;
    for (size_t i = 0; i < f.transport.calls.size(); ++i) called << f.url(i);
    QCOMPARE(called, urls);
    if (urls.size() == 3) {
        QCOMPARE(f.fields(1), (QList<QByteArray>{"COMMAND=GETDYN", "HOST=k1"}));
        // The same field list goes again: FROMHOST still names the old host.
        QCOMPARE(f.fields(2), f.fields(0));
    }
    QCOMPARE(f.store.MasterCount(), added);
    QCOMPARE(B(f.conn.host), newHost);
    QCOMPARE(f.view.status, status);
    // 最終チェック時刻 moves on only when the service answered.
    QCOMPARE(f.view.events.contains("time:2026/03/15 14:30:05"), added > 0);
    if (host.isEmpty()) QCOMPARE(B(msg), B(texts().hostMisettei));
    QVERIFY(f.view.timerOn);
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

void FetchTest::cycleUpdatesTheWindow_data() {
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("events");
    const QByteArray time = "time:2026/03/15 14:30:05";
    // The status is set twice: first the count of new messages, then, once the inbox is up, the
    // folder summary, which is the text that stays. The timer comes last, when all else is done.
    QTest::newRow("by the button: the inbox is shown")
        << true << B(Message("2026/03/01 10:00:00"))
        << QByteArrayList{time, "status:" + B(sj("新着メッセージ : 1 件")), "inbox",
                          "status:" + kOneInInbox, "timer on"};
    QTest::newRow("by the timer tick: no inbox")
        << false << B(Message("2026/03/01 10:00:00"))
        << QByteArrayList{time, "status:" + B(sj("新着メッセージ : 1 件")), "status:" + kOneInInbox,
                          "timer on"};
    // Even by the button the inbox is not opened when nothing was added, and the status is set
    // once. The check time still moves on, since the service did answer.
    QTest::newRow("nothing new") << true << QByteArray("SYS\tnone")
                                 << QByteArrayList{time, "status:" + B(kNothing), "timer on"};
}

void FetchTest::cycleUpdatesTheWindow() {
    QFETCH(bool, byButton);
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, events);
    vmtest::FixedClock clock(2026, 3, 15, 14, 30, 5);
    Fixture f;
    // Has a dynamic host at hand although the request succeeds: no lookup may follow, and the text
    // has to reach the confirmation step unchanged.
    f.conn.dynamic = "$k";
    f.answer(body.toStdString());
    std::string msg;
    f.fetch.SaishinShutoku(byButton, msg);
    QCOMPARE(f.view.events, events);
    // Confirmations are collected after every fetch, with the values it read.
    QCOMPARE(f.feedBackCalls.size(), size_t(1));
    QCOMPARE(B(f.feedBackCalls[0].host), QByteArray("old.example"));
    QCOMPARE(B(f.feedBackCalls[0].dynamic), QByteArray("$k"));
    // A fetch leaves Master.dat alone.
    QVERIFY(!QFile::exists(f.dir.filePath("Data/Master.dat")));
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

void FetchTest::timerIsOnAfterEveryPath_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("errors");  // "ERROR" lines in the trace
    QTest::newRow("success") << QByteArray("success") << 0;
    QTest::newRow("transport failure") << QByteArray("fail") << 0;
    QTest::newRow("refused") << QByteArray("refused") << 0;
    // The exception leaves SaishinShutoku, so no error line is expected from the fetch itself. The
    // one from the inbox is caught inside, which is why that row expects a line in the trace.
    QTest::newRow("exception from the confirmation step") << QByteArray("feedback throws") << 0;
    QTest::newRow("exception from the attachment download") << QByteArray("download throws") << 0;
    QTest::newRow("exception while showing the inbox") << QByteArray("inbox throws") << 1;
}

// A timer left off would end the automatic fetches, so it has to come back on however the cycle
// ends, by a return or by an exception.
void FetchTest::timerIsOnAfterEveryPath() {
    QFETCH(QByteArray, path);
    QFETCH(int, errors);
    Fixture f;
    RecordingLogSink log;
    // The attachment name is needed for the "download throws" path: without it the downloader
    // would never be called.
    const std::string line = Message("2026/03/01 10:00:00", "hanako", {{slot::Tenpu, "a.txt"}});
    if (path == "fail") {
        f.transport.fail();
    } else if (path == "refused") {
        f.transport.answerService("NG", "");
    } else {
        f.answer(line);
    }
    // Takes the place of the fixture's recorder, so that a step late in the cycle fails after the
    // messages are already in the store.
    if (path == "feedback throws")
        f.fetch.setFeedBackCollector(
            [](const Connection&, std::string&) -> bool { throw std::runtime_error("feedback"); });
    if (path == "download throws")
        f.fetch.setDownloader([](const std::string&, const std::string&, const std::string&,
                                 const std::string&,
                                 std::string&) { throw std::runtime_error("download"); });
    f.view.throwOnInbox = path == "inbox throws";
    std::string msg;
    bool thrown = false;
    try {
        f.fetch.SaishinShutoku(true, msg);
    } catch (const std::exception&) {
        thrown = true;
    }
    // True for the confirmation and download paths. "inbox throws" also ends in "throws" and has
    // to be excluded, because that exception does not reach the caller.
    QCOMPARE(thrown, path.endsWith("throws") && path != "inbox throws");
    QVERIFY(f.view.timerOn);
    // It must also be the last event, so nothing touches the window after the timer is running
    // again.
    QCOMPARE(f.view.events.last(), QByteArray("timer on"));
    QCOMPARE(log.takeErrorLines(), errors);
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

// What the window tells of a fetch is the last fetch's rows only: one that
// failed or brought nothing new leaves none from the fetch before it.
void FetchTest::addedRowsOfTheLastFetch_data() {
    QTest::addColumn<QByteArray>("second");  // empty: the request fails
    QTest::addColumn<QList<int>>("rows");
    const std::string a = Message("2026/03/01 10:00:00");
    const std::string b = Message("2026/03/02 10:00:00");
    const std::string c = Message("2026/03/03 10:00:00", "jiro");
    QTest::newRow("two new after one") << B(b + "\r\n" + c + "\r\n") << QList<int>{1, 2};
    // The values are rows in the store. The first fetch put a at row 0, so b gets row 1, and the
    // known a does not appear in the list.
    QTest::newRow("one new among known") << B(a + "\r\n" + b + "\r\n") << QList<int>{1};
    QTest::newRow("only known") << B(a + "\r\n") << QList<int>{};
    QTest::newRow("request failed") << QByteArray() << QList<int>{};
}

void FetchTest::addedRowsOfTheLastFetch() {
    QFETCH(QByteArray, second);
    QFETCH(QList<int>, rows);
    Fixture f;
    f.answer(Message("2026/03/01 10:00:00") + "\r\n");
    if (second.isEmpty())
        f.transport.fail();
    else
        f.answer(second.toStdString());
    std::string msg;
    f.fetch.SaishinShutoku(true, msg);
    // Confirms that there is something to clear: without this, the rows expecting an empty list
    // would prove nothing.
    QCOMPARE(f.fetch.addedRows(), std::vector<int>{0});
    f.fetch.SaishinShutoku(true, msg);
    const std::vector<int>& added = f.fetch.addedRows();
    // Turned into a QList to match the type of the data column.
    QCOMPARE(QList<int>(added.begin(), added.end()), rows);
    QVERIFY(f.transport.allRepliesUsed());
}

void FetchTest::folderSummary() {
    Fixture f;
    const auto& names = texts().folderNames;
    TArMastData rec{};
    int n = 0;
    // The root's name and a name not in the table are in no folder shown.
    for (const std::string& folder : {names[kInbox], names[kInbox], names[kSent], names[kDeleted],
                                      names[kRoot], std::string("other")}) {
        // The running number gives each record its own date. Of the six, two are in the inbox, one
        // is sent and one deleted, so the summary adds up to four.
        rec.set(slot::FromDate, std::to_string(n++));
        rec.set(slot::Folder, folder);
        QVERIFY(f.store.AddMaster(rec));
    }
    // The root and unknown folders are not counted.
    QCOMPARE(
        B(FolderSummary(f.store)),
        B(sj(" 受信箱 : 2 件 既読 : 0 件 送信箱 : 1 件 草稿 : 0 件 重要 : 0 件 削除済み : 1 件")));
}

void FetchTest::previewEndsOnAWholeCharacter() {
    Fixture f;
    RecordingLogSink log;
    std::string msg;
    // Byte 40 is the first byte of あ.
    f.disp(std::string(39, 'x') + sj("あ") + "\r\n", msg);
    QVERIFY(log.contains(".DispMessages :" + std::string(39, 'x')));
    QCOMPARE(log.errorLines(), 0);
}

QTEST_GUILESS_MAIN(FetchTest)
#include "store/MasterTable.h"
#include "tst_fetch.moc"
