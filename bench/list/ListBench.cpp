// The message list over a full table (32,767 records): filling it for the
// root node and sorting it by 送信日, each against a baseline that copies the
// ten cell texts of every row, which any list holding its own cells must do
// at the least; the search field narrowing the filled list, against one
// memmem pass of the word over the same texts laid end to end (the aim: at
// most three times its time); and the address completion built over the
// table (at most five times the fill).
#include <benchmark/benchmark.h>
#include <QFont>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>

#include "../RatioReporter.h"
#include "core/Record.h"
#include "core/Texts.h"
#include "mail/AddressBook.h"
#include "mail/MessageListModel.h"
#include "store/MasterStore.h"

namespace {

using vm::MasterStore;
using vm::MessageListModel;
using vm::RecordView;
using vm::TArMastData;
namespace slot = vm::slot;

// A full table: Japanese titles and bodies, send dates in random order, a
// spread of folders outside 削除済み, so the root node lists every record.
MasterStore& FullTable() {
    static std::unique_ptr<MasterStore> store = [] {
        auto s = std::make_unique<MasterStore>("/nonexistent");
        const std::string title = vm::jp("打ち合わせの件について");
        const std::string body = vm::jp("お世話になっております。\r\n来週の予定をお知らせします。");
        // A tenth of the bodies name a meeting place in Latin letters.
        const std::string latin = " Zoom meeting room B";
        std::vector<int> order(MasterStore::kMaxRecords);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(20240101));
        for (int i = 0; i < MasterStore::kMaxRecords; ++i) {
            const int n = order[i];
            char date[32];
            std::snprintf(date, sizeof date, "20%02d/%02d/%02d %02d:%02d:%02d", 10 + n / 3000,
                          1 + n / 250 % 12, 1 + n / 9 % 28, n % 24, n % 60, n * 7 % 60);
            TArMastData r;
            r.set(slot::FromName,
                  "user" + std::to_string(n % 500) + "%site" + std::to_string(n % 7));
            r.set(slot::Title, title + std::to_string(i));
            r.set(slot::Honbun, i % 10 ? body : body + latin);
            r.set(slot::FromDate, date);
            r.set(slot::Kakuninbi, i % 3 ? std::string(date) : vm::texts().midoku);
            r.set(slot::ToName, "me%site1");
            r.set(slot::Kankei, vm::jp("友人"));
            r.set(slot::Shubetsu, vm::jp("連絡"));
            r.set(slot::Folder, vm::texts().folderNames[vm::kInbox + i % 5]);
            s->AddMaster(r);
        }
        return s;
    }();
    return *store;
}

// The baseline: the ten cell texts of every row, copied.
void CopyTenCells(benchmark::State& state) {
    const MasterStore& store = FullTable();
    for (auto _ : state) {
        for (int row = 0; row < store.MasterCount(); ++row) {
            const RecordView r = store.at(row);
            std::array<std::string, MessageListModel::kColumns> cells{
                std::string(r[slot::FromName]),
                std::string(r[slot::Title]),
                std::string(r[slot::FromDate]),
                std::string(r[slot::Kakuninbi]),
                std::string(r[slot::Honbun].substr(0, 20)),
                std::string(r[slot::ToName]),
                std::string(r[slot::Kankei]),
                std::string(r[slot::Shubetsu]),
                std::to_string(row),
                std::string(r[slot::Folder])};
            benchmark::DoNotOptimize(cells);
        }
    }
    state.counters["rows"] = store.MasterCount();
}
BENCHMARK(CopyTenCells)->Unit(benchmark::kMillisecond);

// What a click on the root node does to the list, and the first screen of
// cells a view then asks for: each cell's text and font (unread rows bold).
void FillRootNode(benchmark::State& state) {
    const MasterStore& store = FullTable();
    MessageListModel model(store);
    QFont bold;
    bold.setBold(true);
    model.setUnreadFont(bold);
    for (auto _ : state) {
        model.setRecordRows(MessageListModel::RowsFor(store, vm::kRoot, {}));
        for (int i = 0; i < 40; ++i)
            for (int c = 0; c < MessageListModel::kColumns; ++c) {
                benchmark::DoNotOptimize(model.data(model.index(i, c), Qt::DisplayRole));
                benchmark::DoNotOptimize(model.data(model.index(i, c), Qt::FontRole));
            }
    }
    state.counters["rows"] = model.rowCount();
}
// Three repetitions each; the ratios use the medians of CPU time.
#define LIST_BENCH(b) b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)
LIST_BENCH(BENCHMARK(FillRootNode));

