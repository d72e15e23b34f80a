// Speed of the store against plain file work on a 32,767-record Master.dat,
// and the memory the loaded table takes. Prints the ratios at the end.
//
// The saves against their baseline, on the same file system (one folder):
// - SaveMaster (both kinds) builds the lines in blocks of 1 MiB, writes each
//   to Master.dat.tmp (new at every save), fsyncs it, renames it over
//   Master.dat (whose blocks are then freed) and fsyncs the folder, as the
//   client does to make its replace safe.
// - The baseline opens one file with O_TRUNC (freeing the blocks of its last
//   run), writes the same bytes with one write from memory, and fsyncs it.
// Each save is checked to have written exactly the baseline's bytes. An
// fsync's time swings with what else the disk does, so the repetitions of
// all the benchmarks run interleaved in random order (Google Benchmark's
// --benchmark_enable_random_interleaving, on unless given): a ratio's two
// sides see the same stretch of the disk's weather, not one minute each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <string_view>
#include <vector>

#include "../RatioReporter.h"
#include "MasterDatGenerator.h"
#include "core/TextSearch.h"
#include "core/Texts.h"
#include "platform/ProcessFigures.h"
#include "store/MasterLine.h"
#include "store/MasterStore.h"

namespace {

namespace fs = std::filesystem;
using vm::MasterStore;
using vm::TArMastData;

constexpr int kRecords = MasterStore::kMaxRecords;
constexpr int kFetched = 1000;

struct Workspace {
    fs::path root;
    std::string loadDir;  // holds Data/Master.dat, never written by the benchmarks
    std::string saveDir;
    std::string resaveDir;  // a loaded copy of the file, saved over itself
    std::string masterPath;
    size_t fileBytes = 0;
};

Workspace& Ws() {
    static Workspace w = [] {
        Workspace x;
        std::string tmpl = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        x.root = tmpl;
        x.loadDir = (x.root / "load").string();
        x.saveDir = (x.root / "save").string();
        fs::create_directories(x.root / "load" / "Data");
        fs::create_directories(x.root / "save" / "Data");
        x.resaveDir = (x.root / "resave").string();
        fs::create_directories(x.root / "resave" / "Data");
        x.masterPath = x.loadDir + "/Data/Master.dat";
        const std::string bytes = vm::bench::GenerateMasterDat(kRecords);
        std::ofstream(x.masterPath, std::ios::binary).write(bytes.data(), bytes.size());
        std::ofstream(x.resaveDir + "/Data/Master.dat", std::ios::binary)
            .write(bytes.data(), bytes.size());
        x.fileBytes = bytes.size();
        return x;
    }();
    return w;
}

std::string ReadWhole(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    std::string buf(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < buf.size()) {
        ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    buf.resize(got);
    return buf;
}

MasterStore& LoadedStore() {
    static std::unique_ptr<MasterStore> store = [] {
        auto s = std::make_unique<MasterStore>(Ws().loadDir);
        std::string msg;
        if (!s->ReadMaster(msg) || s->MasterCount() != kRecords) std::abort();
        return s;
    }();
    return *store;
}

void BM_ReadMaster(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<MasterStore>(Ws().loadDir);
        std::string msg;
        state.ResumeTiming();
        const bool ok = store->ReadMaster(msg);
        state.PauseTiming();
        if (!ok || store->MasterCount() != kRecords) state.SkipWithError("load failed");
        store.reset();  // freeing the table is not part of loading it
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Ws().fileBytes));
}

// Reads the file with one read and cuts it into lines and TAB fields.
void BM_ReadSplitBaseline(benchmark::State& state) {
    for (auto _ : state) {
        const std::string buf = ReadWhole(Ws().masterPath);
        std::string_view fields[23];
        size_t lines = 0, sum = 0;
        const char* p = buf.data();
        const char* end = p + buf.size();
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!nl) nl = end;
            std::string_view line(p, nl - p);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            int n = 0;
            while (true) {
                size_t tab = line.find('\t');
                if (n < 23) fields[n++] = line.substr(0, tab);
                if (tab == std::string_view::npos) break;
                line.remove_prefix(tab + 1);
            }
            sum += fields[3].size();
            ++lines;
            p = nl + 1;
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Ws().fileBytes));
}

// A save's measurement counts only if it wrote the bytes the baseline writes.
void CheckSavedAsBaseline(benchmark::State& state, const std::string& dir) {
    if (ReadWhole(dir + "/Data/Master.dat") != ReadWhole(Ws().masterPath))
        state.SkipWithError("the save wrote other bytes than the baseline");
}

