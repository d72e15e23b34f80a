// Evaluating a fetch answer of 1,000 new messages into an empty table and
// into nearly full ones, each loaded from Master.dat as at start-up: the work
// per answer must not grow with the table. A 32,000-row table takes only 767
// of the messages before it is full; 31,000 rows take all of them. Prints the
// ratios at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "MasterDatGenerator.h"
#include "MedianReporter.h"
#include "protocol/FetchOperations.h"

namespace {

namespace fs = std::filesystem;
using vm::MasterStore;

constexpr int kTableRows = 32000;
constexpr int kAnswerLines = 1000;

// A start folder per table size, its Data/Master.dat holding that many records.
std::map<int, std::string>& StartDirs() {
    static std::map<int, std::string> dirs;
    return dirs;
}

const std::string& StartDir(int rows) {
    std::string& dir = StartDirs()[rows];
    if (!dir.empty()) return dir;
    std::string tmpl = (fs::temp_directory_path() / "velmora-fetch-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    fs::create_directories(fs::path(tmpl) / "Data");
    const std::string bytes = vm::bench::GenerateMasterDat(rows);
    std::ofstream(tmpl + "/Data/Master.dat", std::ios::binary).write(bytes.data(), bytes.size());
    dir = tmpl;
    return dir;
}

// The answer: message lines like the table's, sent at times the table does not hold.
const std::string& Answer() {
    static const std::string answer = [] {
        const std::string lines = vm::bench::GenerateMasterDat(kAnswerLines, 7);
        std::string out;
        size_t start = 0;
        for (int i = 0; start < lines.size(); ++i) {
            const size_t end = lines.find("\r\n", start);
            std::string line = lines.substr(start, end - start);
            start = end + 2;
            size_t from = 0;
            for (int col = 1; col < vm::slot::FromDate; ++col) from = line.find('\t', from) + 1;
            line.replace(from, line.find('\t', from) - from,
                         vm::bench::StampFor(kTableRows * 2 + i));
            out += line + "\r\n";
        }
        return out;
    }();
    return answer;
}

// A fresh table of `rows` records, loaded as at start-up.
std::unique_ptr<MasterStore> TableOf(int rows) {
    auto store = std::make_unique<MasterStore>(StartDir(rows));
    std::string msg;
    if (!store->ReadMaster(msg)) std::abort();
    return store;
}

void BM_DispMessages(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const std::string& body = Answer();
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = TableOf(rows);
        std::string answer = body;  // DispMessages takes the body it cuts
        state.ResumeTiming();
        std::string msg;
        benchmark::DoNotOptimize(
            vm::DispMessages(std::move(answer), *store, "h.example", nullptr, msg));
        state.PauseTiming();
        added = store->MasterCount() - rows;
        store.reset();
        state.ResumeTiming();
    }
    state.counters["added"] = added;
}

// Each table is built afresh for every run, outside the timing, so the
// number of runs is fixed; the ratios use the medians of five repetitions.
BENCHMARK(BM_DispMessages)
    ->Arg(0)
    ->Arg(31000)
    ->Arg(kTableRows)
    ->Iterations(40)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void PrintRatio(const vm::bench::MedianReporter& reporter, const std::string& rows) {
    auto a = reporter.median("BM_DispMessages", rows), b = reporter.median("BM_DispMessages", "0");
    if (!a || !b) return;
    const double ratio = a->cpu / b->cpu;
    std::printf(
        "DispMessages of %d lines into %s rows vs into an empty table: %.2fx "
        "(CPU time; target <= 2x) %s\n",
        kAnswerLines, rows.c_str(), ratio, ratio <= 2.0 ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int rows : {0, 31000, kTableRows}) StartDir(rows);
    Answer();
    vm::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "31000");
    PrintRatio(reporter, std::to_string(kTableRows));
    for (const auto& [rows, dir] : StartDirs()) fs::remove_all(dir);
    benchmark::Shutdown();
}
