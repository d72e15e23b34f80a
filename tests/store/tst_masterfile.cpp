// Master.dat: the save/load round trip, what is not written, files written by
// earlier versions, the atomic replace and the limits of the table.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "StoreFixtures.h"
#include "core/TextRoutines.h"
#include "store/MasterLine.h"
#include "store/MasterScan.h"
#include "support/EndOfTest.h"

using namespace vm;
using namespace vmtest;

namespace {

// The ways failedSaveKeepsOldFile makes a save fail. They travel through the test table as int and
// are cast there by hand.
enum SaveFault { TempIsFolder, DiskFull, DataIsFile, ReadOnlyData };

// A line of 23 fields: `first`, then "f2".."f23", with `folder` at one slot.
QByteArray Full23(const QByteArray& first, int folderSlotIndex = 0, const QByteArray& folder = {}) {
    // The loop index is the field number, counted from 1, so field 1 comes from `first` and the
    // default index 0 matches nothing. Full23("0001", 4, "x") gives 0001, f2, f3, x, f5 up to f23.
    // A full line holds 22 TABs, and Full23("0001") is 84 bytes long: 4 + 22 + 16 for f2 to f9 +
    // 42 for f10 to f23.
    QByteArray l = first;
    for (int i = 2; i <= 23; ++i)
        l += "\t" + (i == folderSlotIndex ? folder : QByteArray("f") + QByteArray::number(i));
    return l;
}

// Bytes that make a line parser work: separators, escapes, breaks, lead and
// trail bytes, in runs of every length across 16-byte blocks. Fixed seed.
QByteArray TrickyLines(unsigned seed, int lines) {
    // TAB stands three times among the 13 entries, so long lines often pass the 23rd TAB while
    // short ones stay below it. LF is left out on purpose of the count: breaks come from the end
    // of the loop alone, so `lines` is exact. The array has no closing zero, so sizeof is the
    // number of entries.
    static const char kBytes[] = {'\t', '\t', '\t',   '\x0C', '\x08', '\x0B', '\r',
                                  'a',  '0',  '\x81', '\x5C', '\xFC', ' '};
    QByteArray out;
    unsigned x = seed;
    // A linear congruential generator on wrapping unsigned arithmetic. The low bits of such a
    // generator repeat after short periods, so the result is taken from bit 16 upwards. The same
    // seed gives the same bytes on each run, so a failing row can be run again.
    auto next = [&x](unsigned n) {
        x = x * 1103515245u + 12345u;
        return (x >> 16) % n;
    };
    for (int l = 0; l < lines; ++l) {
        // About one line in four starts with a letter and so has no integer in field 1. The random
        // bytes that follow can also spoil a number, as in 12a, so the loader meets dropped lines
        // between kept ones.
        out += next(4) == 0 ? QByteArray("x") : QByteArray::number(l + 1);
        const unsigned len = next(120);
        for (unsigned i = 0; i < len; ++i) out += kBytes[next(sizeof kBytes)];
        // A random CR may be the last byte before a bare LF, which then reads as CR LF as well.
        // Both cutters compared in the tests must agree on that.
        out += next(3) == 0 ? "\n" : "\r\n";
    }
    return out;
}

// A line cut as the loader uses it: where it lies, its first 23 TABs, and
// its first 0x0C.
QByteArray Described(const LineCut& cut) {
    // Text makes two cuts comparable with QCOMPARE and readable when they differ. The offsets
    // count from the start of the file, not of the line.
    QByteArray d = QByteArray::number(qulonglong(cut.begin)) + "-" +
                   QByteArray::number(qulonglong(cut.end)) + " tabs";
    // The bound keeps the loop inside the tabs array and lets a count that ran on past kMaxTabs
    // describe the same cut as one that stopped there.
    for (int i = 0; i < std::min(cut.tabCount, LineCut::kMaxTabs); ++i)
        d += " " + QByteArray::number(cut.tabs[size_t(i)]);
    // firstEscape equal to end is the mark for a line without 0x0C, so nothing is printed for it.
    if (cut.firstEscape != cut.end)
        d += " escape " + QByteArray::number(qulonglong(cut.firstEscape));
    return d;
}

// The same cut by looking at each byte in turn.
QList<QByteArray> ByteByByteCuts(const QByteArray& file) {
    QList<QByteArray> cuts;
    LineCut cut;
    bool escape = false;
    // The index runs one step past the last byte, so that a last line without LF is closed by the
    // same branch as the others.
    for (int i = 0; i <= file.size(); ++i) {
        const bool end = i == file.size();
        // After a final LF the next line would begin at the end of the file. It holds nothing and
        // is no line, and the same test gives an empty file no cuts.
        if (end && int(cut.begin) == file.size()) break;
        if (end || file[i] == '\n') {
            // One CR before the break belongs to the line end: "a\r\n" is cut as 0 to 1. Asking
            // first whether the line has any byte keeps file[i - 1] from reaching before the file
            // or into the line before. A CR at the very end of the file, with no LF, is taken off
            // too.
            cut.end = i > int(cut.begin) && file[i - 1] == '\r' ? size_t(i - 1) : size_t(i);
            // This must come after end is known and before the cut is described, because "no
            // escape" is written as firstEscape == end.
            if (!escape) cut.firstEscape = cut.end;
            cuts.append(Described(cut));
            // The reset clears the TAB count for the next line. begin is set after it, or the
            // reset would wipe it.
            cut = LineCut{};
            escape = false;
            cut.begin = size_t(i + 1);
        } else if (file[i] == '\t' && cut.tabCount < LineCut::kMaxTabs) {
            // Once kMaxTabs are stored, further TABs fall through and count as plain bytes of the
            // line.
            cut.tabs[size_t(cut.tabCount++)] = i;
        } else if (file[i] == '\x0C' && !escape) {
            // The first 0x0C of the line is kept wherever it lies, also past the 23rd TAB, and
            // whether or not a real escape follows it.
            cut.firstEscape = size_t(i);
            escape = true;
        }
    }
    return cuts;
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row of the slot with the same name and
// _data. init and cleanup run around each of those rows. The temporary folder lives as long as the
// object, so tests share it and rely on init to start without a Data folder.
class TestMasterFile : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // The root that a MasterStore is given. The store looks for Data/Master.dat below it, which is
    // what path() names.
    std::string dir() const { return tmp_.path().toStdString(); }
    QString path() const { return tmp_.filePath("Data/Master.dat"); }
    // False when the file cannot be written; the caller checks it.
    [[nodiscard]] bool writeMaster(const QByteArray& data) {
        // mkpath also succeeds when the folder is there already, so this can follow a test's own
        // mkpath.
        return QDir(tmp_.path()).mkpath("Data") && WriteAll(path(), data);
    }

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void init() {
        // Data can be left behind as a folder or, after the DataIsFile row of
        // failedSaveKeepsOldFile, as a regular file. The two calls cover both forms, and the one
        // that does not apply changes nothing.
        QDir(tmp_.filePath("Data")).removeRecursively();
        QFile::remove(tmp_.filePath("Data"));
    }

    void roundTripKeepsEverySlot() {
        RecordingLog log;
        MasterStore out(dir());
        TArMastData a = MakeRecord("2024/01/02 03:04:05", "taro", Folder(kRead));
        // The title carries a TAB and the body a line break and a TAB, the bytes that would break
        // up a line if they reached the file unescaped.
        a.set(slot::Title, jp("件名\tタブ入り表示"));
        a.set(slot::Honbun, jp("一行目\r\n二行目\r\n\t字下げ"));
        a.set(slot::Kakuninbi, "2024/02/02 10:00:00");
        TArMastData b = MakeRecord("2024/01/03 00:00:00", jp("花子"), Folder(kDraft));
        // The second record has a text in place of a date here and an empty field next, so the
        // round trip also covers values without the usual form.
        b.set(slot::Kakuninbi, texts().midoku);
        b.set(slot::ReplyTo, "");
        QVERIFY(out.AddMaster(a));
        QVERIFY(out.AddMaster(b));
        std::string msg;
        QVERIFY(out.SaveMaster(msg));
        QCOMPARE(Bytes(msg), B(sj("保存完了 :2 件")));
        QVERIFY(log.has("SaveMaster") && log.has(path().toStdString()) && log.has(msg));
        QVERIFY(!QFile::exists(path() + ".tmp"));

        const QByteArray file = ReadAll(path());
        QVERIFY(file.endsWith("\r\n"));
        // Cutting off the final CR LF first avoids an empty piece at the end of the split. The
        // last line thereby loses its CR as well, which is why the check in the loop lets it pass
        // by comparing addresses.
        const QList<QByteArray> lines = file.chopped(2).split('\n');
        QCOMPARE(lines.size(), 2);
        for (const QByteArray& l : lines) {
            // 23 fields need 22 separators. One more would mean that the TAB in the title or the
            // body was written raw.
            QCOMPARE(l.count('\t'), 22);
            QVERIFY(l.endsWith('\r') || &l == &lines.last());
        }

        MasterStore in(dir());
        RecordingView view;
        in.setView(&view);
        QVERIFY(in.ReadMaster(msg));
        QCOMPARE(Bytes(msg), B(sj("読込完了 :2 件")));
        QCOMPARE(in.MasterCount(), 2);
        const TArMastData* expected[] = {&a, &b};
        for (int row = 0; row < 2; ++row) {
            // The loader numbers records by row from 0, while the file counts from 1: the line
            // written as 0001 comes back with the number of row 0. This slot is therefore compared
            // with the row, the others with the records that were saved.
            QCOMPARE(Bytes(in.at(row)[slot::RecNo]), Bytes(FormatRecNo(row)));
            for (int i = slot::RecNo + 1; i <= slot::Last; ++i)
                QCOMPARE(Bytes(in.at(row)[i]), Bytes((*expected[row])[i]));
        }
        QCOMPARE(view.loaded.size(), size_t(1));
        QCOMPARE(Bytes(view.loaded[0]), Bytes(msg));
        // The view hears of the load once and gets one set of counts, indexed by folder, not one
        // call per record.
        QCOMPARE(view.counts.size(), size_t(1));
        QCOMPARE(view.counts[0][kRead], 1);
        QCOMPARE(view.counts[0][kDraft], 1);
        QVERIFY(log.has("ReadMaster") && log.has(".CountKensuu"));
    }

    // The trash is kept across a save and a load; a record deleted for good
    // is not written and leaves a gap in the numbering.
    void trashIsKeptAndErasedRowsLeaveGaps() {
        StoreRig rig(dir());
        MasterStore& out = rig.store;
        for (const char* title : {"A", "B", "C", "D"}) {
            TArMastData r = MakeRecord(title, "n", Folder(kInbox));
            r.set(slot::Title, title);
            out.AddMaster(r);
        }
        // B to 削除済み; C to 削除済み and then deleted for good.
        std::string msg;
        // Rows count from 0, so this moves B and C to the trash. The second call finds C already
        // there and deletes it for good.
        QCOMPARE(List(out.SakujoMessage({1, 2}, msg)), QByteArray("[1,2]"));
        QCOMPARE(List(out.SakujoMessage({2}, msg)), QByteArray("[2]"));
        QVERIFY(out.SaveMaster(msg));
        const QList<QByteArray> lines = ReadAll(path()).split('\n');
        QCOMPARE(lines.size(), 4);  // three lines and the empty rest after the last LF
        // The number written is the row plus one, counting the erased row too: D is row 3 and is
        // written as 0004, and 0003 is missing.
        QVERIFY(lines[0].startsWith("0001\ts2\tA\t"));
        QVERIFY(lines[1].startsWith("0002\ts2\tB\t"));
        QVERIFY(lines[2].startsWith("0004\ts2\tD\t"));

        MasterStore in(dir());
        QVERIFY(in.ReadMaster(msg));
        QCOMPARE(in.MasterCount(), 3);
        QCOMPARE(Bytes(in.at(1)[slot::Title]), QByteArray("B"));
        QCOMPARE(Bytes(in.at(1)[slot::Folder]), Bytes(Folder(kDeleted)));
        // Loading closes the gap. D was written as 0004, but it is the third line and gets the
        // number of row 2.
        QCOMPARE(Bytes(in.at(2)[slot::RecNo]), QByteArray("0002"));
        QCOMPARE(Bytes(in.at(2)[slot::Title]), QByteArray("D"));
    }

    void rowsNotWorthWriting_data() {
        QTest::addColumn<int>("slotIndex");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("written");
        // A row is judged by its line with blanks, TABs and control bytes taken off the ends. With
        // nothing set, what is left is 0001, four bytes.
        QTest::newRow("all slots empty") << 2 << QByteArray() << false;
        // The trimmed line is 0001, a TAB and ab: 4 + 1 + 2 = 7 bytes, one too few. With abc in
        // the next row it is 8, and the line is written.
        QTest::newRow("seven bytes once trimmed") << 2 << QByteArray("ab") << false;
        QTest::newRow("eight bytes once trimmed") << 2 << QByteArray("abc") << true;
        // The value stands in the last field, so trimming from the end takes it off together with
        // the 22 TABs and again leaves 0001.
        QTest::newRow("blanks and control bytes only") << 23 << QByteArray(" \x01\x1F ") << false;
        // The trash is written like any folder (deleted for good is not:
        // trashIsKeptAndErasedRowsLeaveGaps).
        QTest::newRow("in the deleted folder") << 13 << Bytes(Folder(kDeleted)) << true;
        QTest::newRow("a folder name alone") << 13 << Bytes(Folder(kDraft)) << true;
    }
    void rowsNotWorthWriting() {
        QFETCH(int, slotIndex);
        QFETCH(QByteArray, value);
        QFETCH(bool, written);
        MasterStore store(dir());
        TArMastData r;
        r.set(slotIndex, Str(value));
        QVERIFY(store.AddMaster(r));
        std::string msg;
        QVERIFY(store.SaveMaster(msg));
        // The count in the message is of lines written, not of records in the table: the table
        // holds one record in each of these rows.
        QCOMPARE(Bytes(msg), B(sj(written ? "保存完了 :1 件" : "保存完了 :0 件")));
        const QByteArray file = ReadAll(path());
        QCOMPARE(file.isEmpty(), !written);
        // The line is the record's writing and CR LF, with no header before it or trailer after
        // it.
        if (written) QCOMPARE(file, Bytes(store.MakeMasterLine(0)) + "\r\n");
    }

    void readsOlderFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("slotIndex");
        QTest::addColumn<QByteArray>("value");
        const QByteArray deleted = Bytes(Folder(kDeleted));
        QTest::newRow("CR LF line ends")
            << QByteArray("0001\tTo\tA\r\n0002\tTo\tB\r\n") << 2 << 1 << 3 << QByteArray("B");
        QTest::newRow("LF line ends")
            << QByteArray("0001\tTo\tA\n0002\tTo\tB\n") << 2 << 1 << 3 << QByteArray("B");
        QTest::newRow("last line without line end")
            << QByteArray("0001\tTo\tA\r\n0002\tTo\tB") << 2 << 1 << 3 << QByteArray("B");
        // What the file says in field 1 matters only as far as it is an integer. The second line
        // gets the number of row 1 although it reads 0042.
        QTest::newRow("gaps in the numbering")
            << QByteArray("0005\tTo\tA\n0042\tTo\tB\n") << 2 << 1 << 1 << QByteArray("0001");
        // A sign is accepted as part of the integer, so the line is loaded. Its value is then
        // replaced by the number of row 0.
        QTest::newRow("signed field 1")
            << QByteArray("-7\tTo\tA\n") << 1 << 0 << 1 << QByteArray("0000");
        QTest::newRow("fewer fields leave slots empty")
            << QByteArray("0001\tTo\tA\n") << 1 << 0 << 4 << QByteArray();
        // Thirty fields, with the extra ones named x24 to x30, so a loader that ran them into slot
        // 23 or wrote over it would show.
        QByteArray thirty = Full23("0001");
        for (int i = 24; i <= 30; ++i) thirty += "\tx" + QByteArray::number(i);
        QTest::newRow("fields past the 23rd ignored") << thirty + "\r\n"
                                                      << 1 << 0 << 23 << QByteArray("f23");
        // A dropped line takes up no row: the third line lands in row 0. 12a shows that the whole
        // field must be a number, not just its start.
        QTest::newRow("non-integer field 1 dropped")
            << QByteArray("SYS\tTo\tA\n12a\tTo\tB\n0001\tTo\tC\n") << 1 << 0 << 3
            << QByteArray("C");
        QTest::newRow("empty lines dropped")
            << QByteArray("\n\r\n0001\tTo\tC\n\n") << 1 << 0 << 3 << QByteArray("C");
        QTest::newRow("deleted records loaded")
            << Full23("0001", 13, deleted) + "\n" + Full23("0002") + "\n"
            << 2 << 0 << 13 << deleted;
        // Row 1 lies just past the single record. The parser may have begun to fill it with the
        // SYS line, and the next record added there must not inherit any of those fields.
        QTest::newRow("a dropped last line leaves the free row empty")
            << Full23("0001") + "\n" + Full23("SYS") + "\n"
            << 1 << 1 << 20 << QByteArray();
        QTest::newRow("0C 08 already in a field")
            << QByteArray("0001\tTo\ta\x0C\x08z\n") << 1 << 0 << 3 << QByteArray("a\tz");
        QTest::newRow("escaped line break")
            << QByteArray("0001\tTo\tT\ta\x0C\x0Bz\n") << 1 << 0 << 4 << QByteArray("a\r\nz");
        // The CR before the LF is part of the line end, while the one between a and z is data. It
        // stays as it is on loading and becomes a line break escape when the row is saved.
        QTest::newRow("lone CR inside a line kept")
            << QByteArray("0001\tTo\ta\rz\r\n") << 1 << 0 << 3 << QByteArray("a\rz");
        // Every TAB byte separates fields, as the writer escapes every TAB
        // byte: a field cut after a lead byte does not swallow the next one.
        QTest::newRow("field ending in a lead byte")
            << QByteArray("0001\tTo\tab\x81\tBody\n") << 1 << 0 << 4 << QByteArray("Body");
        // In this encoding the second byte of a character can have the value of a backslash, so
        // the bytes must pass through without being treated as an escape.
        const QByteArray kanji = Bytes(jp("表示とソフト"));  // trail bytes 0x5C
        QTest::newRow("two-byte text") << "0001\tTo\t" + kanji + "\r\n" << 1 << 0 << 3 << kanji;
    }
    void readsOlderFiles() {
        QFETCH(QByteArray, file);
        QFETCH(int, count);
        QFETCH(int, row);
        QFETCH(int, slotIndex);
        QFETCH(QByteArray, value);
        QVERIFY(writeMaster(file));
        MasterStore store(dir());
        std::string msg;
        QVERIFY(store.ReadMaster(msg));
        QCOMPARE(store.MasterCount(), count);
        QCOMPARE(Bytes(store.at(row)[slotIndex]), value);
    }

