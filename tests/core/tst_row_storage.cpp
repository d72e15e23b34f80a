/*
 * Checks a row container with a fixed upper limit, whose rows keep their address while it grows
 * and shrinks. Rows cut off and grown again must read as zero, not as their old content. Each test
 * sets the limit in the constructor and sizes the container before touching a row.
 */
#include <QtTest>

#include <array>

#include "core/RowStorage.h"

using namespace vm;

namespace {
// An odd size, so rows straddle page edges.
using Row = std::array<unsigned char, 37>;

Row Filled(size_t i) {
    Row r;
    // Gives 1 to 251, never 0, so a filled row cannot pass for an empty one. Row 0 holds 1s, row
    // 250 holds 251s, row 251 holds 1s again.
    r.fill(static_cast<unsigned char>(i % 251 + 1));
    return r;
}

bool IsEmpty(const Row& r) {
    for (unsigned char c : r)
        if (c) return false;
    return true;
}
}  // namespace

class TstRowStorage : public QObject {
    Q_OBJECT
  private slots:
    void regrownRowsAreEmpty_data();
    void regrownRowsAreEmpty();
    void rowsNeverMove();
    void outOfRange();
};

// Rows are filled up to `filled`, cut to `kept`, then grown to `regrown`:
// the kept rows hold what they held, every row past them reads empty.
void TstRowStorage::regrownRowsAreEmpty_data() {
    QTest::addColumn<int>("filled");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("regrown");
    QTest::newRow("new rows") << 0 << 0 << 10;
    QTest::newRow("cut within a page") << 10 << 3 << 10;
    QTest::newRow("cut across many pages") << 5000 << 7 << 5000;
    // 1111 rows of 37 bytes end at byte 41107. With pages of 4096 bytes that is 147 bytes into a
    // page, whose remainder must be emptied while its start is kept.
    QTest::newRow("cut at no page edge, grown further") << 3000 << 1111 << 6000;
    QTest::newRow("cleared") << 5000 << 0 << 5000;
    // 8000 is the limit itself, so the last row is covered as well.
    QTest::newRow("every row, cleared") << 8000 << 0 << 8000;
}

void TstRowStorage::regrownRowsAreEmpty() {
    QFETCH(int, filled);
    QFETCH(int, kept);
    QFETCH(int, regrown);
    RowStorage<Row> rows(8000);
    rows.resize(size_t(filled));
    for (size_t i = 0; i < size_t(filled); ++i) rows[i] = Filled(i);
    if (kept == 0)
        rows.clear();
    else
        rows.resize(size_t(kept));
    QCOMPARE(rows.size(), size_t(kept));
    rows.resize(size_t(regrown));
    for (size_t i = 0; i < size_t(regrown); ++i) {
        if (i < size_t(kept))
            QVERIFY2(rows[i] == Filled(i), qPrintable(QString::number(i)));
        else
            QVERIFY2(IsEmpty(rows[i]), qPrintable(QString::number(i)));
    }
}

void TstRowStorage::rowsNeverMove() {
    RowStorage<Row> rows(8000);
    rows.resize(1);
    // Callers may hold pointers to rows across a resize. Row 0 stays in use throughout, so its
    // address has to survive growth to the limit, a cut and regrowth.
    const Row* first = &rows[0];
    rows.resize(8000);
    rows.resize(2);
    rows.resize(7999);
    QCOMPARE(&rows[0], first);
}

void TstRowStorage::outOfRange() {
    RowStorage<Row> rows(100);
    rows.resize(5);
    // Going past the limit throws and leaves the size at 5; the container is not partly grown.
    QVERIFY_THROWS_EXCEPTION(std::length_error, rows.resize(101));
    QCOMPARE(rows.size(), size_t(5));
    // at() checks against the current size, not the limit: 5 is refused although 100 rows would
    // fit.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, rows.at(5));
    QVERIFY(IsEmpty(rows.at(4)));
}

QTEST_APPLESS_MAIN(TstRowStorage)
#include "tst_row_storage.moc"
