/*
 * Checks that protected text opens again only with the key it was made under, and that the key
 * file is private, reused and left alone when damaged. The protected text is a string starting
 * with vmenc1:, while the key stays in its home, so a new box on the same path acts like the
 * program after a restart. Each test starts in an empty temporary folder without a key, and the
 * first Protect() makes one. The last test uses the desktop keyring in place of the file and is
 * skipped where none is set up.
 */
#include <sys/stat.h>

#include <QtTest>

#include "platform/KeyFile.h"
#include "platform/SecretBox.h"
#include "platform/SecretServiceKeys.h"
#include "support/Bytes.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

namespace {

// A box whose only key home is the file, so the results do not depend on a keyring on the machine.
// The box takes ownership of the home.
std::unique_ptr<SecretBox> FileBox(const QString& path) {
    std::vector<std::unique_ptr<KeyHome>> homes;
    homes.push_back(std::make_unique<KeyFile>(path.toStdString()));
    return std::make_unique<SecretBox>(std::move(homes));
}

// Gives the nine permission bits of a file or folder, or -1 when stat fails, which matches no
// expected mode.
int ModeOf(const QString& path) {
    struct stat st {};
    if (stat(path.toLocal8Bit().constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// A failure comes back as text starting with "failed: ", so a caller's check for the vmenc1:
// prefix fails and can print the reason.
QByteArray Protected(SecretBox& box, const std::string& plain) {
    std::string stored, err;
    if (!box.Protect(plain, stored, err)) return "failed: " + QByteArray::fromStdString(err);
    return B(stored);
}

}  // namespace

class TstSecretBox : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void sameTextProtectsDifferently();
    void keyFileIsPrivateAndKept();
    void refusesWhatItCannotOpen_data();
    void refusesWhatItCannotOpen();
    void damagedKeyFileIsNotReplaced();
    void secretServiceHome();

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString keyPath_;
};

void TstSecretBox::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Neither of the two folders in this path exists yet; Protect() has to make them along with
    // the key.
    keyPath_ = dir_->filePath("config/Velmora/secret.key");
}

void TstSecretBox::roundTrip_data() {
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("ascii") << QByteArray("pass-1234");
    QTest::newRow("cp932 double-byte") << B(sj("パスワード合言葉"));
    QTest::newRow("empty") << QByteArray();
    // 302 bytes in all; the NUL at the end is lost if the text is handled as a C string on the
    // way.
    QTest::newRow("long with tab and nul") << QByteArray(300, 'x').append('\t').append('\0');
}

void TstSecretBox::roundTrip() {
    QFETCH(QByteArray, plain);
    auto box = FileBox(keyPath_);
    const QByteArray stored = Protected(*box, plain.toStdString());
    QVERIFY2(stored.startsWith("vmenc1:"), stored.constData());
    // Empty text is contained in every byte array, so this check would always fail for it.
    if (!plain.isEmpty()) QVERIFY(!stored.contains(plain));

    // A second box, as after a restart, opens it with the kept key.
    std::string back, err;
    QVERIFY2(FileBox(keyPath_)->Unprotect(stored.toStdString(), back, err), err.c_str());
    QVERIFY(B(back) == plain);
}

void TstSecretBox::sameTextProtectsDifferently() {
    auto box = FileBox(keyPath_);
    // Same box, same key, same text: the results must still differ, so stored values do not show
    // which secrets are equal.
    QVERIFY(Protected(*box, "same") != Protected(*box, "same"));
}

void TstSecretBox::keyFileIsPrivateAndKept() {
    auto box = FileBox(keyPath_);
    Protected(*box, "a");
    QCOMPARE(ModeOf(keyPath_), 0600);
    // The folder must be closed to other users as well, not just the key file in it.
    QCOMPARE(ModeOf(QFileInfo(keyPath_).path()), 0700);

    QFile f(keyPath_);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray key = f.readAll();
    f.close();
    // Later values reuse the key; a widened mode is narrowed again.
    QFile::setPermissions(keyPath_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // A new box has to go back to the file, which is when the widened mode is put right.
    Protected(*FileBox(keyPath_), "b");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), key);
    QCOMPARE(ModeOf(keyPath_), 0600);
}

