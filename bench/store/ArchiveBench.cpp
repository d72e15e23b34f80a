// The archive by year against what it must not cost: the store's start with
// ten archived years (about 300,000 records) against the start with none,
// a search over every loaded year against one memmem pass of the word over
// their searched texts, and the loaded years' memory against their files.
// Prints the ratios with their targets at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "../RatioReporter.h"
#include "MasterDatGenerator.h"
#include "core/TextSearch.h"
#include "core/Texts.h"
#include "platform/ProcessFigures.h"
#include "store/ArchiveStore.h"
#include "store/MasterStore.h"

namespace {

namespace fs = std::filesystem;
using vm::ArchiveStore;
using vm::MasterStore;

constexpr int kYears = 10;
constexpr int kPerYear = 30000;
constexpr int kFirstYear = 2015;

struct Workspace {
    fs::path root;
    std::string none;  // Data/Master.dat alone
    std::string ten;   // the same Master.dat and ten years
    size_t archiveBytes = 0;
};

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

Workspace& Ws() {
    static Workspace w = [] {
        Workspace x;
        std::string tmpl = (fs::temp_directory_path() / "velmora-archive-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        x.root = tmpl;
        x.none = (x.root / "none").string();
        x.ten = (x.root / "ten").string();
        fs::create_directories(x.root / "none" / "Data");
        fs::create_directories(x.root / "ten" / "Data" / "Archive");
        const std::string master = vm::bench::GenerateMasterDat(MasterStore::kMaxRecords);
        WriteFile(x.root / "none" / "Data" / "Master.dat", master);
        WriteFile(x.root / "ten" / "Data" / "Master.dat", master);
        for (int y = 0; y < kYears; ++y) {
            const std::string year = vm::bench::GenerateMasterDat(kPerYear, 2015u + unsigned(y));
            WriteFile(
                x.root / "ten" / "Data" / "Archive" / (std::to_string(kFirstYear + y) + ".dat"),
                year);
            x.archiveBytes += year.size();
        }
        return x;
    }();
    return w;
}

// The store's part of a start: the table, its journal, the archive's
// reconcile and the list of its years (for the folder tree).
void Start(benchmark::State& state, const std::string& dir, size_t years) {
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<MasterStore>(dir);
        std::unique_ptr<ArchiveStore> archive;
        std::string msg;
        state.ResumeTiming();
        table->ReadMaster(msg);
        table->RecoverJournal(msg);
        archive = std::make_unique<ArchiveStore>(*table, dir);
        archive->Reconcile(msg);
        const size_t listed = archive->Years().size();
        state.PauseTiming();
        if (listed != years || table->MasterCount() != MasterStore::kMaxRecords)
            state.SkipWithError("start failed");
        archive.reset();
        table.reset();  // freeing is no part of the start
        state.ResumeTiming();
    }
}

void BM_StartNoArchive(benchmark::State& state) {
    Start(state, Ws().none, 0);
}
void BM_StartTenYears(benchmark::State& state) {
    Start(state, Ws().ten, kYears);
}

// The ten years loaded once (as the first search loads them).
struct Loaded {
    MasterStore table{Ws().ten};
    ArchiveStore archive{table, Ws().ten};
};
Loaded& LoadedYears() {
    static Loaded* loaded = [] {
        auto* l = new Loaded;
        std::string msg;
        for (int y = 0; y < kYears; ++y)
            if (!l->archive.Year(kFirstYear + y, msg)) std::abort();
        return l;
    }();
    return *loaded;
}

const std::string& Word() {
    static const std::string w = vm::jp("予定");
    return w;
}

void BM_ArchiveSearch(benchmark::State& state) {
    Loaded& l = LoadedYears();
    const vm::TextSearch search(Word());
    std::string msg;
    l.archive.Search(search, 0, msg);  // the first search files what later ones read
    for (auto _ : state) benchmark::DoNotOptimize(l.archive.Search(search, 0, msg));
}

// One memmem pass of the word over the searched texts of every year, laid
// end to end.
void BM_MemmemBaseline(benchmark::State& state) {
    Loaded& l = LoadedYears();
    std::string texts;
    std::string msg;
    for (int y = 0; y < kYears; ++y) {
        const MasterStore* ys = l.archive.Year(kFirstYear + y, msg);
        for (int row = 0; row < ys->MasterCount(); ++row)
            for (int s : vm::TArMast::kSearched) texts.append(ys->at(row)[s]).push_back('\0');
    }
    for (auto _ : state) {
        size_t hits = 0;
        const char* p = texts.data();
        const char* end = p + texts.size();
        while (const void* at = memmem(p, size_t(end - p), Word().data(), Word().size())) {
            ++hits;
            p = static_cast<const char*>(at) + Word().size();
        }
        benchmark::DoNotOptimize(hits);
    }
}

#define ARCHIVE_BENCH(fn) \
    BENCHMARK(fn)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)
// The two starts differ by a look at a folder: more repetitions, so the
// machine's other work decides their ratio less.
ARCHIVE_BENCH(BM_StartNoArchive)->Repetitions(11);
ARCHIVE_BENCH(BM_StartTenYears)->Repetitions(11);
ARCHIVE_BENCH(BM_ArchiveSearch);
ARCHIVE_BENCH(BM_MemmemBaseline);

// Resident memory the ten loaded years add, against their files; and after
// the first search.
double g_loadedRatio = 0, g_searchedRatio = 0;

void ReportArchiveMemory() {
    Ws();
    malloc_trim(0);
    const long before = vm::ProcessStatusKiB("VmRSS:");
    Loaded& l = LoadedYears();
    const long after = vm::ProcessStatusKiB("VmRSS:");
    std::string msg;
    l.archive.Search(vm::TextSearch(Word()), 0, msg);
    const long searched = vm::ProcessStatusKiB("VmRSS:");
    std::printf(
        "Ten years loaded: %d x %d records from %.1f MiB of files: RSS %+.1f MiB, "
        "%+.1f MiB more after the first search\n",
        kYears, kPerYear, Ws().archiveBytes / 1048576.0, (after - before) / 1024.0,
        (searched - after) / 1024.0);
    g_loadedRatio = (after - before) * 1024.0 / double(Ws().archiveBytes);
    g_searchedRatio = (searched - before) * 1024.0 / double(Ws().archiveBytes);
}

}  // namespace

int main(int argc, char** argv) {
    // The two starts differ by a look at a folder, a few microseconds in
    // about 50 ms: their repetitions run interleaved in random order (unless
    // the command line says otherwise; a later flag wins), so both see the
    // same stretch of the machine's other work, as bench_store's do.
    std::vector<char*> args(argv, argv + argc);
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleaved);
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ReportArchiveMemory();
    vm::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.printRatio("Start: ten archived years / none", "BM_StartTenYears", "BM_StartNoArchive",
                        1.05, false);
    reporter.printRatio("Search of every year / one memmem pass", "BM_ArchiveSearch",
                        "BM_MemmemBaseline", 3, false);
    std::printf("%-50s %5.2fx (RSS; target <= 1.5x) %s\n", "Loaded years' memory / files",
                g_loadedRatio, g_loadedRatio <= 1.5 ? "ok" : "MISSED");
    std::printf("%-50s %5.2fx (RSS; target <= 1.5x) %s\n", "The same after the first search",
                g_searchedRatio, g_searchedRatio <= 1.5 ? "ok" : "MISSED");
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Ws().root, ec);
    return 0;
}