    // The whole file is cut at once; each record must be what cutting its line
    // alone gives, wherever its fields fall in the blocks the cut reads.
    void loadCutsAsOneLineIsCut_data() {
        QTest::addColumn<QByteArray>("file");
        QByteArray widths;
        // The field f7 is swapped for one of 0 to 39 bytes. That moves the TABs after it through
        // every position of a 16-byte block more than twice, and width 0 puts two TABs side by
        // side.
        for (int w = 0; w < 40; ++w)
            widths += Full23(QByteArray::number(w + 1)).replace("f7", QByteArray(w, 'w')) + "\r\n";
        QTest::newRow("fields of every width") << widths;
        QByteArray escapes;
        // The same sweep for escapes: 0 to 33 bytes stand before a TAB escape in one field and
        // before a break escape in the next. The line ends in a lone 0x0C, which has no second
        // byte to form an escape with.
        for (int at = 0; at < 34; ++at)
            escapes += "0001\t" + QByteArray(at, 'e') + "\x0C\x08|\t" + QByteArray(at, 'f') +
                       "\x0C\x0B|\tT\x0C\n";
        QTest::newRow("escapes at every place") << escapes;
        // The total is exactly `many`: one at the start of field 4, many - 2 behind it, and one in
        // field 9. For 64 that is 1 + 62 + 1. The last one stands several fields later, so it is
        // missed if the search stops early.
        for (int many : {64, 65, 200})
            QTest::newRow(qPrintable(QString("%1 escapes in a line").arg(many)))
                << Full23("0001", 4, "\x0C\x08y" + QByteArray("x\x0C\x0B").repeated(many - 2))
                           .replace("\tf9\t",
                                    "\tf\x0C\x0B"
                                    "9\t") +
                       "\r\n" + Full23("0002", 4, "a\x0C\x0Bb") + "\r\n";
        // The line has 22 TABs from the fields and 40 more, so whole 16-byte blocks consist of
        // TABs that must not become fields. The record after it shows that the next line still
        // begins in the right place.
        QTest::newRow("more TABs than a block holds past the 23rd")
            << Full23("0001") + QByteArray(40, '\t') + "tail\r\n" + Full23("0002") + "\n";
        // The field between the TAB and the line end is empty. It must not pick up the CR.
        QTest::newRow("TAB before the line end") << QByteArray("0001\tTo\tA\t\r\n0002\t\t\n");
        QTest::newRow("CR without LF at the end") << QByteArray("0001\tTo\tA\r");
        // 70000 bytes exceed 65535, so the fields after the long one start at offsets that do not
        // fit in 16 bits.
        QTest::newRow("field of 64 KiB and more")
            << "0001\tTo\t" + QByteArray(70000, 'L') + "\x0C\x0B\tBody\r\n" + Full23("0002") + "\n";
        for (unsigned seed : {1u, 2u, 3u, 4u})
            QTest::newRow(qPrintable(QString("random bytes, seed %1").arg(seed)))
                << TrickyLines(seed, 400);
        // 16000 lines stay below kMaxRecords, so no valid line is left out for lack of room and
        // the row counts can be compared.
        QTest::newRow("random bytes, many lines") << TrickyLines(5, 16000);
    }
    void loadCutsAsOneLineIsCut() {
        QFETCH(QByteArray, file);
        QVERIFY(writeMaster(file));
        MasterStore store(dir());
        std::string msg;
        QVERIFY(store.ReadMaster(msg));
        int row = 0;
        // The expected result is built the slow way: split at LF, take off one CR, and parse the
        // line by itself. `row` moves on only for lines the parser accepts, so it keeps step with
        // the table.
        for (QByteArray line : file.split('\n')) {
            // A single CR goes. Of "a\r\r\n" the line keeps its first CR as data.
            if (line.endsWith('\r')) line.chop(1);
            TArMastData rec;
            size_t consumed = 0;
            // The loader drops empty lines and lines without an integer in field 1, and neither
            // uses up a row.
            if (line.isEmpty() || !ParseMasterLine(Str(line), rec, consumed)) continue;
            QVERIFY2(row < store.MasterCount(), line.constData());
            // The number is checked against the row because the parser leaves what stood in the
            // line, while the loader renumbers.
            QCOMPARE(Bytes(store.at(row)[slot::RecNo]), Bytes(FormatRecNo(row)));
            for (int i = slot::RecNo + 1; i <= slot::Last; ++i)
                QCOMPARE(Bytes(store.at(row)[i]), Bytes(rec[i]));
            ++row;
        }
        // The loop would not notice records left over in the store, so the total is compared at
        // the end.
        QCOMPARE(store.MasterCount(), row);
    }