void TstSecretBox::refusesWhatItCannotOpen_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("not protected") << "plain";
    QTest::newRow("not base64") << "garble";
    QTest::newRow("one byte changed") << "flip";
    QTest::newRow("cut short") << "cut";
    QTest::newRow("made under another key") << "otherkey";
    QTest::newRow("key file lost") << "nokey";
}

void TstSecretBox::refusesWhatItCannotOpen() {
    QFETCH(QString, damage);
    // Every case starts from a good value. Making it also creates the key file, so the later
    // failure comes from the damage and not from a key that never existed.
    QByteArray stored = Protected(*FileBox(keyPath_), "secret-value");
    if (damage == "plain") stored = "secret-value";
    if (damage == "garble") stored = "vmenc1:@@not base64@@";
    if (damage == "flip") {
        // Swaps a character in the middle for a different one: A becomes B, anything else becomes
        // A. The text keeps its length and stays valid base64, so the change has to be noticed
        // when it is opened.
        char& c = stored[stored.size() / 2];
        c = c == 'A' ? 'B' : 'A';
    }
    if (damage == "cut") stored.chop(8);
    // The second path gets its own key, so this value is sound but does not belong to the key used
    // below.
    if (damage == "otherkey")
        stored = Protected(*FileBox(dir_->filePath("other.key")), "secret-value");
    if (damage == "nokey") QVERIFY(QFile::remove(keyPath_));

    // Starts with old content, so the empty result below proves that a failed Unprotect() clears
    // the output.
    std::string back = "left over", err;
    QVERIFY(!FileBox(keyPath_)->Unprotect(stored.toStdString(), back, err));
    QCOMPARE(B(back), QByteArray());
    QVERIFY(!err.empty());
    // The message must not quote the secret. The "plain" case is the sharpest, as its input is the
    // secret itself.
    QVERIFY(err.find("secret-value") == std::string::npos);
    // Opening never makes a key.
    if (damage == "nokey") QVERIFY(!QFile::exists(keyPath_));
}

// Writing a new key over an unreadable file would end any chance of opening the values made under
// the old one, so Protect() must fail and leave the bytes as they are.
void TstSecretBox::damagedKeyFileIsNotReplaced() {
    QVERIFY(QDir().mkpath(QFileInfo(keyPath_).path()));
    QFile f(keyPath_);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("%%% not a key %%%");
    f.close();
    std::string stored, err;
    QVERIFY(!FileBox(keyPath_)->Protect("x", stored, err));
    QVERIFY(stored.empty());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("%%% not a key %%%"));
}

// Runs only inside tests/platform/with-keyring.sh: a private bus, a private
// unlocked keyring and a temporary HOME.
void TstSecretBox::secretServiceHome() {
    if (qEnvironmentVariable("VELMORA_TEST_KEYRING") != "1")
        QSKIP("needs the private keyring of with-keyring.sh");
    QVERIFY(SecretServiceKeys::Reachable());
    // ForUser() is given the file path too, but must choose the keyring while it can be reached;
    // the missing file shows that it did.
    const QByteArray stored = Protected(*SecretBox::ForUser(keyPath_.toStdString()), "kr-secret");
    QVERIFY2(stored.startsWith("vmenc1:"), stored.constData());
    QVERIFY2(!QFile::exists(keyPath_), "the key went to the file although the keyring was there");

    std::string key, err;
    // Loading through a separate object shows that the key really went into the keyring and not
    // just into the box.
    QVERIFY2(SecretServiceKeys().load(key, err), err.c_str());
    std::string back;
    // A second box, as after a restart, has to find the same key there.
    QVERIFY2(SecretBox::ForUser(keyPath_.toStdString())->Unprotect(stored.toStdString(), back, err),
             err.c_str());
    QVERIFY(back == "kr-secret");
}

QTEST_GUILESS_MAIN(TstSecretBox)
#include "tst_secret_box.moc"
