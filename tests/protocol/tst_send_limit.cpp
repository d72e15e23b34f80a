// The request limit the client learns from the service's refusal, and the
// text that refuses files above it before they are uploaded.
#include <QTemporaryDir>
#include <QtTest>

#include "protocol/SendLimit.h"
#include "support/Bytes.h"

using namespace vm;
using vmtest::sj;

// Checks how the client reads a limit from a refusal, words the message for files above it, and
// keeps it between requests together with the host that named it. The _data functions fill rows,
// and Qt Test runs the test function of the same name once per row. No service is contacted:
// refusals are literal texts, and the files are made in a temporary directory. A refusal that
// yields no limit gives -1, while a kept value that cannot be used falls back to
// kDefaultSendLimitBytes.
class TstSendLimit : public QObject {
    Q_OBJECT
  private slots:
    void limitFromRefusal_data();
    void limitFromRefusal();
    void tooLargeText_data();
    void tooLargeText();
    void filesTotal();
    void keptLimitBelongsToItsHost_data();
    void keptLimitBelongsToItsHost();
};

void TstSendLimit::limitFromRefusal_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<long long>("bytes");
    // A MB is 1024 * 1024 bytes here: 32 * 1048576 = 33554432.
    QTest::newRow("whole MB") << QByteArray::fromStdString(
                                     sj("リクエストが大きすぎます (上限 32 MB)"))
                              << 33554432LL;
    // Fractions count too: 0.25 * 1048576 = 262144.
    QTest::newRow("a part of a MB")
        << QByteArray::fromStdString(sj("リクエストが大きすぎます (上限 0.25 MB)")) << 262144LL;
    QTest::newRow("after OK(PGM) text is cut off")
        << QByteArray::fromStdString(sj("ERROR リクエストが大きすぎます (上限 8 MB)")) << 8388608LL;
    // The number is there, but its unit is bytes and not MB, so it must not be read as 262144 MB.
    QTest::newRow("the old text in bytes is no limit")
        << QByteArray::fromStdString(sj("リクエストが大きすぎます (上限 262144 バイト)")) << -1LL;
    QTest::newRow("another refusal")
        << QByteArray::fromStdString(sj("宛先が見つかりません: taro")) << -1LL;
    QTest::newRow("no number") << QByteArray::fromStdString(
                                      sj("リクエストが大きすぎます (上限  MB)"))
                               << -1LL;
    QTest::newRow("zero") << QByteArray::fromStdString(sj("リクエストが大きすぎます (上限 0 MB)"))
                          << -1LL;
    // Exponents are refused as a whole; stopping after the leading 1 would give a wrong limit of 1
    // MB.
    QTest::newRow("not a number") << QByteArray::fromStdString(
                                         sj("リクエストが大きすぎます (上限 1e9 MB)"))
                                  << -1LL;
}

void TstSendLimit::limitFromRefusal() {
    QFETCH(QByteArray, status);
    QFETCH(long long, bytes);
    QCOMPARE(SendLimitFromRefusal(status.toStdString()), bytes);
}

void TstSendLimit::tooLargeText_data() {
    QTest::addColumn<long long>("total");
    QTest::addColumn<long long>("limit");
    QTest::addColumn<QString>("text");
    QTest::newRow("the default limit") << 40LL * 1024 * 1024 << kDefaultSendLimitBytes
                                       << "添付ファイルが大きすぎます (合計 40.0 MB、上限 32 MB)";
    // The total rounds up to the next tenth: 33554433 bytes reads 32.1. Rounding to the nearest
    // would print 32.0, which looks equal to the limit.
    QTest::newRow("a byte over never looks within")
        << 32LL * 1024 * 1024 + 1 << kDefaultSendLimitBytes
        << "添付ファイルが大きすぎます (合計 32.1 MB、上限 32 MB)";
    // 307200 bytes is about 0.293 MB and the limit is 0.25 MB, so with one decimal both read 0.3.
    // A whole limit, as in the rows above, is printed without decimals.
    QTest::newRow("a limit of a part of a MB")
        << 300LL * 1024 << 262144LL << "添付ファイルが大きすぎます (合計 0.3 MB、上限 0.3 MB)";
}

void TstSendLimit::tooLargeText() {
    QFETCH(long long, total);
    QFETCH(long long, limit);
    QFETCH(QString, text);
    QCOMPARE(vmtest::B(TooLargeText(total, limit)), vmtest::B(sj(text.toUtf8().constData())));
}

void TstSendLimit::filesTotal() {
    QTemporaryDir dir;
    const auto make = [&](const char* name, int size) {
        QFile f(dir.filePath(name));
        // f closes when the lambda returns, which flushes the bytes, so the size on disk is final
        // before FilesTotalBytes looks.
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(size, 'x'));
        return dir.filePath(name).toStdString();
    };
    // The missing path and the directory add nothing: 1000 + 24 = 1024.
    const std::vector<std::string> paths = {make("a", 1000), make("b", 24),
                                            dir.filePath("missing").toStdString(),
                                            dir.path().toStdString()};
    QCOMPARE(FilesTotalBytes(paths), 1024LL);
    QCOMPARE(FilesTotalBytes({}), 0LL);
}

void TstSendLimit::keptLimitBelongsToItsHost_data() {
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("host");  // where the next request goes
    QTest::addColumn<long long>("limit");
    // Built by KeptSendLimit itself, so the row for the same host also checks that writing and
    // reading the kept value agree.
    const QString mib = QString::fromStdString(KeptSendLimit(1048576, "h.example:81"));
    QTest::newRow("the host that named it") << mib << "h.example:81" << 1048576LL;
    QTest::newRow("another host") << mib << "other.example" << kDefaultSendLimitBytes;
    // The port is part of the host: h.example:81 and h.example do not share a limit.
    QTest::newRow("the same name on another port") << mib << "h.example" << kDefaultSendLimitBytes;
    QTest::newRow("no host known yet") << mib << "" << kDefaultSendLimitBytes;
    QTest::newRow("an old value without its host") << "1048576"
                                                   << "h.example:81" << kDefaultSendLimitBytes;
    QTest::newRow("nothing kept") << ""
                                  << "h.example:81" << kDefaultSendLimitBytes;
    QTest::newRow("not a number") << "1e6@h.example:81"
                                  << "h.example:81" << kDefaultSendLimitBytes;
    QTest::newRow("zero") << "0@h.example:81"
                          << "h.example:81" << kDefaultSendLimitBytes;
    QTest::newRow("no bytes") << "@h.example:81"
                              << "h.example:81" << kDefaultSendLimitBytes;
    // The digits exceed the range of long long; the value is dropped, neither wrapped nor clamped.
    QTest::newRow("too many digits") << "99999999999999999999999@h.example:81"
                                     << "h.example:81" << kDefaultSendLimitBytes;
}

void TstSendLimit::keptLimitBelongsToItsHost() {
    QFETCH(QString, kept);
    QFETCH(QString, host);
    QFETCH(long long, limit);
    QCOMPARE(SendLimitFor(kept.toStdString(), host.toStdString()), limit);
}

QTEST_MAIN(TstSendLimit)
#include "tst_send_limit.moc"
