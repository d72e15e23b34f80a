// A signed-in fetch (GET with the password, as the fetch sends it) over TLS
// against the same over plain HTTP, both on loopback through the real
// transport. Each fetch makes a new connection; the TLS one resumes the
// session of the last (the transport's shared session cache), which is what
// keeps it near the plain one. Prints the ratio beside its target.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "RatioReporter.h"
#include "protocol/ServiceClient.h"
#include "support/TlsRig.h"
#include "transport/CurlTransport.h"

namespace {

// What the service answers a fetch of a few messages: about 8 KB.
std::string FetchAnswer(const httplib::Request&) {
    return "x\tOK(PGM)\r\n" + std::string(8 * 1024, 'm');
}

struct Rig {
    QTemporaryDir dir;
    vmtest::TestCertificate authority = vmtest::TestCertificate::Make(dir, "ca", nullptr, true);
    vmtest::TestCertificate cert = vmtest::TestCertificate::Make(dir, "server", &authority);
    vmtest::TlsServer tls{cert, FetchAnswer};
    httplib::Server plain;
    int plainPort = 0;
    std::thread plainThread;

    Rig() {
        plain.Get(".*", [](const httplib::Request& q, httplib::Response& r) {
            r.set_content(FetchAnswer(q), "text/plain");
        });
        plain.Post(".*", [](const httplib::Request& q, httplib::Response& r) {
            r.set_content(FetchAnswer(q), "text/plain");
        });
        plainPort = plain.bind_to_any_port("127.0.0.1");
        plainThread = std::thread([this] { plain.listen_after_bind(); });
    }
    ~Rig() { vmtest::TlsServer::StopServer(plain, plainThread); }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

void Fetch(benchmark::State& state, bool overTls) {
    Rig& rig = TheRig();
    vm::CurlTransport curl({}, vm::TlsOptions{rig.authority.certFile, {}});
    const std::vector<std::string> tenpu;
    vm::ServiceClient client(curl, tenpu);
    const std::string host =
        overTls ? rig.tls.host() : "127.0.0.1:" + std::to_string(rig.plainPort);
    client.setDirectoryHost(overTls ? "https://" + host : host);
    const std::vector<std::string> fields = {"COMMAND=GET", "FROMSITE=demo", "FROMNAME=taro",
                                             "USERPASS=bench-pw"};
    for (auto _ : state) {
        std::string body, status;
        if (!client.SendHTTP("GET", host, fields, body, status)) {
            state.SkipWithError("fetch failed");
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
BENCHMARK(BM_FetchPlain)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchTls)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vm::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("signed-in fetch over TLS vs plain HTTP (loopback)", "BM_FetchTls",
                        "BM_FetchPlain", 1.5, true);
    benchmark::Shutdown();
}
