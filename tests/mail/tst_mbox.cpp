// The mbox export read back by a standard parser (Python's mailbox and email
// modules, tests/mail/read_mbox.py), as another mail client imports it:
// every header field, a Japanese subject long enough for two encoded words,
// body lines that read like the start of a message, and attachments byte for
// byte.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <ctime>

#include "core/Record.h"
#include "mail/MboxWriter.h"
#include "support/Bytes.h"

using namespace vm;
using vmtest::sj;

namespace {

// 32 characters of three UTF-8 bytes each: 96 bytes, or 128 characters of base64. One encoded word
// of 75 has room for 63 beside its 12 of framing, so this subject has to be split.
const char* const kLongSubject = "会議の資料について（第二回）のお知らせと日程の確認をお願いします";

// Builds a record from UTF-8 texts, stored as CP932. The site and the stamp are the same for every
// message, so the expected addresses and dates below depend on them.
TArMastData Message(const char* from, const char* toName, const char* toList, const char* title,
                    const char* body) {
    TArMastData r;
    r.set(slot::FromName, sj(from));
    r.set(slot::FromSite, "demo");
    r.set(slot::ToName, sj(toName));
    r.set(slot::ToList, sj(toList));
    r.set(slot::Title, sj(title));
    r.set(slot::FromDate, "2026/03/01 10:00:00");
    // As the store holds a body fetched in this run: CR LF in its escaped form.
    std::string honbun = sj(body);
    // The search restarts at the front each time and still ends, since the two bytes put in never
    // form a new CR LF. No double-byte character is hit: a CP932 trail byte is 0x40 or above.
    for (size_t at; (at = honbun.find("\r\n")) != std::string::npos;)
        honbun.replace(at, 2, "\x0c\x0b");
    r.set(slot::Honbun, honbun);
    return r;
}

// The parser's output holds pairs as two-element arrays: shown name and address for people, file
// name and base64 content for attachments.
QJsonArray Pair(const QString& a, const QString& b) {
    return QJsonArray{a, b};
}

}  // namespace

class TstMbox : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void exportReadsBackInAStandardParser();
    void encodedWordsStayWithinTheirLength_data();
    void encodedWordsStayWithinTheirLength();
    void aFileThatCannotBeReadStopsTheExport();

  private:
    // Empty when no python3 is on the path; the export test is then skipped, while the tests that
    // need no parser still run.
    QString python_;
};

void TstMbox::initTestCase() {
    // The stamps are local time; the offset the Date field gets is then known.
    qputenv("TZ", "Asia/Tokyo");
    // qputenv changes only the environment; tzset makes the C library take the new zone up.
    // Without it the +09:00 expected below would depend on the machine.
    tzset();
    python_ = QStandardPaths::findExecutable("python3");
}

// Writes two messages, commits the file, has the Python script turn it into JSON and compares that
// field by field. The script must run after commit().
void TstMbox::exportReadsBackInAStandardParser() {
    if (python_.isEmpty()) QSKIP("python3 is not installed (scripts/install-deps.sh installs it)");
    QTemporaryDir dir;
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b) everyByte += char(b);
    // 256 * 300 = 76800 bytes: 1347 groups of 57 with 21 left over, so the last base64 line is a
    // short one.
    everyByte = everyByte.repeated(300);  // several lines of base64, not a multiple of 57
    const QByteArray pdf = "%PDF-1.4\n\x00\x01\r\n\xff end";
    // Gives the file's path, or an empty string when it could not be opened or written in full.
    // The file closes as the lambda returns, so its bytes are written out before the export reads
    // them.
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? f.fileName()
                                                                              : QString();
    };
    const QString bin = put("bytes_20260301.bin", everyByte);
    const QString jpFile = put("資料_1.pdf", pdf);
    QVERIFY(!bin.isEmpty() && !jpFile.isEmpty());

    const QString path = dir.filePath("export.mbox");
    MboxWriter w(path);
    std::string msg;
    // An attachment is a pair of the name to export and the path to read. The two differ on
    // purpose: bytes_20260301.bin on disk must arrive as bytes.bin.
    QVERIFY(w.add(Message("hanako", "taro", "taro,jiro%demo", kLongSubject,
                          "こんにちは\r\nFrom here on\r\n>From quoted\r\nend"),
                  {{"bytes.bin", bin.toStdString()}, {"資料.pdf", jpFile.toStdString()}}, msg));
    QVERIFY(w.add(Message("taro", "hanako%demo", "hanako%demo,花子%demo", "plain subject",
                          "From the start\r\nsecond"),
                  {}, msg));
    QVERIFY(w.commit(msg));

    QProcess py;
    py.start(python_, {QFINDTESTDATA("read_mbox.py"), path});
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    const QJsonArray got = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    // Two messages: no body line was taken for the start of another.
    QCOMPARE(got.size(), 2);

    const QJsonObject first = got[0].toObject();
    // The separator line uses the C library's asctime form, which pads a one-digit day with a
    // space; hence two spaces before the 1.
    QCOMPARE(first["from_line"].toString(),
             QString("hanako%demo@velmora.invalid Sun Mar  1 10:00:00 2026"));
    QCOMPARE(first["from"].toArray(), QJsonArray{Pair("", "hanako%demo@velmora.invalid")});
    // The recipient taro stands in both ToName and the list and comes out once, after jiro%demo.
    // Having no site of its own, it gets demo.
    QCOMPARE(first["to"].toArray(), (QJsonArray{Pair("", "jiro%demo@velmora.invalid"),
                                                Pair("", "taro%demo@velmora.invalid")}));
    QCOMPARE(first["date"].toString(), QString("2026-03-01T10:00:00+09:00"));
    QCOMPARE(first["subject"].toString(), QString(kLongSubject));
    // The digits of the stamp, then the sender's address: 2026/03/01 10:00:00 gives
    // 20260301100000. Both messages share the stamp, so only the sender keeps their ids apart.
    QCOMPARE(first["message_id"].toString(),
             QString("<20260301100000.hanako%demo@velmora.invalid>"));
    QCOMPARE(first["charset"].toString(), QString("utf-8"));
    // The bare From line comes back without a mark and the one that already had a > keeps exactly
    // one, so the export loses neither form. Line breaks come back as LF.
    QCOMPARE(first["body"].toString(), QString("こんにちは\nFrom here on\n>From quoted\nend"));
    QCOMPARE(first["attachments"].toArray(),
             (QJsonArray{Pair("bytes.bin", QString::fromLatin1(everyByte.toBase64())),
                         Pair("資料.pdf", QString::fromLatin1(pdf.toBase64()))}));
    // Python's email parser notes malformed input as defects instead of failing, so the list has
    // to be checked for itself.
    QCOMPARE(first["defects"].toArray(), QJsonArray{});

    const QJsonObject second = got[1].toObject();
    QCOMPARE(second["from"].toArray(), QJsonArray{Pair("", "taro%demo@velmora.invalid")});
    // A nickname a mail address cannot hold: its bytes escaped, the address
    // itself as the name shown.
    QCOMPARE(second["to"].toArray(),
             (QJsonArray{Pair("", "hanako%demo@velmora.invalid"),
                         Pair("花子%demo", "=E8=8A=B1=E5=AD=90%demo@velmora.invalid")}));
    QCOMPARE(second["subject"].toString(), QString("plain subject"));
    QCOMPARE(second["message_id"].toString(),
             QString("<20260301100000.taro%demo@velmora.invalid>"));
    // This message has no attachments. trimmed() leaves line breaks at the end of its body out of
    // the comparison, unlike the exact one above.
    QCOMPARE(second["body"].toString().trimmed(), QString("From the start\nsecond"));
    QCOMPARE(second["attachments"].toArray(), QJsonArray{});
    QCOMPARE(second["defects"].toArray(), QJsonArray{});
}