// One search text typed over the filled root list, and the first screen of
// cells: what a key press in the search field costs. Every body holds 予定
// (a trail byte 0x5C, so each find is checked for where its character
// starts); no record holds 会議, nor ｶﾞｲﾄﾞ (no kanji, so every character of
// every text is folded and compared); the senders hold user12; a tenth of
// the bodies hold "meeting".
void SearchRootNode(benchmark::State& state, const char* utf8) {
    const MasterStore& store = FullTable();
    MessageListModel model(store);
    model.setRecordRows(MessageListModel::RowsFor(store, vm::kRoot, {}));
    const std::string word = vm::jp(utf8);
    for (auto _ : state) {
        state.PauseTiming();
        model.setSearchText({});
        state.ResumeTiming();
        model.setSearchText(word);
        for (int i = 0; i < 40 && i < model.rowCount(); ++i)
            for (int c = 0; c < MessageListModel::kColumns; ++c)
                benchmark::DoNotOptimize(model.data(model.index(i, c), Qt::DisplayRole));
    }
    state.counters["rows"] = model.rowCount();
}
LIST_BENCH(BENCHMARK_CAPTURE(SearchRootNode, in_every_body, "予定"));
LIST_BENCH(BENCHMARK_CAPTURE(SearchRootNode, in_no_record, "会議"));
LIST_BENCH(BENCHMARK_CAPTURE(SearchRootNode, half_width_kana, "ｶﾞｲﾄﾞ"));
LIST_BENCH(BENCHMARK_CAPTURE(SearchRootNode, ascii_in_senders, "USER12"));
LIST_BENCH(BENCHMARK_CAPTURE(SearchRootNode, latin_in_bodies, "MEETING"));

// The limit a search is judged by: the searched texts (本文, 件名, 差出人) of
// every row laid end to end, and one memmem pass of the word as typed over
// them.
void MemmemBaseline(benchmark::State& state, const char* utf8) {
    const MasterStore& store = FullTable();
    std::string texts;
    for (int row = 0; row < store.MasterCount(); ++row)
        for (int s : {slot::Honbun, slot::Title, slot::FromName}) texts += store.at(row)[s];
    const std::string word = vm::jp(utf8);
    for (auto _ : state) {
        size_t found = 0;
        const char* const end = texts.data() + texts.size();
        for (const char* p = texts.data();;) {
            const void* hit = memmem(p, size_t(end - p), word.data(), word.size());
            if (!hit) break;
            ++found;
            p = static_cast<const char*>(hit) + word.size();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["bytes"] = double(texts.size());
}
LIST_BENCH(BENCHMARK_CAPTURE(MemmemBaseline, in_every_body, "予定"));
LIST_BENCH(BENCHMARK_CAPTURE(MemmemBaseline, in_no_record, "会議"));
LIST_BENCH(BENCHMARK_CAPTURE(MemmemBaseline, half_width_kana, "ｶﾞｲﾄﾞ"));
LIST_BENCH(BENCHMARK_CAPTURE(MemmemBaseline, ascii_in_senders, "USER12"));
LIST_BENCH(BENCHMARK_CAPTURE(MemmemBaseline, latin_in_bodies, "MEETING"));

// The recipient field's address completion built over the full table, when
// the compose window first offers addresses (the aim: at most five times the
// fill of the root node).
void BuildAddressBook(benchmark::State& state) {
    const MasterStore& store = FullTable();
    size_t addresses = 0;
    for (auto _ : state) {
        vm::AddressBook book(store);
        book.update();
        benchmark::DoNotOptimize(book.Matches("us"));
        addresses = book.size();
    }
    state.counters["rows"] = store.MasterCount();
    state.counters["addresses"] = double(addresses);
}
BENCHMARK(BuildAddressBook)->Unit(benchmark::kMillisecond);

// A click on 送信日 over the filled list (table order, dates at random).
void SortBySendDate(benchmark::State& state) {
    const MasterStore& store = FullTable();
    MessageListModel model(store);
    const std::vector<int> filled = MessageListModel::RowsFor(store, vm::kRoot, {});
    for (auto _ : state) {
        state.PauseTiming();
        model.setRecordRows(filled);
        state.ResumeTiming();
        model.sortByColumn(vm::kColSent, false);
    }
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(SortBySendDate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vm::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    const char* kinds[][2] = {{"in_every_body", "Japanese in every body"},
                              {"in_no_record", "Japanese in no record"},
                              {"half_width_kana", "half-width kana"},
                              {"ascii_in_senders", "ASCII in senders"},
                              {"latin_in_bodies", "a Latin word in bodies"}};
    for (const auto& [name, what] : kinds)
        reporter.printRatio(("Search, " + std::string(what) + " / one memmem pass").c_str(),
                            std::string("SearchRootNode/") + name,
                            std::string("MemmemBaseline/") + name, 3, false);
    benchmark::Shutdown();
    return 0;
}
