// The administration command line, checked through what the service then answers.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sstream>

#include "AdminCommands.h"
#include "ServiceFixture.h"
#include "ServiceLog.h"

using namespace vmtest;
using vm::service::RunCommandLine;

namespace {

// Runs the administration commands inside the test process, with memory streams for the console,
// and checks exit code, messages and effect. Where a command changes data, a ServiceWorld supplies
// the folder passed as --data, and the test then asks the service over HTTP or counts rows in the
// same store. Code 0 means done, 2 a command line or value that cannot be accepted as written, and
// 1 a well-formed request that does not fit the stored data. The log test stands apart and needs
// no service, only a temporary folder.
struct Run {
    int code;
    std::string out, err;
};

// The arguments start at the command itself, without a program name. With the default input a
// command that reads a password meets the end of standard input at once.
Run Cli(std::vector<std::string> args, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = RunCommandLine(args, in, out, err);
    return {code, out.str(), err.str()};
}

}  // namespace

class TestServiceAdmin : public QObject {
    Q_OBJECT
  private slots:
    void japaneseNamesAndStdinPassword() {
        ServiceWorld w;
        const std::string dir = w.dataDir();
        QCOMPARE(Cli({"add-site", "東京", "--host", w.host(), "--public", "--data", dir}).code, 0);
        // The line break ends the password and is not part of it: the sign-in below sends the same
        // text without one.
        Run added = Cli({"add-user", "東京", "花子", "--data", dir}, "秘密%pw\n");
        QCOMPARE(added.code, 0);
        QVERIFY(added.out.find("秘密") == std::string::npos);
        // The command line takes UTF-8, but the store is searched by the CP932 form of the name,
        // so this lookup also proves the conversion.
        vm::service::Site site = w.site(sj("東京"));
        QVERIFY(site.isPublic);
        Reply r =
            PostForm(w.port(), "WbMessage.exe?", CheckFields(site, sj("花子"), sj("秘密%pw")));
        QVERIFY2(r.ok(), r.status().constData());
        // The same password as UTF-8 bytes has to fail. If it passed, the command would have
        // stored the console's bytes instead of the CP932 bytes that clients send.
        QVERIFY(
            !PostForm(w.port(), "WbMessage.exe?", CheckFields(site, sj("花子"), "秘密%pw")).ok());
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("code");
        QTest::newRow("no password on stdin")
            << QStringList{"add-user", "alpha", "taro"} << "" << 2;
        QTest::newRow("nickname with percent")
            << QStringList{"add-user", "alpha", "ta%ro"} << "pw\n"
            << 2;
        // The rows with code 1 are correct in form and fail only against the site alpha and the
        // member hanako which refusals() stores first.
        QTest::newRow("nickname taken") << QStringList{"add-user", "alpha", "hanako"} << "pw\n"
                                        << 1;
        QTest::newRow("unknown site") << QStringList{"add-user", "beta", "taro"} << "pw\n" << 1;
        QTest::newRow("site taken") << QStringList{"add-site", "alpha"} << "" << 1;
        QTest::newRow("site name with comma") << QStringList{"add-site", "a,b"} << "" << 2;
        QTest::newRow("host with blank")
            << QStringList{"add-site", "gamma", "--host", "a b:1"} << "" << 2;
        QTest::newRow("missing argument") << QStringList{"set-dynamic", "key"} << "" << 2;
        QTest::newRow("unknown command") << QStringList{"drop"} << "" << 2;
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(QString, input);
        ServiceWorld w;
        vm::service::Site alpha = w.addSite("alpha");
        w.addMember(alpha, "hanako", "pw");
        std::vector<std::string> a;
        for (const QString& s : args) a.push_back(s.toStdString());
        // The folder goes last, after the row's own words, so "set-dynamic key" still lacks its
        // second value here.
        a.insert(a.end(), {"--data", w.dataDir()});
        Run r = Cli(a, input.toStdString());
        QTEST(r.code, "code");
        QVERIFY(!r.err.empty());
        // One member and one site are what the setup stored. A command that wrote first and
        // refused afterwards would change these counts.
        QCOMPARE(w.count("members"), 1LL);
        QCOMPARE(w.count("sites"), 1LL);
    }