// The client's save at its close: the table it loaded at its start.
void BM_SaveMaster(benchmark::State& state) {
    MasterStore store(Ws().resaveDir);
    std::string read;
    if (!store.ReadMaster(read) || store.MasterCount() != kRecords)
        state.SkipWithError("load failed");
    for (auto _ : state) {
        std::string msg;
        if (!store.SaveMaster(msg)) state.SkipWithError("save failed");
    }
    CheckSavedAsBaseline(state, Ws().resaveDir);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Ws().fileBytes));
}

// The same records appended one by one: every field written from the bytes
// added since the start, none as it was read.
void BM_SaveMasterAppended(benchmark::State& state) {
    MasterStore& loaded = LoadedStore();
    MasterStore store(Ws().saveDir);
    for (int row = 0; row < loaded.MasterCount(); ++row) {
        store.pending().assign(loaded.at(row));
        store.appendPending();
    }
    for (auto _ : state) {
        std::string msg;
        if (!store.SaveMaster(msg)) state.SkipWithError("save failed");
    }
    CheckSavedAsBaseline(state, Ws().saveDir);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Ws().fileBytes));
}

// The same bytes with one write, then fsync.
void BM_WriteBaseline(benchmark::State& state) {
    const std::string bytes = ReadWhole(Ws().masterPath);
    const std::string path = Ws().saveDir + "/Data/baseline.dat";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
            ::fsync(fd) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Times `first` over a table just loaded, without the load and the freeing.
template <typename First>
void FirstAfterLoad(benchmark::State& state, First first) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<MasterStore>(Ws().loadDir);
        std::string msg;
        store->ReadMaster(msg);
        state.ResumeTiming();
        first(*store);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

// What loading no longer does: filing the loaded rows for the duplicate
// check, done by the first check after the load.
void BM_FirstCheckAfterLoad(benchmark::State& state) {
    TArMastData fetched(LoadedStore().at(0));
    fetched.set(vm::slot::FromDate, vm::bench::StampFor(kRecords));
    FirstAfterLoad(state, [&](MasterStore& store) {
        benchmark::DoNotOptimize(store.CheckShutokuzumi(fetched));
    });
}

// The first search after a load, or after any change of the table, folds
// every row's searched texts into one copy (SearchedTexts); later searches
// read that copy.
std::vector<std::uint8_t> SearchEveryRow(const MasterStore& store) {
    std::vector<int> rows(static_cast<size_t>(store.MasterCount()));
    std::iota(rows.begin(), rows.end(), 0);
    return store.FoundInRows(vm::TextSearch(vm::jp("予定")), rows);
}

void BM_FirstSearchAfterLoad(benchmark::State& state) {
    FirstAfterLoad(state,
                   [](MasterStore& store) { benchmark::DoNotOptimize(SearchEveryRow(store)); });
}

void BM_FirstSearchAfterChange(benchmark::State& state) {
    MasterStore& store = LoadedStore();
    const std::string was(store.at(0)[vm::slot::Kakuninbi]);
    SearchEveryRow(store);
    for (auto _ : state) {
        store.setSlot(0, vm::slot::Kakuninbi, was + "x");
        store.setSlot(0, vm::slot::Kakuninbi, was);
        benchmark::DoNotOptimize(SearchEveryRow(store));
    }
}

void BM_LaterSearch(benchmark::State& state) {
    const MasterStore& store = LoadedStore();
    SearchEveryRow(store);
    for (auto _ : state) benchmark::DoNotOptimize(SearchEveryRow(store));
}

// The CPU part of a save alone: building every line in memory.
void BM_BuildLines(benchmark::State& state) {
    MasterStore& store = LoadedStore();
    std::string out;
    out.reserve(Ws().fileBytes + 1024);
    for (auto _ : state) {
        out.clear();
        for (int row = 0; row < store.MasterCount(); ++row) {
            vm::AppendMasterLine(out, store.at(row), row);
            out.append("\r\n");
        }
        benchmark::DoNotOptimize(out.data());
    }
}

MasterStore& StoreOfRows(int rows) {
    static std::map<int, std::unique_ptr<MasterStore>> stores;
    auto& s = stores[rows];
    if (!s) {
        s = std::make_unique<MasterStore>(Ws().saveDir);
        for (int i = 0; i < rows; ++i) s->AddMaster(LoadedStore().at(i));
    }
    return *s;
}

// 1,000 fetched messages, none of them known yet.
void BM_CheckShutokuzumi(benchmark::State& state) {
    MasterStore& store = StoreOfRows(static_cast<int>(state.range(0)));
    std::vector<TArMastData> fetched(kFetched);
    for (int i = 0; i < kFetched; ++i) {
        fetched[i].assign(LoadedStore().at(i));
        fetched[i].set(vm::slot::FromDate, vm::bench::StampFor(kRecords + i));
    }
    for (auto _ : state) {
        int known = 0;
        for (const TArMastData& r : fetched) known += store.CheckShutokuzumi(r);
        benchmark::DoNotOptimize(known);
    }
    state.SetItemsProcessed(state.iterations() * kFetched);
}

// Five repetitions each, nine where an fsync's luck decides; the ratios use
// the medians, so one disturbed run on a busy machine does not decide them.
#define STORE_BENCH_REPEATED(fn, n) \
    BENCHMARK(fn)->Repetitions(n)->ReportAggregatesOnly(true)->UseRealTime()
#define STORE_BENCH(fn) STORE_BENCH_REPEATED(fn, 5)
#define DISK_BENCH(fn) STORE_BENCH_REPEATED(fn, 9)
STORE_BENCH(BM_ReadMaster)->Unit(benchmark::kMillisecond);
STORE_BENCH(BM_ReadSplitBaseline)->Unit(benchmark::kMillisecond);
DISK_BENCH(BM_SaveMaster)->Unit(benchmark::kMillisecond);
DISK_BENCH(BM_SaveMasterAppended)->Unit(benchmark::kMillisecond);
STORE_BENCH(BM_FirstCheckAfterLoad)->Unit(benchmark::kMillisecond);
STORE_BENCH(BM_FirstSearchAfterLoad)->Unit(benchmark::kMillisecond);
STORE_BENCH(BM_FirstSearchAfterChange)->Unit(benchmark::kMillisecond);
STORE_BENCH(BM_LaterSearch)->Unit(benchmark::kMillisecond);
DISK_BENCH(BM_WriteBaseline)->Unit(benchmark::kMillisecond);
STORE_BENCH(BM_BuildLines)->Unit(benchmark::kMillisecond);
STORE_BENCH(BM_CheckShutokuzumi)->Arg(1000)->Arg(32000)->Unit(benchmark::kMicrosecond);

// Memory of the loaded table: resident set before and after loading, and the
// peak while loading (the peak counter is reset first).
double g_tableRatio = 0;
double g_searchedRatio = 0;

void ReportTableMemory() {
    Ws();
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = vm::ProcessStatusKiB("VmRSS:");
    auto store = std::make_unique<MasterStore>(Ws().loadDir);
    std::string msg;
    store->ReadMaster(msg);
    const long after = vm::ProcessStatusKiB("VmRSS:");
    const long peak = vm::ProcessStatusKiB("VmHWM:");
    std::printf(
        "Loaded table: %d records from a %.1f MiB file: RSS %+.1f MiB "
        "(%.1f -> %.1f MiB), peak while loading %.1f MiB (%+.1f MiB)\n",
        store->MasterCount(), Ws().fileBytes / 1048576.0, (after - before) / 1024.0,
        before / 1024.0, after / 1024.0, peak / 1024.0, (peak - before) / 1024.0);
    g_tableRatio = (after - before) * 1024.0 / double(Ws().fileBytes);
    SearchEveryRow(*store);
    const long searched = vm::ProcessStatusKiB("VmRSS:");
    std::printf(
        "After the first search: RSS %+.1f MiB more (the search's copy %.1f MiB; the "
        "rest texts unescaped as they were read)\n",
        (searched - after) / 1024.0, double(store->searchCopyBytes()) / 1048576.0);
    g_searchedRatio = (searched - before) * 1024.0 / double(Ws().fileBytes);
}

}  // namespace