void TstMbox::encodedWordsStayWithinTheirLength_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain ASCII stays as it is") << "plain subject";
    QTest::newRow("a short Japanese subject") << "会議";
    // 96 characters, 288 bytes. A word holds at most 45 bytes, 15 of these characters, so at least
    // seven words are needed.
    QTest::newRow("a long one, cut between characters") << QString(kLongSubject).repeated(3);
    // Four-byte characters do not fill 45 bytes evenly: eleven take 44, and a cut at a fixed byte
    // count would split the twelfth.
    QTest::newRow("mixed with four-byte characters") << "絵文字😀テスト😀😀😀😀😀😀😀😀😀😀😀😀";
}

// RFC 2047: at most 75 characters a word, each decoding to whole characters.
void TstMbox::encodedWordsStayWithinTheirLength() {
    QFETCH(QString, text);
    const std::string words = MboxWriter::EncodedWords(text.toStdString());
    QString decoded;
    // Words are folded with a line break and a space. A decoder drops that gap between encoded
    // words, so the pieces are joined here with nothing between them.
    for (const QString& line : QString::fromStdString(words).split("\n ")) {
        QVERIFY2(line.size() <= 75, qPrintable(line));
        if (!line.startsWith("=?UTF-8?B?")) {
            decoded += line;
            continue;
        }
        QVERIFY(line.endsWith("?="));
        // The opening mark is 10 characters long and the closing ?= is 2, so what lies between is
        // 12 shorter than the line.
        const QByteArray bytes = QByteArray::fromBase64(line.mid(10, line.size() - 12).toLatin1());
        const QString piece = QString::fromUtf8(bytes);
        // fromUtf8 puts a replacement character where a sequence is cut, so a word ending inside a
        // character would not turn back into the same bytes.
        QCOMPARE(piece.toUtf8(), bytes);  // whole characters only
        decoded += piece;
    }
    QCOMPARE(decoded, text);
}

// One failed add() spoils the whole export: commit() then refuses too, and a file already at the
// path keeps its content.
void TstMbox::aFileThatCannotBeReadStopsTheExport() {
    QTemporaryDir dir;
    const QString path = dir.filePath("export.mbox");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("kept\n") == 5);
    old.close();
    MboxWriter w(path);
    std::string msg;
    // gone.bin was never created, so reading it fails; the message names the full path, not the
    // attachment's name.
    QVERIFY(!w.add(Message("hanako", "taro", "", "t", "b"),
                   {{"gone.bin", dir.filePath("gone.bin").toStdString()}}, msg));
    QCOMPARE(QString::fromStdString(msg), "Cannot Read : " + dir.filePath("gone.bin"));
    QVERIFY(!w.commit(msg));
    // What was there stays.
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("kept\n"));
}

QTEST_MAIN(TstMbox)
#include "tst_mbox.moc"
