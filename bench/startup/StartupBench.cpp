// The client's start as the user meets it: a process that creates the seven
// windows and shows the main window, which loads Data/Master.dat, selects the
// inbox and fills the list. Each start runs in a fresh process (this program
// again, with --start FOLDER), over an empty store, a store of one message and
// a 32,767-record Master.dat, 2.5 s apart (see RunStart), so a run takes
// about two minutes. Reports the CPU time of the process up to the
// first shown list (getrusage) and its resident memory then (VmRSS of
// /proc/self/status), as the client itself reports them, and prints the
// ratios with their targets: start-up CPU against the empty store, memory
// against the store of one message (what the table adds, not the fonts that
// drawing any mail loads).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../RatioReporter.h"
#include "../store/MasterDatGenerator.h"
#include "core/Texts.h"
#include "platform/KeyFile.h"
#include "platform/ProcessFigures.h"
#include "platform/SecretBox.h"
#include "store/MasterStore.h"
#include "ui/AppWindows.h"
#include "ui/TFormMain.h"
#include "widgets/SettingsKey.h"

namespace {

namespace fs = std::filesystem;

// The child: starts the client over `folder` as main() does, and writes
// "cpu-microseconds rss-kib records" to stdout once the list is shown.
int StartClient(int argc, char** argv, const char* folder) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QDir::setCurrent(QString::fromLocal8Bit(folder));
    std::vector<std::unique_ptr<vm::KeyHome>> homes;
    homes.push_back(std::make_unique<vm::KeyFile>(std::string(folder) + "/secret.key"));
    vm::SecretBox box(std::move(homes));
    vm::AppWindows windows = vm::CreateAppWindows(
        vm::SettingsFile(QString::fromLocal8Bit(folder) + QStringLiteral("/Velmora.conf")), box);
    windows.main->show();
    // Where and how the client reports its start (VELMORA_START_FIGURES).
    // What the end of the run costs is not part of the start.
    vm::ReportStartFigures(*windows.main, "/dev/stdout", [] { ::_exit(0); });
    return app.exec();
}

// A store of one unread message in 受信箱, written as the client writes it.
void WriteOneMessage(const std::string& folder) {
    fs::create_directories(fs::path(folder) / "Data");
    vm::MasterStore store(folder);
    vm::TArMastData r;
    r.set(vm::slot::Title, vm::jp("打ち合わせの件"));
    r.set(vm::slot::Honbun, vm::jp("お世話になっております。来週の予定をお知らせします。"));
    r.set(vm::slot::FromName, "taro");
    r.set(vm::slot::FromDate, "2024/01/02 03:04:05");
    r.set(vm::slot::ToNo, "100001");
    r.set(vm::slot::Kakuninbi, vm::texts().midoku);
    r.set(vm::slot::Folder, vm::texts().folderNames[vm::kInbox]);
    std::string msg;
    if (!store.AddMaster(r) || !store.SaveMaster(msg)) std::abort();
}

// Data/Master.dat of 32,767 records in `folder`; returns its size.
size_t WriteFullStore(const std::string& folder) {
    fs::create_directories(fs::path(folder) / "Data");
    const std::string bytes = vm::bench::GenerateMasterDat(vm::MasterStore::kMaxRecords);
    std::ofstream(fs::path(folder) / "Data" / "Master.dat", std::ios::binary)
        .write(bytes.data(), bytes.size());
    return bytes.size();
}

struct Folders {
    fs::path root;
    std::string empty, one, full;
    size_t fileBytes = 0;
};

