// A signed-in fetch over TLS against the same over plain HTTP, both on
// loopback through the real transport to velmora-service itself (its HTTP
// service in this process, one over TLS and one plain, each with the same
// member and a few messages waiting): the service's sign-in work is in both.
// The client trusts a store of the system's size (its bundle and the test
// authority), as a member's client reads the system's.
// The fetches ride one kept connection (keep-alive at both ends), so the TLS
// one pays no handshake after the first, which is what keeps it near the
// plain one. Prints the ratio beside its target.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string_view>

#include "RatioReporter.h"
#include "protocol/ServiceClient.h"
#include "service/ServiceFixture.h"
#include "support/TlsRig.h"
#include "transport/CurlTransport.h"

namespace {

constexpr int kMessages = 5;

std::vector<std::string> Joined(const vmtest::Fields& fields) {
    std::vector<std::string> out;
    for (const auto& [name, value] : fields) out.push_back(name + "=" + value);
    return out;
}

// One service (TLS with `cert`, or plain), site alpha with taro, who has
// kMessages messages from hanako waiting, and a client of it.
struct World {
    std::unique_ptr<vmtest::ServiceWorld> world;
    vm::service::Site alpha;
    vm::CurlTransport curl;
    std::vector<std::string> tenpu;
    vm::ServiceClient client{curl, tenpu};
    std::string host;

    World(const vmtest::TestCertificate* cert, const std::string& caFile)
        : curl({}, vm::TlsOptions{caFile, {}}) {
        vm::service::ServiceConfig config;
        if (cert) {
            config.tlsCertFile = cert->certFile;
            config.tlsKeyFile = cert->keyFile;
        }
        world = std::make_unique<vmtest::ServiceWorld>(config);
        alpha = world->addSite("alpha");
        world->addMember(alpha, "taro", "taro-pw");
        world->addMember(alpha, "hanako", "hanako-pw");
        host = world->host();
        client.setDirectoryHost(cert ? "https://" + host : host);
        for (int i = 0; i < kMessages; ++i) {
            const std::string date = "2026/03/01 10:00:0" + std::to_string(i);
            std::string body, status;
            if (!client.SendHTTP(
                    "SENDWIN", host,
                    Joined(vmtest::SendFields(alpha, "hanako", "hanako-pw", "taro%alpha", date,
                                              "title", std::string(1000, 'b'))),
                    body, status))
                std::fprintf(stderr, "could not fill the mailbox: %s\n", status.c_str());
        }
    }
};

// The system's CA bundle (the one libcurl reads by default) followed by the
// test authority: the client reads a trust store of the size a member's has.
std::string SystemSizedBundle(const QTemporaryDir& dir, const std::string& authority) {
    CURL* easy = curl_easy_init();
    const char* system = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAINFO, &system);
    std::ifstream in1(system ? system : "", std::ios::binary), in2(authority, std::ios::binary);
    curl_easy_cleanup(easy);
    if (!in1) std::fprintf(stderr, "no system CA bundle: the test authority alone\n");
    const std::string path = dir.filePath("bundle.crt").toStdString();
    std::ofstream out(path, std::ios::binary);
    out << in1.rdbuf() << in2.rdbuf();
    return path;
}

struct Rig {
    QTemporaryDir dir;
    vmtest::TestCertificate authority = vmtest::TestCertificate::Make(dir, "ca", nullptr, true);
    vmtest::TestCertificate cert = vmtest::TestCertificate::Make(dir, "server", &authority);
    std::string bundle = SystemSizedBundle(dir, authority.certFile);
    World tls{&cert, bundle};
    World plain{nullptr, bundle};
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

// `command` GET keeps the copies on the service (a fetch with 取得後も
// サーバーに残す); GETDEL is a default fetch: it lets go of what the last one
// handed over, so it never rides a kept connection (a repeat by libcurl on a
// connection found dead would let go of copies never stored) and pays a
// resumed handshake each time. It asks for an empty mailbox of its own.
void Fetch(benchmark::State& state, bool overTls, const char* command = "GET") {
    World& w = overTls ? TheRig().tls : TheRig().plain;
    const bool del = std::string_view(command) == "GETDEL";
    // GETDEL asks for hanako's empty mailbox, so taro's copies stay for GET.
    const auto fields = Joined(del ? vmtest::FetchFields(true, w.alpha, "hanako", "hanako-pw")
                                   : vmtest::FetchFields(false, w.alpha, "taro", "taro-pw"));
    for (auto _ : state) {
        std::string body, status;
        if (!w.client.SendHTTP(command, w.host, fields, body, status) ||
            (!del && body.find("title") == std::string::npos)) {
            state.SkipWithError(("fetch failed: " + status).c_str());
            break;
        }
    }
}

void BM_FetchPlain(benchmark::State& state) {
    Fetch(state, false);
}
void BM_FetchTls(benchmark::State& state) {
    Fetch(state, true);
}
void BM_FetchDelPlain(benchmark::State& state) {
    Fetch(state, false, "GETDEL");
}
void BM_FetchDelTls(benchmark::State& state) {
    Fetch(state, true, "GETDEL");
}
BENCHMARK(BM_FetchDelPlain)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchDelTls)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchPlain)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchTls)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vm::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("signed-in fetch over TLS vs plain HTTP (loopback)", "BM_FetchTls",
                        "BM_FetchPlain", 1.5, true);
    reporter.printRatio("default fetch (GETDEL, a new resumed connection each) over TLS vs plain",
                        "BM_FetchDelTls", "BM_FetchDelPlain", 1.5, true);
    benchmark::Shutdown();
}