int main(int argc, char** argv) {
    // Interleaved unless the command line says otherwise (a later flag wins).
    std::vector<char*> args(argv, argv + argc);
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleaved);
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ReportTableMemory();
    vm::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.printRatio("ReadMaster / read+split baseline", "BM_ReadMaster", "BM_ReadSplitBaseline",
                        2, false);
    reporter.printRatio("SaveMaster / one write (both fsync)", "BM_SaveMaster", "BM_WriteBaseline",
                        2, true);
    reporter.printRatio("SaveMaster, rows appended / one write", "BM_SaveMasterAppended",
                        "BM_WriteBaseline", 2, true);
    std::printf("%-50s %5.2fx (RSS; target <= 1.5x) %s\n", "Loaded table's memory / file",
                g_tableRatio, g_tableRatio <= 1.5 ? "ok" : "MISSED");
    std::printf("%-50s %5.2fx (RSS; target <= 1.5x) %s\n", "The same after the first search",
                g_searchedRatio, g_searchedRatio <= 1.5 ? "ok" : "MISSED");
    reporter.printRatio("CheckShutokuzumi x1000: 32,000 / 1,000 rows", "BM_CheckShutokuzumi/32000",
                        "BM_CheckShutokuzumi/1000", 2, false);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Ws().root, ec);
    return 0;
}