    // A refused command line leaves the data folder as it was: a mistyped
    // command or a wrong count of arguments makes no database there.
    void refusedCommandMakesNoDatabase_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown command") << QStringList{"drop"};
        QTest::newRow("missing argument") << QStringList{"add-site"};
        QTest::newRow("stray argument") << QStringList{"post", "stray"};
    }
    void refusedCommandMakesNoDatabase() {
        QFETCH(QStringList, args);
        // An empty folder is needed here, because the data folder of a ServiceWorld already holds
        // a database.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        std::vector<std::string> a;
        for (const QString& s : args) a.push_back(s.toStdString());
        a.insert(a.end(), {"--data", dir.path().toStdString()});
        Run r = Cli(a);
        QCOMPARE(r.code, 2);
        QVERIFY(!r.err.empty());
        // Hidden entries are listed too, so a leftover dot file would also fail the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void helpNamesEveryCommand() {
        Run r = Cli({"--help"});
        QCOMPARE(r.code, 0);
        for (const char* word : {"init", "add-site", "add-user", "set-dynamic", "post", "serve",
                                 "--listen", "--all-sites", "--max-request-bytes"})
            QVERIFY2(r.out.find(word) != std::string::npos, word);
        QCOMPARE(Cli({}).code, 2);
        QCOMPARE(Cli({"serve", "--listen", "nonsense", "--data", "x"}).code, 2);
    }

    void logRotatesBySize_data() {
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("lines");  // of 100 bytes each
        // Per file (log, .1, .2, .3): the numbers of the lines it holds.
        QTest::addColumn<QStringList>("files");
        QTest::newRow("under the size: one file")
            << 1000 << 3 << 5 << QStringList{"12345", "", "", ""};
        QTest::newRow("exactly full stays one file")
            << 300 << 3 << 3 << QStringList{"123", "", "", ""};
        QTest::newRow("a full file becomes .1") << 250 << 3 << 3 << QStringList{"3", "12", "", ""};
        // Each line fills a file. After five lines the log holds 5, .1 holds 4 and .2 holds 3,
        // while 1 and 2 have dropped off the end.
        QTest::newRow("only `keep` old files stay")
            << 100 << 2 << 5 << QStringList{"5", "4", "3", ""};
        QTest::newRow("an old file keeps its place")
            << 200 << 3 << 7 << QStringList{"7", "56", "34", "12"};
    }
    void logRotatesBySize() {
        QFETCH(int, maxBytes);
        QFETCH(int, keep);
        QFETCH(int, lines);
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        const std::string path = dir.filePath("service.log").toStdString();
        QVERIFY(vm::service::LogToFile(path, size_t(maxBytes), keep));
        // "yyyy-mm-dd hh:mm:ss velmora-service: " is 37 bytes; with the text and
        // the line break, 100.
        for (int i = 1; i <= lines; ++i)
            vm::service::LogLine("line " + std::to_string(i) + std::string(56, '.'));
        // LogLine takes no file argument, so the target is shared by the whole process. It is
        // turned away from the temporary folder before the files are read and the folder is
        // removed.
        vm::service::LogToFile({}, 0, 0);
        QStringList found;
        for (const char* suffix : {"", ".1", ".2", ".3"}) {
            QFile f(QString::fromStdString(path + suffix));
            QString numbers;
            // A file that does not exist leaves the text empty, which is how the table writes "no
            // such file".
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray all = f.readAll();
                QVERIFY(all.size() <= maxBytes);
                for (const QByteArray& l : all.split('\n'))
                    if (!l.isEmpty()) {
                        QCOMPARE(l.size(), 99);
                        // The number stands after the 37-byte prefix and the five bytes of "line
                        // ", so at index 42. This reads one digit, which limits a row to nine
                        // lines.
                        numbers += QChar(l.at(42));
                    }
            }
            found << numbers;
        }
        QCOMPARE(found, files);
    }

    void postDeliversWithAttachment() {
        ServiceWorld w;
        vm::service::Site demo = w.addSite("demo");
        w.addMember(demo, "taro", "pw");
        w.addMember(demo, "hanako", "pw");
        QTemporaryDir files;
        const QString path = files.filePath("はじめに.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello");
        f.close();
        // Neither a password nor a port is given: the letter reaches the running service through
        // the shared data folder.
        Run r = Cli({"post", "--from", "hanako%demo", "--to", "taro%demo", "--title", "ようこそ",
                     "--attach", path.toStdString(), "--data", w.dataDir()},
                    "一行目\n二行目\n");
        QCOMPARE(r.code, 0);
        auto c = Columns(
            Lines(
                PostForm(w.port(), "WbMessage.exe?", FetchFields(false, demo, "taro", "pw")).body())
                .at(0));
        QCOMPARE(c[3], B(sj("ようこそ")));
        // Every line break of the input comes back as the byte pair 0C 0B, the last one included,
        // since a real break would end the line of the answer.
        QCOMPARE(c[4], B(sj("一行目") + "\x0c\x0b" + sj("二行目") + "\x0c\x0b"));
        QCOMPARE(c[20], B(sj("はじめに.txt")));
        QCOMPARE(
            Download(w.port(), sj("はじめに.txt"), c[16].toStdString(), c[6].toStdString()).content,
            QByteArray("hello"));
    }
};

QTEST_APPLESS_MAIN(TestServiceAdmin)
#include "tst_service_admin.moc"
