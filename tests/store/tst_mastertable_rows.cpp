// The master table's rows as rows: they never move once the table exists
// (readers keep a row's spans across a growth), a row grown again after the
// table shrank reads empty, and a row past the table or its reserve throws.
#include <QtTest>

#include <string>

#include "store/MasterTable.h"

using namespace vm;

namespace {

// A text that tells rows apart.
std::string TitleOf(int row) {
    return "title " + std::to_string(row);
}

bool IsEmptyRow(const TArMast& table, int row) {
    for (int i = 0; i < slot::Count; ++i)
        if (!table[row][i].empty()) return false;
    return true;
}

}  // namespace

class TestMasterTableRows : public QObject {
    Q_OBJECT
  private slots:
    // Rows are written up to `filled`, cut to `kept` (reset when 0), then
    // grown to `regrown`: the kept rows hold what they held, every row past
    // them reads empty.
    void regrownRowsAreEmpty_data() {
        QTest::addColumn<int>("filled");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("regrown");
        QTest::newRow("new rows") << 0 << 0 << 10;
        QTest::newRow("cut to a few") << 10 << 3 << 10;
        QTest::newRow("cut from many, grown further") << 3000 << 1111 << 6000;
        QTest::newRow("every row, reset") << 8000 << 0 << 8000;
    }
    void regrownRowsAreEmpty() {
        QFETCH(int, filled);
        QFETCH(int, kept);
        QFETCH(int, regrown);
        TArMast table(8000);
        table.resize(filled);
        for (int row = 0; row < filled; ++row) table.set(row, slot::Title, TitleOf(row));
        if (kept == 0)
            table.reset();
        else
            table.resize(kept);
        QCOMPARE(table.size(), kept);
        table.resize(regrown);
        for (int row = 0; row < regrown; ++row) {
            if (row < kept)
                QVERIFY2(table[row][slot::Title] == TitleOf(row), qPrintable(QString::number(row)));
            else
                QVERIFY2(IsEmptyRow(table, row), qPrintable(QString::number(row)));
        }
    }

    void rowsNeverMove() {
        TArMast table(8000);
        table.resize(1);
        const RowSpans* first = &table.spansOf(0);
        table.resize(8000);
        table.resize(2);
        table.resize(7999);
        QCOMPARE(&table.spansOf(0), first);
    }

    void outOfRange() {
        TArMast table(100);
        table.resize(5);
        QVERIFY_THROWS_EXCEPTION(std::length_error, table.resize(101));
        QCOMPARE(table.size(), 5);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, table.at(5));
        QVERIFY(IsEmptyRow(table, 4));
    }
};

QTEST_APPLESS_MAIN(TestMasterTableRows)
#include "tst_mastertable_rows.moc"
