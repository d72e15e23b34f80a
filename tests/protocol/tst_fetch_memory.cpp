// The peak memory of a fetch of one answer near the bound the client reads
// (HttpTimeouts::maxAnswerBytes), from a fake service on loopback through
// the real fetch: the transport, GetResult, cutting the records, the receive
// journal and the table. Alone in its process, so the peak is the fetch's.
#include <QtTest>

#include <memory>

#include "protocol/FetchOperations.h"
#include "support/AccountRig.h"
#include "support/EndOfTest.h"
#include "support/LoopbackServer.h"
#include "support/PeakMemory.h"
#include "transport/CurlTransport.h"

using namespace vmtest;

namespace {

// An answer of `count` records made a block at a time as the client reads
// it, so the fake service never holds it whole: record i's body is
// bodies[i % bodies.size()] bytes, with a lone LF in every KiB (it stays in
// its column and is escaped in the journal).
struct Answer {
    std::vector<size_t> bodies;
    int count = 0;

    std::string head(int i) const {
        return std::to_string(i + 1) + "\tu7\t" + "title " + std::to_string(i) + "\t";
    }
    std::string tail(int i) const {
        std::string t = "\t2026/03/01 10:00:00#" + std::to_string(i) + "\t" +
                        std::to_string(1000 + i) + "\tsender";
        for (int column = vm::slot::FromName + 1; column <= vm::slot::Last; ++column) t += "\t";
        return t + "\r\n";
    }
    size_t body(int i) const { return bodies[size_t(i) % bodies.size()]; }
    static std::string status() { return "x\tOK(PGM)\r\n"; }
    long long size() const {
        long long n = static_cast<long long>(status().size());
        for (int i = 0; i < count; ++i)
            n += static_cast<long long>(head(i).size() + body(i) + tail(i).size());
        return n;
    }
    LoopbackServer::Reply reply() const {
        LoopbackServer::Reply r{"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(size()) +
                                "\r\n\r\n" + status()};
        // Where the next block starts: a record, and the body bytes sent of it.
        auto at = std::make_shared<std::pair<int, size_t>>(0, 0);
        r.more = [this, at]() -> std::string {
            auto& [i, sent] = *at;
            if (i >= count) return {};
            std::string block = sent == 0 ? head(i) : std::string();
            constexpr size_t kBlock = 64 * 1024;
            const size_t n = std::min(kBlock, body(i) - sent);
            for (size_t k = 0; k < n; ++k) block += (sent + k) % 1024 == 1023 ? '\n' : 'b';
            sent += n;
            if (sent == body(i)) {
                block += tail(i);
                ++i;
                sent = 0;
            }
            return block;
        };
        return r;
    }
};

}  // namespace

class FetchMemoryTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }

    // 60 MiB in 2,000 records: four of 12 MiB, the rest of 6 KiB. Every one
    // is in the table and the journal after the fetch, and the fetch held at
    // most twice the answer beyond what the process held before.
    void answerNearTheBoundTakesAtMostTwiceItsSize() {
        Answer answer;
        answer.count = 2000;
        answer.bodies.assign(500, 6 * 1024);
        answer.bodies[0] = 12u << 20;
        const long long total = answer.size();
        QVERIFY(total > 59LL << 20 && total < vm::HttpTimeouts().maxAnswerBytes);
        LoopbackServer server([&](const std::string&) { return answer.reply(); });
        AccountOn<vm::CurlTransport> account;
        vm::MasterStore store(account.dir.path().toStdString());
        vm::FetchOperations fetch(account.client, account.conn, store);
        account.conn.host = server.host();
        const long long before = PeakBytes();
        std::string msg;
        account.conn.nickname = "taro";
        account.conn.siteName = "demo";
        account.conn.curPass = "pw";
        account.conn.sysUser = "u7";
        QVERIFY(fetch.GetMessage(account.conn, msg));
        const long long peak = PeakBytes() - before;
        QCOMPARE(store.MasterCount(), answer.count);
        QCOMPARE(store.at(0)[vm::slot::Honbun].size(), answer.body(0));
        QVERIFY(!store.fetchUnfinished());
        qInfo("fetch of a %lld-byte answer: peak %lld bytes beyond the start, %.2fx (target <= 2x)",
              total, peak, double(peak) / double(total));
        if (kPeakIsMeaningful)
            QVERIFY2(peak <= 2 * total, qPrintable(QString::number(double(peak) / double(total))));
    }
};

QTEST_GUILESS_MAIN(FetchMemoryTest)
#include "tst_fetch_memory.moc"