const Folders& Dirs() {
    static Folders f = [] {
        Folders x;
        std::string tmpl = (fs::temp_directory_path() / "velmora-start-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        x.root = tmpl;
        x.empty = (x.root / "empty").string();
        x.one = (x.root / "one").string();
        x.full = (x.root / "full").string();
        fs::create_directories(x.root / "empty" / "Data");
        fs::create_directories(x.root / "one" / "Data");
        fs::create_directories(x.root / "full" / "Data");
        WriteOneMessage(x.one);
        x.fileBytes = WriteFullStore(x.full);
        return x;
    }();
    return f;
}

std::string g_self;

struct Start {
    double cpuSeconds = 0;
    long rssKiB = 0;
    int records = 0;
};

// Each start waits this long after the one before it. A virtual machine
// hands memory freed by a process back to its host about two seconds later
// (free page reporting), and the next process that takes it pays to have it
// filled again, as a start by hand does. Started back to back, the client
// would reuse memory the last start freed and look cheaper than any start a
// user sees.
constexpr useconds_t kSettleMicroseconds = 2'500'000;

bool RunStart(const std::string& folder, Start& out) {
    ::usleep(kSettleMicroseconds);
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::execl(g_self.c_str(), g_self.c_str(), "--start", folder.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    long cpu = 0;
    return std::sscanf(text.c_str(), "%ld %ld %d", &cpu, &out.rssKiB, &out.records) == 3 &&
           (out.cpuSeconds = cpu / 1e6, true);
}

std::map<std::string, std::vector<Start>> g_starts;

// One round starts the client over each store in turn, so a disturbance of
// the machine meets every kind alike; the figures are the medians of the
// rounds. The time shown per round is the start over the full table.
void BM_StartUps(benchmark::State& state) {
    const std::pair<std::string, int> kinds[] = {
        {Dirs().empty, 0}, {Dirs().one, 1}, {Dirs().full, vm::MasterStore::kMaxRecords}};
    for (auto _ : state) {
        for (const auto& [folder, records] : kinds) {
            Start s;
            if (!RunStart(folder, s) || s.records != records) {
                state.SkipWithError("the client did not start");
                return;
            }
            g_starts[std::to_string(records)].push_back(s);
            if (records == vm::MasterStore::kMaxRecords) state.SetIterationTime(s.cpuSeconds);
        }
    }
}
BENCHMARK(BM_StartUps)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

template <typename F>
double Median(const std::vector<Start>& starts, F of) {
    std::vector<double> v;
    for (const Start& s : starts) v.push_back(of(s));
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--start") == 0) return StartClient(argc, argv, argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--write-one-message") == 0) {
        WriteOneMessage(argv[2]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-store") == 0) {
        WriteFullStore(argv[2]);  // a folder to start the real client in by hand
        return 0;
    }
    g_self = fs::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Dirs();
    benchmark::RunSpecifiedBenchmarks();
    const auto& empty = g_starts["0"];
    const auto& one = g_starts["1"];
    const auto& full = g_starts[std::to_string(vm::MasterStore::kMaxRecords)];
    if (!empty.empty() && !one.empty() && !full.empty()) {
        auto cpu = [](const Start& s) { return s.cpuSeconds; };
        auto rss = [](const Start& s) { return double(s.rssKiB); };
        const double cpuRatio = Median(full, cpu) / Median(empty, cpu);
        const double fileMiB = Dirs().fileBytes / 1048576.0;
        const double addedMiB = (Median(full, rss) - Median(one, rss)) / 1024.0;
        const double memRatio = addedMiB / fileMiB;
        const double overEmptyMiB = (Median(full, rss) - Median(empty, rss)) / 1024.0;
        std::printf("\n%-50s %5.2fx (CPU time, medians %.0f / %.0f ms; target <= 1.5x) %s\n",
                    "Start-up, 32,767 records / empty store", cpuRatio, Median(full, cpu) * 1000,
                    Median(empty, cpu) * 1000, cpuRatio <= 1.5 ? "ok" : "MISSED");
        auto spread = [&](const char* what, const std::vector<Start>& v) {
            std::vector<long> ms;
            for (const Start& s : v) ms.push_back(long(s.cpuSeconds * 1000 + 0.5));
            std::sort(ms.begin(), ms.end());
            std::printf("  CPU ms, %-12s", what);
            for (long m : ms) std::printf(" %ld", m);
            std::printf("\n");
        };
        spread("empty", empty);
        spread("one message", one);
        spread("full", full);
        std::printf("%-50s %5.2fx (%+.1f MiB for a %.1f MiB file; target <= 1.5x) %s\n",
                    "Resident memory the loaded table adds / file", memRatio, addedMiB, fileMiB,
                    memRatio <= 1.5 ? "ok" : "MISSED");
        std::printf("%-50s %5.2fx (%+.1f MiB; the fonts of drawn mail included)\n",
                    "  the same against the empty store", overEmptyMiB / fileMiB, overEmptyMiB);
    }
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Dirs().root, ec);
    return 0;
}
