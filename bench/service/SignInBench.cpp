// A member's request with a password, over loopback, answered by a service
// that checks the password in full every time (Argon2 at the cost of real
// accounts, as every request paid before passwords were remembered) and by one
// that remembers a password that passed: the remembered request must be at
// least 20 times faster. The work is done on the service's threads, so wall
// time is compared; prints the ratio of the medians at the end.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "Accounts.h"
#include "HttpService.h"
#include "MedianReporter.h"

namespace {

namespace fs = std::filesystem;
using namespace vm::service;

struct Services {
    std::string dir;
    std::unique_ptr<HttpService> full, remembering;
    std::string sysUser;
};

Services& World() {
    static Services s;
    return s;
}

std::unique_ptr<HttpService> Start(const std::string& dir, int rememberSeconds) {
    ServiceConfig c;
    c.dataDir = dir;
    c.port = 0;
    c.allSites = true;
    c.signIn.rememberSeconds = rememberSeconds;
    auto service = std::make_unique<HttpService>(c);
    if (!service->start()) std::abort();
    return service;
}

void SetUp() {
    Services& s = World();
    std::string tmpl = (fs::temp_directory_path() / "velmora-signin-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    s.dir = tmpl;
    s.full = Start(s.dir, 0);
    s.remembering = Start(s.dir, 600);
    Database db(Database::FileIn(s.dir));
    Accounts accounts(db);
    Site site = accounts.addSite("bench", s.full->ownHost(), "", false);
    accounts.addMember(site, "taro", "taro-pw", HashCost::Interactive);
    s.sysUser = site.sysUser;
}

void Check(benchmark::State& state, HttpService& service) {
    const std::string body =
        "COMMAND=CHECK&FROMSITE=bench&FROMNAME=taro&FROMUSER=" + World().sysUser +
        "&USERPASS=taro%2Dpw";
    httplib::Client client("127.0.0.1", service.port());
    for (auto _ : state) {
        auto res = client.Post("/bn/WbMessage.exe?", body, "application/x-www-form-urlencoded");
        if (!res || res->body.find("OK(PGM)") == std::string::npos) {
            state.SkipWithError("the check was refused");
            break;
        }
    }
}

void BM_FullCheck(benchmark::State& state) {
    Check(state, *World().full);
}

void BM_RememberedCheck(benchmark::State& state) {
    Check(state, *World().remembering);
}

BENCHMARK(BM_FullCheck)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RememberedCheck)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void PrintRatio(const vm::bench::MedianReporter& reporter) {
    auto full = reporter.median("BM_FullCheck"), again = reporter.median("BM_RememberedCheck");
    if (!full || !again) return;
    const double ratio = full->real / again->real;
    std::printf(
        "A request with a remembered password vs a full password check: %.1fx faster "
        "(wall time; target >= 20x) %s\n",
        ratio, ratio >= 20.0 ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SetUp();
    vm::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter);
    World().full->stop();
    World().remembering->stop();
    fs::remove_all(World().dir);
    benchmark::Shutdown();
}
