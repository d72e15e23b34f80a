// Decoding what clients send: form bodies, the download query, file names.
#include <QtTest>

#include "AdminCommands.h"
#include "FormCodec.h"
#include "support/Bytes.h"

using namespace vm::service;
using vmtest::B;
using vmtest::sj;

// Calls the decoding helpers directly, with no service, database or socket, and compares the bytes
// that come back. The cases follow a request inwards: form fields, the download query, attachment
// names, the full-width percent sign and at last the names an administrator may give. Apart from
// that last group, which takes UTF-8 and returns CP932, the helpers work on CP932 bytes, so a
// second byte that looks like ASCII must not be taken for a separator.
class TestServiceCodec : public QObject {
    Q_OBJECT
  private slots:
    void formBody_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plus is a blank")
            << QByteArray("A=a+b") << QByteArray("A") << QByteArray("a b");
        QTest::newRow("upper-case escapes give CP932 bytes")
            << QByteArray("T=%82%A0%82%A2") << QByteArray("T") << B(sj("あい"));
        QTest::newRow("lower-case escapes too")
            << QByteArray("T=%82%a0") << QByteArray("T") << B(sj("あ"));
        QTest::newRow("escaped plus stays a plus")
            << QByteArray("P=a%2Bb") << QByteArray("P") << QByteArray("a+b");
        // Only the first equals sign divides name and value. The rest, escaped or plain, belongs
        // to the value: "a%3Db=c" becomes "a=b=c".
        QTest::newRow("equals sign inside the value")
            << QByteArray("X=a%3Db=c") << QByteArray("X") << QByteArray("a=b=c");
        // G is no hexadecimal digit and the last percent sign has nothing after it. Both stay as
        // they are, so no input byte is lost.
        QTest::newRow("broken escape kept")
            << QByteArray("X=%G1%") << QByteArray("X") << QByteArray("%G1%");
        // The empty pieces before Y are skipped, while Y itself counts as present with an empty
        // value.
        QTest::newRow("name without value")
            << QByteArray("&&Y&Z=1") << QByteArray("Y") << QByteArray();
        QTest::newRow("first of two wins")
            << QByteArray("N=1&N=2") << QByteArray("N") << QByteArray("1");
        QTest::newRow("TAB and CR LF arrive")
            << QByteArray("H=a%09b%0D%0Ac") << QByteArray("H") << QByteArray("a\tb\r\nc");
    }
    void formBody() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        FormFields f = DecodeUrlForm(body.toStdString());
        // Checked apart from the value, because for a name without value an empty result alone
        // would not show that the field was found.
        QVERIFY(f.has(name.toStdString()));
        QCOMPARE(B(f.get(name.toStdString())), value);
    }

    void tenpuQuery_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("no");
        QTest::newRow("plain") << QByteArray("/bn/WbTenpu.exe?FILE=a.txt&TOUSER=u1&TONO=42") << true
                               << QByteArray("a.txt") << QByteArray("u1") << QByteArray("42");
        // The name arrives unescaped, so the query cannot be split at each ampersand. The last
        // TOUSER marks the end of the name: FILE is "a&TOUSER=b&c.txt" and the user is "u".
        QTest::newRow("raw ampersand and TOUSER-like text in the name")
            << QByteArray("/bn/WbTenpu.exe?FILE=a&TOUSER=b&c.txt&TOUSER=u&TONO=7") << true
            << QByteArray("a&TOUSER=b&c.txt") << QByteArray("u") << QByteArray("7");
        QTest::newRow("escapes are left to the caller")
            << QByteArray("/bn/WbTenpu.exe?FILE=%82%a0.txt&TOUSER=u&TONO=1") << true
            << QByteArray("%82%a0.txt") << QByteArray("u") << QByteArray("1");
        QTest::newRow("no TOUSER") << QByteArray("/bn/WbTenpu.exe?FILE=a&TONO=1") << false
                                   << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("no TONO") << QByteArray("/bn/WbTenpu.exe?FILE=a&TOUSER=u") << false
                                 << QByteArray() << QByteArray() << QByteArray();
        // The three parts have a fixed order, unlike the fields of a form body.
        QTest::newRow("FILE not first") << QByteArray("/bn/WbTenpu.exe?TOUSER=u&FILE=a&TONO=1")
                                        << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("no query") << QByteArray("/bn/WbTenpu.exe") << false << QByteArray()
                                  << QByteArray() << QByteArray();
    }
    void tenpuQuery() {
        QFETCH(QByteArray, target);
        QFETCH(bool, valid);
        auto q = ParseTenpuQuery(target.toStdString());
        QCOMPARE(q.has_value(), valid);
        // Without a result there is nothing to compare, and reading an empty optional would be
        // undefined.
        if (!q) return;
        QTEST(B(q->file), "file");
        QTEST(B(q->toUser), "user");
        QTEST(B(q->toNo), "no");
    }

    void attachmentName_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("windows path") << QByteArray("C:\\dir\\a.txt") << QByteArray("a.txt");
        QTest::newRow("unix path") << QByteArray("/home/u/b.bin") << QByteArray("b.bin");
        // 表 is 0x95 0x5C: its trail byte is a backslash and must not cut the name.
        QTest::newRow("trail byte 0x5C") << B(sj("C:\\書類\\表.txt")) << B(sj("表.txt"));
        QTest::newRow("climbing path") << QByteArray("..\\..\\x.txt") << QByteArray("x.txt");
        // Attachment names are joined with commas in the fetch answer, so a comma inside a name
        // would read as two files.
        QTest::newRow("comma separates lists") << QByteArray("a,b.txt") << QByteArray("a_b.txt");
        // Each control byte gives one underscore: the TAB one, CR and LF two.
        QTest::newRow("control bytes") << QByteArray("a\tb\r\n.txt") << QByteArray("a_b__.txt");
        // When nothing usable is left after the last separator, the fixed name "file" steps in, so
        // that an attachment is never stored without a name.
        QTest::newRow("empty") << QByteArray() << QByteArray("file");
        QTest::newRow("folder only") << QByteArray("dir/") << QByteArray("file");
        QTest::newRow("dot dot") << QByteArray("a/..") << QByteArray("file");
        QTest::newRow("drive only") << QByteArray("C:") << QByteArray("file");
    }
    void attachmentName() {
        QFETCH(QByteArray, path);
        QTEST(B(AttachmentName(path.toStdString())), "name");
    }

    void widePercent() {
        // Each full-width sign shrinks from two bytes to one, and the Japanese text around it must
        // come through unchanged.
        QCOMPARE(B(WidePercentToAscii(sj("taro％demo,花子％サイト"))),
                 B(sj("taro%demo,花子%サイト")));
        // 0x81 0x93 split over a character boundary is no full-width percent sign.
        std::string tricky = sj("ア") + "\x81\x93";  // katakana ア (0x83 0x41) then ％
        // 0x83 0x81 is one character, so the 0x81 is already used as its second byte. A plain
        // search for 0x81 0x93 would match at index 1 and damage the text.
        QCOMPARE(B(WidePercentToAscii("\x83\x81\x93")), QByteArray("\x83\x81\x93"));
        QCOMPARE(B(WidePercentToAscii(tricky)), B(sj("ア") + "%"));
    }

    void serviceNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("ascii") << "taro" << true;
        QTest::newRow("japanese") << "東京支店" << true;
        QTest::newRow("percent") << "a%b" << false;
        // Refused like the ASCII sign, because addresses have the full-width form turned into "%",
        // the divider between nickname and site.
        QTest::newRow("full-width percent") << "a％b" << false;
        QTest::newRow("comma") << "a,b" << false;
        QTest::newRow("ideographic comma") << "a、b" << false;
        QTest::newRow("not in CP932") << "a😀" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading blank") << " a" << false;
        QTest::newRow("control") << "a\tb" << false;
    }
    void serviceNames() {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        std::string problem;
        std::string cp = NameForService(name.toStdString(), problem);
        // The two results exclude each other: a usable name comes back with no problem text, a
        // refused one as an empty string with the reason filled in.
        QCOMPARE(!cp.empty(), usable);
        QCOMPARE(problem.empty(), usable);
        if (usable) QCOMPARE(B(cp), B(vm::Utf8ToCp932(name.toStdString())));
    }
};

QTEST_APPLESS_MAIN(TestServiceCodec)
#include "tst_service_codec.moc"
