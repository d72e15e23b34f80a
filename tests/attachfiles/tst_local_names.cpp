// Local names of downloaded attachments: the local name of a service name and
// the free, stamped path in ATTACH, with the clock pinned.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "attachfiles/AttachIndex.h"
#include "attachfiles/AttachmentDownloader.h"
#include "attachfiles/LocalNames.h"
#include "support/Bytes.h"
#include "support/FixedClock.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

namespace {

// False when the file cannot be made: the caller checks it, since a QVERIFY
// here would end only this helper, not the test.
[[nodiscard]] bool Touch(const QString& path) {
    // WriteOnly creates a missing file and empties an existing one. The file closes when f leaves
    // scope and stays on disk with zero bytes, which is enough to make its name taken.
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

}  // namespace

// A slot ending in _data fills the table for the slot of the same name, which QtTest then runs
// once per row. Tests that need files make their own temporary folder, so no row sees the files of
// another.
class LocalNamesTest : public QObject {
    Q_OBJECT

  private slots:
    void localName_data();
    void localName();
    void uniqName_data();
    void uniqName();
    void randomNameWhenAllNumbersAreTaken();
    void longNamesFitTheFileSystem_data();
    void longNamesFitTheFileSystem();
    void indexKeepsEachEntryApart();
};

void LocalNamesTest::localName_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("local");
    // The second byte of 表 equals a backslash in the service's encoding. A bytewise search for the
    // last separator would cut inside the character; the row expects the cut after 資料.
    QTest::newRow("Japanese name in UTF-8") << B(sj("資料\\表.txt")) << QString("表.txt");
    QTest::newRow("no usable name part") << QByteArray("..") << QString("attachment");
    QTest::newRow("path ending in a separator") << QByteArray("a/") << QString("attachment");
    // Each control byte becomes one underscore, so 01 and 7F give two.
    QTest::newRow("control bytes") << QByteArray("a\x01\x7f.txt") << QString("a__.txt");
}

void LocalNamesTest::localName() {
    QFETCH(QByteArray, name);
    QFETCH(QString, local);
    QCOMPARE(QString::fromStdString(LocalAttachName(name.toStdString())), local);
}

void LocalNamesTest::uniqName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("result");
    // The digits are the pinned time: 2024-03-15 14:30:05 becomes 20240315143005.
    QTest::newRow("stamped even when the name is free")
        << "photo.jpg" << QStringList{} << "photo_20240315143005.jpg";
    QTest::newRow("stamped when the name exists")
        << "photo.jpg" << QStringList{"photo.jpg"} << "photo_20240315143005.jpg";
    // The tag is from January, not the pinned day, and the name is still kept: the year 2024 is
    // what matches.
    QTest::newRow("current year tag keeps the name")
        << "photo_20240110093000.jpg" << QStringList{} << "photo_20240110093000.jpg";
    // An existing file outweighs the year in the name. The stamp follows the whole base,
    // photo_2024.
    QTest::newRow("taken dated name is stamped")
        << "photo_2024.jpg" << QStringList{"photo_2024.jpg"} << "photo_2024_20240315143005.jpg";
    QTest::newRow("another year is no tag")
        << "photo_2023.jpg" << QStringList{} << "photo_2023_20240315143005.jpg";
    // The number takes the place of the stamp, so the result is photo_1.jpg and not a stamped name
    // with a number added.
    QTest::newRow("stamp taken: counter")
        << "photo.jpg" << QStringList{"photo_20240315143005.jpg"} << "photo_1.jpg";
    QTest::newRow("counter goes on")
        << "photo.jpg" << QStringList{"photo_20240315143005.jpg", "photo_1.jpg", "photo_2.jpg"}
        << "photo_3.jpg";
    // The middle part is dropped: a.b.c keeps a and .c, with the stamp between them.
    QTest::newRow("several dots: first base, last extension")
        << "a.b.c" << QStringList{} << "a_20240315143005.c";
    QTest::newRow("no extension") << "README" << QStringList{} << "README_20240315143005";
    QTest::newRow("Japanese name") << "写真.jpg" << QStringList{} << "写真_20240315143005.jpg";
}

void LocalNamesTest::uniqName() {
    QFETCH(QString, name);
    QFETCH(QStringList, existing);
    QFETCH(QString, result);
    vmtest::FixedClock clock(2024, 3, 15, 14, 30, 5);
    QTemporaryDir dir;
    // The files must be on disk before GetUniqName is called, since it is their presence that
    // makes a name taken.
    for (const QString& e : existing) QVERIFY(Touch(dir.filePath(e)));
    const std::string folder = dir.path().toStdString();
    QCOMPARE(QString::fromStdString(GetUniqName(folder, name.toStdString())), dir.filePath(result));
}