    // The scanner cuts what a look at each byte in turn cuts.
    void scanCutsAsEachByteCuts_data() { loadCutsAsOneLineIsCut_data(); }
    void scanCutsAsEachByteCuts() {
        QFETCH(QByteArray, file);
        QList<QByteArray> got;
        // The cut is turned into text inside the callback, so the comparison does not depend on it
        // after the call returns.
        ScanLines(file.constData(), size_t(file.size()),
                  [&](const LineCut& cut) { got.append(Described(cut)); });
        QCOMPARE(got, ByteByByteCuts(file));
    }

    // A loaded row is saved from the bytes it was read from where they are
    // its writing already; anything else is written field by field.
    void saveWritesWhatWasRead_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("title");  // set on row 0 before the save, when not empty
        QTest::addColumn<QByteArray>("saved");
        // These are already in the form the store writes, with four digits, numbers from 1 and 23
        // fields, so they serve as the expected output of several rows below.
        const QByteArray a = Full23("0001"), b = Full23("0002");
        QTest::newRow("as written") << a + "\r\n" + b + "\r\n"
                                    << QByteArray() << a + "\r\n" + b + "\r\n";
        // The literals are cut after each escape because a hex escape in C++ takes in all hex
        // digits that follow: \x0B directly followed by b would be the one byte 0xBB.
        QTest::newRow("escapes written back") << Full23("0001", 4,
                                                        "a\x0C\x0B"
                                                        "b\x0C\x08"
                                                        "c\x0C"
                                                        "d") +
                                                     "\r\n"
                                              << QByteArray()
                                              << Full23("0001", 4,
                                                        "a\x0C\x0B"
                                                        "b\x0C\x08"
                                                        "c\x0C"
                                                        "d") +
                                                     "\r\n";
        // Field 4 holds 0C 0C 08 and x, field 5 holds 0C 0C 0B 0C. The extra 0x0C bytes are plain
        // data beside real escapes, and they must come back in the same number and order.
        const QByteArray formFeeds = Full23("0001", 4,
                                            "\x0C\x0C\x08"
                                            "x")
                                         .replace("\tf5\t", "\t\x0C\x0C\x0B\x0C\t");
        QTest::newRow("a 0x0C before an escape written back") << formFeeds + "\r\n"
                                                              << QByteArray() << formFeeds + "\r\n";
        QTest::newRow("line breaks at the edges of fields")
            << Full23("0001", 4,
                      "\x0C\x0B"
                      "b\x0C\x0B")
                       .replace("\tf5\t", "\t\x0C\x0B\t") +
                   "\r\n"
            << QByteArray()
            << Full23("0001", 4,
                      "\x0C\x0B"
                      "b\x0C\x0B")
                       .replace("\tf5\t", "\t\x0C\x0B\t") +
                   "\r\n";
        // The CRs sit against the TABs on both sides of the boundary between fields 4 and 5. A
        // check of the inside of a field alone would copy them raw, and each must become 0C 0B.
        QTest::newRow("lone CR and LF at the edges of fields written escaped")
            << Full23("0001", 4, "a\r").replace("\tf5\t", "\t\rb\t") + "\n"
            << QByteArray()
            << Full23("0001", 4, "a\x0C\x0B")
                       .replace("\tf5\t",
                                "\t\x0C\x0B"
                                "b\t") +
                   "\r\n";
        // The last field ends at the line end instead of a TAB, so it takes a different way out of
        // the loops than the others.
        QTest::newRow("TAB escape in the last field kept") << Full23("0001", 23,
                                                                     "a\x0C\x08"
                                                                     "b\x0C\x0B") +
                                                                  "\r\n"
                                                           << QByteArray()
                                                           << Full23("0001", 23,
                                                                     "a\x0C\x08"
                                                                     "b\x0C\x0B") +
                                                                  "\r\n";
        QTest::newRow("lone CR written escaped") << Full23("0001", 4, "a\rb") + "\n"
                                                 << QByteArray()
                                                 << Full23("0001", 4,
                                                           "a\x0C\x0B"
                                                           "b") +
                                                        "\r\n";
        // The order of the file is kept, and the numbers follow the row: 0042 and 0007 are written
        // as 0001 and 0002. The bare LF also becomes CR LF.
        QTest::newRow("numbers from 1") << Full23("0042") + "\n" + Full23("0007") + "\n"
                                        << QByteArray() << a + "\r\n" + b + "\r\n";
        // Field 1 shrinks from seven digits to four, so the rest of the line has to be copied from
        // where it was read and not from where it is written. The next row checks the same with a
        // number that grows.
        QTest::newRow("wide number") << Full23("1234567") + "\n" << QByteArray() << a + "\r\n";
        QTest::newRow("narrow number") << Full23("7") + "\n" << QByteArray() << a + "\r\n";
        QTest::newRow("fields past the 23rd dropped") << Full23("0001") + "\tx24\tx25\n"
                                                      << QByteArray() << a + "\r\n";
        // The line has two TABs, and 20 more make up the 22 that a full record needs.
        QTest::newRow("missing fields written empty")
            << QByteArray("0001\tTo\tA\n") << QByteArray()
            << "0001\tTo\tA" + QByteArray(20, '\t') + "\r\n";
        // Changing row 0 must not disturb row 1, which is still written as it was read. The new
        // title has a TAB in it, so the changed row has to pass through the escaping.
        QTest::newRow("changed field") << a + "\n" + b + "\n"
                                       << QByteArray("new\ttitle")
                                       << Full23("0001", 3,
                                                 "new\x0C\x08"
                                                 "title") +
                                              "\r\n" + b + "\r\n";
    }
    void saveWritesWhatWasRead() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, saved);
        QVERIFY(writeMaster(file));
        MasterStore store(dir());
        std::string msg;
        QVERIFY(store.ReadMaster(msg));
        // An empty title in the table means that the row is left as loaded. The change has to be
        // made between the load and the save.
        if (!title.isEmpty()) store.setSlot(0, slot::Title, Str(title));
        QVERIFY(store.SaveMaster(msg));
        QCOMPARE(ReadAll(path()), saved);
    }

    // The loaded bytes are the file's own pages: another program that
    // truncates and rewrites Master.dat in place after the load (a backup
    // copied over it) changes none of the records, and the next save writes
    // them back whole.
    void fileRewrittenInPlaceAfterTheLoadChangesNoRecord() {
        QByteArray file;
        // The numbers, the CR LF and the field count are those a save gives, so at the end the
        // saved file can be compared with this very text.
        for (int i = 1; i <= 300; ++i)
            file += Full23(QByteArray::number(i).rightJustified(4, '0'), 4,
                           "body " + QByteArray::number(i) + "\x0C\x0Bnext") +
                    "\r\n";
        QVERIFY(writeMaster(file));
        MasterStore store(dir());
        std::string msg;
        QVERIFY(store.ReadMaster(msg));
        // The name is prepared before the fork. The child then needs no memory allocation or Qt
        // call, which may not work in a process copied from one with several threads.
        const QByteArray name = QFile::encodeName(path());
        const pid_t child = ::fork();
        // The child leaves through _exit, which skips the exit handlers and buffered output it has
        // inherited from the test program. Its result comes back as the exit status.
        if (child == 0) {
            // Opening with O_TRUNC cuts the existing file itself. Replacing it by a rename would
            // leave the old contents untouched for those who have it open, and would prove nothing
            // here.
            const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC);
            const bool ok = fd >= 0 && ::write(fd, "0001\tother\r\n", 13) == 13;
            ::_exit(ok ? 0 : 1);
        }
        QVERIFY(child > 0);
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(store.MasterCount(), 300);
        // The first, middle and last rows lie far apart in the file, and the field after the body
        // is read as well as the body itself.
        for (int row : {0, 150, 299}) {
            QCOMPARE(Bytes(store.at(row)[slot::Honbun]),
                     "body " + QByteArray::number(row + 1) + "\r\nnext");
            QCOMPARE(Bytes(store.at(row)[slot::Spare8]), QByteArray("f8"));
        }
        QVERIFY(store.SaveMaster(msg));
        QCOMPARE(ReadAll(path()), file);
    }

    // Saving encodes a field as EscapeField does once lone breaks are CR LF.
    // A long field dense with bytes to escape (a fetched body of lone LFs)
    // is written in one pass: it took a pass of the rest of the field per
    // byte (a 1 MiB body of LFs 3 s, 8 MiB far past the test's timeout).
    void fieldsEncodeAsTheCodec_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain two-byte text") << Bytes(jp("表示ソフト"));
        QTest::newRow("tab and CR LF") << QByteArray("a\tb\r\nc");
        QTest::newRow("lone CR and lone LF") << QByteArray("a\rb\nc");
        // A CR followed by CR LF is two breaks, not one or three. LF CR in the next row is two
        // lone breaks and must not be taken for a pair.
        QTest::newRow("CR CR LF") << QByteArray("\r\r\n");
        QTest::newRow("LF CR") << QByteArray("\n\r");
        QTest::newRow("breaks at both ends") << QByteArray("\nx\r");
        QTest::newRow("escape bytes already there") << QByteArray("\x0C\x08\t\x0C");
        // 8 MiB, long enough that work growing with the square of the length runs into the test's
        // time limit instead of just being slow.
        const int many = 8 << 20;
        QTest::newRow("long run of lone LFs") << QByteArray(many, '\n');
        QTest::newRow("long run of TABs") << QByteArray(many, '\t');
        QTest::newRow("long run of CR LF") << QByteArray("\r\n").repeated(many / 2);
        // The repeated piece is 14 bytes long and holds a TAB, a CR LF pair and lone CRs and LFs,
        // so the field comes to somewhat more than 9 MiB.
        QTest::newRow("long text of every kind")
            << QByteArray("ab\tc\r\nd\re\n\r\r\nf").repeated(many / 12);
    }
    void fieldsEncodeAsTheCodec() {
        QFETCH(QByteArray, field);
        MasterStore store(dir());
        TArMastData r;
        r.set(slot::Title, Str(field));
        store.AddMaster(r);
        // The breaks are made CR LF first and escaped after that, the order in which a save has to
        // treat them.
        const QByteArray escaped = Bytes(EscapeField(WithCrLfBreaks(Str(field))));
        // The title is field 3. One TAB follows the number, one the empty field 2, and the 20
        // after the title stand for the empty fields 4 to 23.
        QCOMPARE(Bytes(store.MakeMasterLine(0)), "0001\t\t" + escaped + QByteArray(20, '\t'));
        // The comparison above would also hold if the codec and the store left the same raw byte
        // in place. This check does not depend on the codec.
        QVERIFY(!escaped.contains('\r') && !escaped.contains('\n') && !escaped.contains('\t'));
    }

    // Loading decodes fields exactly as UnescapeField does.
    void fieldsDecodeAsTheCodec_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("no escapes") << QByteArray("plain");
        QTest::newRow("tab and line break") << QByteArray("a\x0C\x08b\x0C\x0Bc");
        // Here the second 0x0C begins the escape. A decoder that steps over two bytes on meeting
        // the first one would miss it.
        QTest::newRow("form feed before a tab escape") << QByteArray("\x0C\x0C\x08");
        QTest::newRow("form feed before a break escape") << QByteArray("\x0C\x0C\x0B");
        QTest::newRow("tab escape then 0B") << QByteArray("\x0C\x08\x0B");
        QTest::newRow("form feed at the end") << QByteArray("ab\x0C");
        QTest::newRow("form feed alone") << QByteArray("\x0C");
        QTest::newRow("form feed and other bytes") << QByteArray("\x0C\x07x\x0C\x0D\x0C\x0C");
    }
    void fieldsDecodeAsTheCodec() {
        QFETCH(QByteArray, field);
        // The field stands between other fields, so a 0x0C at its end is followed by the
        // separating TAB. The field after it shows that the TAB was not swallowed.
        QVERIFY(writeMaster("0001\tTo\t" + field + "\tnext\n"));
        MasterStore store(dir());
        std::string msg;
        QVERIFY(store.ReadMaster(msg));
        QCOMPARE(Bytes(store.at(0)[slot::Title]), Bytes(UnescapeField(Str(field))));
        QCOMPARE(Bytes(store.at(0)[slot::Honbun]), QByteArray("next"));
    }

    // A load that fails on a line reports the rest of the line from the
    // offset the parser leaves, so that offset never lies past the line.
    void parseLeavesOffsetInsideLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("consumed");
        QTest::newRow("number only") << QByteArray("0001") << 4;
        QTest::newRow("two fields") << QByteArray("7\tab") << 4;
        QTest::newRow("trailing TAB") << QByteArray("7\tab\t") << 5;
        QTest::newRow("empty fields") << QByteArray("7\t\t\t") << 4;
        // The parser stops at the start of the 23rd field: the line is 84 bytes long and f23 takes
        // the last 3, so 81. In the rows above, with fewer fields, the offset is the length of the
        // line.
        QTest::newRow("all 23 fields") << Full23("0001") << 81;
    }
    void parseLeavesOffsetInsideLine() {
        QFETCH(QByteArray, line);
        QFETCH(int, consumed);
        TArMastData rec;
        // None of the rows expects 99, so a parser that leaves the offset unset is found out.
        size_t offset = 99;
        QVERIFY(ParseMasterLine(std::string_view(line.constData(), line.size()), rec, offset));
        QCOMPARE(static_cast<int>(offset), consumed);
    }

    // A lone CR or LF must not split the record when the file is read back.
    void loneLineBreaksStayInOneRecord_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("loaded");
        QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb");
        QTest::newRow("lone LF") << QByteArray("a\nb") << QByteArray("a\r\nb");
        // LF CR is not a pair, so two line breaks come back. The next row is the same case with a
        // CR LF in front of the lone LF.
        QTest::newRow("LF then CR") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb");
        QTest::newRow("CR LF then lone LF") << QByteArray("a\r\n\nb") << QByteArray("a\r\n\r\nb");
        // The CR is the last byte of the body but not of the line, as more fields follow it, so it
        // must not be lost as part of a line end.
        QTest::newRow("trailing CR") << QByteArray("a\r") << QByteArray("a\r\n");
    }
    void loneLineBreaksStayInOneRecord() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, loaded);
        MasterStore out(dir());
        TArMastData r = MakeRecord("2024/01/01 00:00:00", "n", Folder(kInbox));
        r.set(slot::Honbun, Str(body));
        out.AddMaster(r);
        std::string msg;
        QVERIFY(out.SaveMaster(msg));
        const QByteArray file = ReadAll(path());
        // One LF and one CR in the whole file are the end of the single record. The breaks in the
        // body are there as escapes.
        QCOMPARE(file.count('\n'), 1);
        QCOMPARE(file.count('\r'), 1);

        MasterStore in(dir());
        QVERIFY(in.ReadMaster(msg));
        QCOMPARE(in.MasterCount(), 1);
        QCOMPARE(Bytes(in.at(0)[slot::Honbun]), loaded);
        // The field after the body still holds its own value, so the break has not pushed the
        // later fields out of place.
        QCOMPARE(Bytes(in.at(0)[slot::FromDate]), QByteArray("2024/01/01 00:00:00"));
    }

    // The file is read in blocks: lines cross block ends, and one record is
    // longer than a block.
    void largeFileLoadsWhole() {
        MasterStore out(dir());
        std::vector<std::string> bodies;
        for (int i = 0; i < 6000; ++i) {
            // The padding runs from 0 to 499 bytes, so line ends fall at ever different distances
            // from the block ends. Record 3000 gets a body of 3 MiB with a line break after it.
            std::string body = jp("本文") + std::to_string(i) + std::string(i % 500, 'x');
            if (i == 3000) body = std::string(3 << 20, 'L') + "\r\n" + jp("終わり");
            TArMastData r = MakeRecord(Stamp(i), "n", Folder(kRead));
            r.set(slot::Honbun, body);
            QVERIFY(out.AddMaster(r));
            bodies.push_back(body);
        }
        std::string msg;
        QVERIFY(out.SaveMaster(msg));
        // A check on the test itself: if the records came out smaller than planned, the load below
        // would no longer cover the case it is meant for.
        QVERIFY(QFileInfo(path()).size() > (5 << 20));

        MasterStore in(dir());
        QVERIFY(in.ReadMaster(msg));
        QCOMPARE(in.MasterCount(), 6000);
        for (int i = 0; i < 6000; ++i) {
            // A failure names the row and does not print the body, which may be 3 MiB long.
            if (in.at(i)[slot::Honbun] != bodies[i]) QFAIL(qPrintable(QString("row %1").arg(i)));
            QCOMPARE(Bytes(in.at(i)[slot::FromDate]), Bytes(Stamp(i)));
        }
    }

    // A store past 1 GiB and past 4 GiB loads whole (the spans are wide
    // enough for any store). The bodies are holes of a sparse file, each
    // ending in a mark, so the file costs little disk and no time to write.
    void storePastGibLoadsWhole_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<qint64>("bodyBytes");
        // Two bodies of 513 MiB make 1026 MiB. The next row has five of 860 MiB, 4300 MiB in
        // total, so its last records start beyond what 32 bits can address.
        QTest::newRow("just over 1 GiB") << 2 << (qint64(513) << 20);
        QTest::newRow("over 4 GiB") << 5 << (qint64(860) << 20);
    }
    void storePastGibLoadsWhole() {
        QFETCH(int, records);
        QFETCH(qint64, bodyBytes);
        // 4096 bytes for each record leave ample room for its other fields.
        const qint64 total = records * (bodyBytes + 4096);
        QVERIFY(QDir(tmp_.path()).mkpath("Data"));
        struct statvfs fs {};
        // The space is asked for in full, with 1 GiB to spare, although the holes should take up
        // next to nothing: a file system without sparse files would store them as zeros.
        if (::statvfs(tmp_.path().toLocal8Bit().constData(), &fs) != 0 ||
            qint64(fs.f_bavail) * qint64(fs.f_frsize) < total + (qint64(1) << 30))
            QSKIP("the temporary file system lacks the space for the store");
        // Twice the size of the store has to be free, so that a small machine skips the row
        // instead of running out of memory.
        if (AvailableMemory() < 2 * total) QSKIP("the machine lacks the memory to load the store");

        const int fd = ::open(QFile::encodeName(path()).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        off_t at = 0;
        // Writing at a given offset leaves the bytes in between as a hole that reads as zeros. A
        // short write counts as a failure.
        auto put = [&](const QByteArray& b, off_t where) {
            return ::pwrite(fd, b.constData(), size_t(b.size()), where) == b.size();
        };
        // Failures are collected and not checked in the loop, because QVERIFY returns from the
        // function and would leave the descriptor open.
        bool written = true;
        for (int r = 1; r <= records; ++r) {
            // The number, two fields and the TAB in front of the body. The tail begins with a TAB,
            // so the body stands between separators without having any of its own.
            QByteArray head = QByteArray::number(r).rightJustified(4, '0') + "\tto\ttitle\t";
            QByteArray tail;
            for (int i = slot::FromDate; i <= slot::Last; ++i)
                tail +=
                    "\t" + (i == slot::Folder ? Bytes(Folder(kRead)) : "s" + QByteArray::number(i));
            const QByteArray mark = "END" + QByteArray::number(r);
            written = written && put(head, at);
            at += head.size();
            // The mark ends exactly where the body ends. A body cut short or shifted by a single
            // byte shows in the check after the load.
            written = written && put(mark, at + bodyBytes - mark.size());
            at += bodyBytes;
            written = written && put(tail + "\n", at);
            at += tail.size() + 1;
        }
        ::close(fd);
        QVERIFY(written);
        // Makes sure that the file really passes the sizes the rows are named after. The 4 GiB
        // limit applies to the row with five records.
        QVERIFY(at > (qint64(1) << 30) && (records < 5 || at > (qint64(4) << 30)));

        {
            // The inner block ends the store before the file is removed, so whatever it still
            // holds of the file is given up before the next, larger row.
            MasterStore in(dir());
            std::string msg;
            QVERIFY2(in.ReadMaster(msg), msg.c_str());
            QCOMPARE(in.MasterCount(), records);
            for (int r = 0; r < records; ++r) {
                // A view spares a copy of hundreds of MiB. It is valid here because the store is
                // not changed while it is in use.
                const std::string_view body = in.at(r)[slot::Honbun];
                QCOMPARE(qint64(body.size()), bodyBytes);
                const QByteArray mark = "END" + QByteArray::number(r + 1);
                QVERIFY(body.substr(body.size() - size_t(mark.size())) == mark.toStdString());
                QCOMPARE(Bytes(in.at(r)[slot::Folder]), Bytes(Folder(kRead)));
                QCOMPARE(Bytes(in.at(r)[slot::Last]), QByteArray("s23"));
            }
        }
        QVERIFY(QFile::remove(path()));
    }

    void missingFileLeavesTableEmpty() {
        RecordingLog log;
        MasterStore store(dir());
        RecordingView view;
        store.setView(&view);
        std::string msg;
        QVERIFY(!store.ReadMaster(msg));
        QCOMPARE(Bytes(msg), Bytes(texts().masterNone));
        QCOMPARE(store.MasterCount(), 0);
        // A load that finds no file does not tell the view anything, neither a message nor counts.
        QVERIFY(view.loaded.empty() && view.counts.empty());
        // Two log lines and no more: the name of the step and the path that was looked for.
        QCOMPARE(log.lines.size(), size_t(2));
        QCOMPARE(Bytes(log.lines[0]), QByteArray("ReadMaster"));
        QCOMPARE(Bytes(log.lines[1]), path().toUtf8());
    }

    void unreadableFileIsNeverReplaced() {
        QVERIFY(QDir(tmp_.path()).mkpath("Data/Master.dat"));  // a folder: open works, read fails
        MasterStore store(dir());
        std::string msg;
        QVERIFY(!store.ReadMaster(msg));
        QCOMPARE(Bytes(msg), Bytes(texts().cannotRead + path().toStdString()));
        QCOMPARE(store.MasterCount(), 0);
        store.AddMaster(MakeRecord("d", "n", Folder(kInbox)));
        // The table has a record worth writing, so the refusal comes from the path and not from an
        // empty table.
        QVERIFY(!store.SaveMaster(msg));
        QCOMPARE(Bytes(msg), Bytes(texts().cannotWrite + path().toStdString()));
        QVERIFY(QFileInfo(path()).isDir());
    }

    void unreadableFileWithoutPermissionIsNeverReplaced() {
        if (::geteuid() == 0) QSKIP("permissions do not stop root");
        const QByteArray old = "0001\tTo\tOld\r\n";
        QVERIFY(writeMaster(old));
        // Taking the permissions from the file does not protect it from being replaced, since a
        // rename asks for rights on the folder, and the folder stays writable. The save has to be
        // refused because the load failed.
        QVERIFY(QFile::setPermissions(path(), QFileDevice::Permissions()));
        MasterStore store(dir());
        std::string msg;
        QVERIFY(!store.ReadMaster(msg));
        store.AddMaster(MakeRecord("d", "n", Folder(kInbox)));
        QVERIFY(!store.SaveMaster(msg));
        // The test needs the right to read again before it can compare the contents.
        QVERIFY(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(ReadAll(path()), old);
    }

    void failedSaveKeepsOldFile_data() {
        QTest::addColumn<int>("fault");
        QTest::newRow("temporary file's place taken by a folder") << int(TempIsFolder);
        QTest::newRow("disk full") << int(DiskFull);
        QTest::newRow("Data is a regular file") << int(DataIsFile);
        QTest::newRow("Data folder read-only") << int(ReadOnlyData);
    }
    void failedSaveKeepsOldFile() {
        QFETCH(int, fault);
        if (fault == ReadOnlyData && ::geteuid() == 0) QSKIP("permissions do not stop root");
        const QByteArray old = "0001\tTo\tOld\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\r\n";
        // Where the old bytes lie, which the test reads back at the end: Master.dat, or Data
        // itself when that is the regular file.
        QString keep = path();
        if (fault == DataIsFile) {
            keep = tmp_.filePath("Data");
            QVERIFY(WriteAll(keep, old));
        } else {
            QVERIFY(writeMaster(old));
        }
        // A folder at the temporary name cannot be opened for writing, so the save fails before
        // the first byte.
        if (fault == TempIsFolder) QVERIFY(QDir(tmp_.path()).mkpath("Data/Master.dat.tmp"));
        // /dev/full is a Linux device that can be opened but answers writes with "no space left on
        // device". The save thus fails at a later point than with the folder.
        if (fault == DiskFull) QVERIFY(QFile::link("/dev/full", path() + ".tmp"));
        // Without the write permission, files in the folder can be read but none can be created or
        // renamed there.
        if (fault == ReadOnlyData)
            QVERIFY(QFile::setPermissions(tmp_.filePath("Data"),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        RecordingLog log;
        MasterStore store(dir());
        store.AddMaster(MakeRecord("2024/01/01 00:00:00", "n", Folder(kInbox)));
        std::string msg;
        // The result is checked after the permissions are back. A QVERIFY that fails returns at
        // once, and init could not empty a read-only folder for the next test.
        const bool saved = store.SaveMaster(msg);
        if (fault == ReadOnlyData)
            QFile::setPermissions(tmp_.filePath("Data"), QFileDevice::ReadOwner |
                                                             QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner);
        QVERIFY(!saved);
        QCOMPARE(Bytes(msg), Bytes(texts().cannotWrite + path().toStdString()));
        // A failed save must not leave the message of a finished one in the log.
        QVERIFY(!log.has(sj("保存完了 :1 件")));
        QCOMPARE(ReadAll(keep), old);
    }

    void saveKeepsPermissions() {
        QVERIFY(writeMaster("0001\tTo\tOld\r\n"));
        const auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QVERIFY(QFile::setPermissions(path(), privateFile));
        MasterStore store(dir());
        std::string msg;
        QVERIFY(store.ReadMaster(msg));
        QVERIFY(store.SaveMaster(msg));
        // Qt also reports what the current user may do, in the bits 0x0700. The mask drops them
        // and keeps the bits of the owner, the group and the others.
        const auto ownerGroupOther = QFileDevice::Permissions(0x7077);
        QCOMPARE(QFile::permissions(path()) & ownerGroupOther, privateFile);
    }

    void savedFileMode_data() {
        QTest::addColumn<int>("existing");  // the mode of the file before, -1: none
        QTest::addColumn<int>("stale");     // the mode of a temporary file left behind, -1: none
        QTest::addColumn<int>("saved");
        QTest::newRow("first save: the user's alone") << -1 << -1 << 0600;
        // The leftover file is readable by others. The new file must not take over its mode when
        // it takes its place.
        QTest::newRow("first save over a stale temporary file") << -1 << 0644 << 0600;
        QTest::newRow("an existing file keeps its mode") << 0644 << -1 << 0644;
    }
    void savedFileMode() {
        QFETCH(int, existing);
        QFETCH(int, stale);
        QFETCH(int, saved);
        QVERIFY(QDir(tmp_.path()).mkpath("Data"));
        if (existing >= 0) {
            QVERIFY(writeMaster("0001\tTo\tOld\r\n"));
            QCOMPARE(::chmod(path().toLocal8Bit().constData(), mode_t(existing)), 0);
        }
        if (stale >= 0) {
            QVERIFY(WriteAll(path() + ".tmp", "half"));
            QCOMPARE(::chmod((path() + ".tmp").toLocal8Bit().constData(), mode_t(stale)), 0);
        }
        // With this umask a file created in the ordinary way would get 0644, so 0600 must have
        // been asked for by the store. The old umask is put back before the first check that can
        // return early, as it applies to the whole process.
        const mode_t mask = ::umask(022);
        MasterStore store(dir());
        store.AddMaster(MakeRecord("2024/01/01 00:00:00", "n", Folder(kInbox)));
        std::string msg;
        const bool ok = store.SaveMaster(msg);
        ::umask(mask);
        QVERIFY(ok);
        struct stat st {};
        QCOMPARE(::stat(path().toLocal8Bit().constData(), &st), 0);
        // The mask removes the file type and keeps the permission and special bits.
        QCOMPARE(int(st.st_mode & 07777), saved);
    }

    // Only the store's own temporary file goes, whether Master.dat is there or not.
    void staleTemporaryFileRemovedAtStart_data() {
        QTest::addColumn<bool>("withMaster");
        QTest::newRow("beside Master.dat") << true;
        QTest::newRow("Master.dat missing") << false;
    }
    void staleTemporaryFileRemovedAtStart() {
        QFETCH(bool, withMaster);
        QVERIFY(QDir(tmp_.path()).mkpath("Data"));
        if (withMaster) QVERIFY(writeMaster(Full23("0001") + "\r\n"));
        // The leftover holds one complete record and one cut short. If the load took anything from
        // it, the record count below would be off.
        QVERIFY(WriteAll(path() + ".tmp", Full23("0001") + "\r\n0002\tcut"));
        // Near misses of the temporary name: another name with the same ending, the right name
        // with something after it, and the right name one folder higher.
        const QStringList others = {tmp_.filePath("Data/Other.tmp"),
                                    tmp_.filePath("Data/Master.dat.tmp.keep"),
                                    tmp_.filePath("Master.dat.tmp")};
        for (const QString& o : others) QVERIFY(WriteAll(o, "mine"));
        RecordingLog log;
        MasterStore store(dir());
        std::string msg;
        // Without Master.dat the load reports failure, but the leftover is removed all the same.
        QCOMPARE(store.ReadMaster(msg), withMaster);
        QCOMPARE(store.MasterCount(), withMaster ? 1 : 0);
        QVERIFY(!QFile::exists(path() + ".tmp"));
        for (const QString& o : others) QVERIFY2(QFile::exists(o), qPrintable(o));
        QVERIFY(
            log.has("ReadMaster: removed the unfinished save " + path().toStdString() + ".tmp"));
        // init clears only Data, and one of these files lies beside it. It would stay for the
        // tests that follow.
        for (const QString& o : others) QFile::remove(o);
    }

    // More valid lines than the table holds: the rest is kept and saved again.
    void tooLongFileLosesNoLine() {
        QByteArray file;
        // Two more than fit: the table takes 32767 records, and the lines numbered 32768 and 32769
        // are left over.
        const int lines = MasterStore::kMaxRecords + 2;
        for (int i = 1; i <= lines; ++i)
            file += QByteArray::number(i) + "\tTo\tT" + QByteArray::number(i) + "\r\n";
        QVERIFY(writeMaster(file));
        RecordingLog log;
        MasterStore store(dir());
        std::string msg;
        QVERIFY(store.ReadMaster(msg));
        QCOMPARE(store.MasterCount(), MasterStore::kMaxRecords);
        // Rows count from 0 and the titles from 1, so the last row, 32766, holds T32767.
        QCOMPARE(Bytes(store.at(MasterStore::kMaxRecords - 1)[slot::Title]), QByteArray("T32767"));
        QVERIFY(log.has(texts().tableFull));

        QVERIFY(store.SaveMaster(msg));
        // The message counts what went into the file: 32767 records from the table and the two
        // lines kept beside it.
        QCOMPARE(Bytes(msg), B(sj("保存完了 :32769 件")));
        const QByteArray saved = ReadAll(path());
        QCOMPARE(saved.count('\n'), lines);
        // The two extra lines follow the table's records in their old order. They are written as
        // they were read, with two TABs, and are not filled up to 23 fields as the records are.
        QVERIFY(saved.endsWith("32768\tTo\tT32768\r\n32769\tTo\tT32769\r\n"));
    }
};

// This main function sets up a QCoreApplication without a GUI, so the tests run on a machine
// without a display. The moc output is included further down because a class with Q_OBJECT defined
// in a .cpp file needs it in the same translation unit.
QTEST_GUILESS_MAIN(TestMasterFile)
#include "store/MasterTable.h"
#include "tst_masterfile.moc"