void LocalNamesTest::randomNameWhenAllNumbersAreTaken() {
    vmtest::FixedClock clock(2024, 3, 15, 14, 30, 5);
    QTemporaryDir dir;
    QVERIFY(Touch(dir.filePath("photo_20240315143005.jpg")));
    // Together with the stamped file this takes each name from photo_1.jpg to photo_1000.jpg,
    // which leaves the random name as the way out.
    for (int i = 1; i <= 1000; ++i) QVERIFY(Touch(dir.filePath(QString("photo_%1.jpg").arg(i))));
    const QString path = QString::fromStdString(GetUniqName(dir.path().toStdString(), "photo.jpg"));
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(dir.path()).absolutePath());
    // The 16 hex digits differ between runs, so only their form can be checked.
    QVERIFY2(QRegularExpression("^photo_[0-9a-f]{16}\\.jpg$")
                 .match(QFileInfo(path).fileName())
                 .hasMatch(),
             qPrintable(path));
    QVERIFY(!QFile::exists(path));
}

void LocalNamesTest::longNamesFitTheFileSystem_data() {
    QTest::addColumn<QString>("name");  // as the service gave it
    QTest::addColumn<QString>("ending");
    // A kanji takes 3 bytes in UTF-8, so this name has 88 * 3 + 4 = 268 bytes before any stamp is
    // added, already over 255.
    QTest::newRow("88 kanji keep their extension") << QString(88, QChar(0x6F22)) + ".txt"
                                                   << ".txt";
    QTest::newRow("no extension") << QString(100, QChar(0x6F22)) << QString();
    // The name has 80 * 3 + 1 + 60 = 301 bytes, 61 of them from the dot on. The empty ending means
    // that this tail need not survive the shortening.
    QTest::newRow("a dot far back is no extension")
        << QString(80, QChar(0x6F22)) + "." + QString(60, 'e') << QString();
}

// Stamped, then counted: every name a download may get can be made.
void LocalNamesTest::longNamesFitTheFileSystem() {
    QFETCH(QString, name);
    QFETCH(QString, ending);
    vmtest::FixedClock clock(2024, 3, 15, 14, 30, 5);
    QTemporaryDir dir;
    const std::string local = LocalAttachName(vmtest::sj(name.toStdString().c_str()));
    // Each round creates the file it was given, so the next round must get another name. With the
    // clock pinned, the stamp serves only the first round.
    for (int i = 0; i < 3; ++i) {
        const QString path = QString::fromStdString(GetUniqName(dir.path().toStdString(), local));
        const QString file = QFileInfo(path).fileName();
        // The limit counts UTF-8 bytes, not characters, so the length of the QString would not do
        // here.
        QVERIFY2(file.toUtf8().size() <= 255, qPrintable(file));
        QVERIFY2(file.startsWith(QChar(0x6F22)) && file.endsWith(ending), qPrintable(file));
        QVERIFY2(Touch(path), qPrintable(file));
    }
}

// Keys and names with the bytes the index file uses as separators and escape,
// and a later entry for the same key replacing the earlier one.
void LocalNamesTest::indexKeepsEachEntryApart() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    AttachIndex index(folder);
    // The name holds a backslash followed by the letter t and, right after it, a real tab. An
    // index that left the backslash unescaped could not tell the two apart when reading back.
    const std::string odd = sj("表\\t") + "\t\r\n.txt";  // 表 is 95 5C
    QVERIFY(Touch(dir.filePath("odd_1.txt")));
    QVERIFY(Touch(dir.filePath("first_1.txt")));
    QVERIFY(Touch(dir.filePath("second_1.txt")));
    // Without the backslash and the tab, this key would be u7 and 12, the key of the next entry.
    // The two must stay separate.
    QVERIFY(index.record("u\\7", "1\t2", odd, "odd_1.txt"));
    QVERIFY(index.record("u7", "12", "a.txt", "first_1.txt"));
    QVERIFY(index.record("u7", "12", "a.txt", "second_1.txt"));
    QCOMPARE(QString::fromStdString(index.find("u\\7", "1\t2", odd)), dir.filePath("odd_1.txt"));
    QCOMPARE(QString::fromStdString(index.find("u7", "12", "a.txt")), dir.filePath("second_1.txt"));
    // Another message's a.txt: second_1.txt is taken and no a_N.txt exists.
    QCOMPARE(QString::fromStdString(index.find("u7", "13", "a.txt")), QString());
    // The replaced entry holds first_1.txt no longer.
    QCOMPARE(QString::fromStdString(index.find("u7", "13", "first.txt")),
             dir.filePath("first_1.txt"));
}

QTEST_GUILESS_MAIN(LocalNamesTest)
#include "tst_local_names.moc"
