// velmora-service serve: its options, and the process that answers
// requests until it is told to stop.
#include <csignal>
#include <functional>
#include <iostream>

#include "AdminCommandsShared.h"
#include "HttpService.h"
#include "KeyPin.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"

namespace vm::service::admin {
namespace {

// Reads serve's address and limits into `cfg`, `logMaxBytes` and `logKeep`;
// false, with the problem told on `err`, when one is not usable.
bool ServeOptions(const Options& o, ServiceConfig& cfg, size_t& logMaxBytes, int& logKeep,
                  std::ostream& err) {
    std::string listen = o.value("--listen").value_or("127.0.0.1:8460");
    // The last colon divides address from port, so "[::1]:8460" gives "[::1]" and 8460. An empty
    // address, as in ":8460", is refused below, as is a port that Number cannot read.
    size_t colon = listen.rfind(':');
    auto port = colon == std::string::npos ? std::nullopt : Number(listen.substr(colon + 1));
    if (!port || *port > 65535 || colon == 0) {
        err << "velmora-service: --listen wants ADDRESS:PORT\n";
        return false;
    }
    cfg.listenAddress = listen.substr(0, colon);
    cfg.port = static_cast<int>(*port);
    cfg.ownHost = o.value("--host").value_or("");
    cfg.allSites = o.flags.count("--all-sites") > 0;
    cfg.tlsCertFile = o.value("--tls-cert").value_or("");
    cfg.tlsKeyFile = o.value("--tls-key").value_or("");
    // Both given or both left out; one alone is refused.
    if (cfg.tlsCertFile.empty() != cfg.tlsKeyFile.empty()) {
        err << "velmora-service: --tls-cert and --tls-key go together\n";
        return false;
    }
    // One numeric option: its name, the largest value it takes, and where the value goes. The
    // largest value also protects the int casts: the highest one used with a cast, 86400 * 366 =
    // 31622400, fits an int. Keep that in mind when raising one.
    struct Limit {
        const char* name;
        long long max;
        std::function<void(long long)> set;
    };
    const Limit limits[] = {
        {"--max-request-bytes", 1LL << 32, [&](long long n) { cfg.maxRequestBytes = n; }},
        {"--max-head-bytes", 1LL << 24, [&](long long n) { cfg.maxHeadBytes = n; }},
        {"--request-body-budget", 1LL << 40, [&](long long n) { cfg.requestBodyBudgetBytes = n; }},
        {"--max-attachments", 1000, [&](long long n) { cfg.maxAttachments = int(n); }},
        {"--timeout", 3600, [&](long long n) { cfg.timeoutSeconds = int(n); }},
        {"--request-deadline", 3600, [&](long long n) { cfg.requestDeadlineSeconds = int(n); }},
        {"--max-connections", 4096, [&](long long n) { cfg.maxConnections = int(n); }},
        {"--max-connections-per-address", 4096,
         [&](long long n) { cfg.maxConnectionsPerAddress = int(n); }},
        {"--retention-days", 36500, [&](long long n) { cfg.retentionDays = int(n); }},
        {"--mailbox-days", 36500, [&](long long n) { cfg.mailboxDays = int(n); }},
        {"--max-fetch-bytes", 1LL << 32, [&](long long n) { cfg.maxFetchAnswerBytes = n; }},
        {"--claim-max-field-bytes", 1LL << 30, [&](long long n) { cfg.claimMaxFieldBytes = n; }},
        {"--claims-per-window", 1000000, [&](long long n) { cfg.claimsPerWindow = int(n); }},
        {"--claim-window", 86400 * 366, [&](long long n) { cfg.claimWindowSeconds = int(n); }},
        {"--sign-in-checks", 256, [&](long long n) { cfg.signIn.maxVerifications = int(n); }},
        {"--sign-in-failures", 1000000, [&](long long n) { cfg.signIn.accountFailures = int(n); }},
        {"--sign-in-failures-per-address", 1000000,
         [&](long long n) { cfg.signIn.addressFailures = int(n); }},
        {"--sign-in-failure-window", 86400 * 366,
         [&](long long n) { cfg.signIn.failureWindowSeconds = int(n); }},
        {"--sign-in-max-delay", 3600, [&](long long n) { cfg.signIn.maxDelaySeconds = int(n); }},
        {"--sign-in-memory", 86400, [&](long long n) { cfg.signIn.rememberSeconds = int(n); }},
        {"--confirmations-per-window", 1000000,
         [&](long long n) { cfg.confirmationsPerWindow = int(n); }},
        {"--confirmation-window", 86400 * 366,
         [&](long long n) { cfg.confirmationWindowSeconds = int(n); }},
        {"--log-max-bytes", 1LL << 40, [&](long long n) { logMaxBytes = n; }},
        {"--log-keep", 100, [&](long long n) { logKeep = int(n); }},
    };
    // An option that is not given leaves the default in place. The lowest value is 1 throughout,
    // so 0 cannot be used to switch a limit off: "--log-keep 0" is refused, and so is "--timeout
    // 3601".
    for (const auto& l : limits) {
        if (auto v = o.value(l.name)) {
            auto n = Number(*v);
            if (!n || *n < 1 || *n > l.max) {
                err << "velmora-service: " << l.name << " wants a number from 1 to " << l.max
                    << "\n";
                return false;
            }
            l.set(*n);
        }
    }
    return true;
}

}  // namespace

// Runs the service until SIGINT or SIGTERM. Options come first, then the log, the signal mask, the
// service and the fingerprint; after that this thread only waits. Returns 2 for bad options, 1
// when something cannot be started, 0 after a stop by signal.
int Serve(Call& c) {
    ServiceConfig cfg;
    cfg.dataDir = c.dataDir;
    // Defaults for --log-max-bytes and --log-keep; they matter only when --log is given.
    size_t logMaxBytes = 4u * 1024 * 1024;
    int logKeep = 3;
    if (!ServeOptions(c.o, cfg, logMaxBytes, logKeep, c.err)) return 2;
    // Opened before the service starts, so a log that cannot be written ends the command before
    // any request is taken.
    if (auto log = c.o.value("--log")) {
        if (!LogToFile(*log, logMaxBytes, logKeep)) {
            c.err << "velmora-service: cannot write the log file " << *log << "\n";
            return 1;
        }
    }
    // Signals are taken by this thread alone, so the server threads never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before start(): new threads inherit the mask of the thread that makes them.
    // sigwait below also needs the signals blocked; one that arrives during the start stays
    // pending and is picked up there.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    HttpService service(cfg);
    if (!service.start()) return 1;
    if (!cfg.tlsCertFile.empty()) {
        // What members compare with what their client shows (or pin).
        std::string problem;
        // The service is already running here, so a certificate whose fingerprint cannot be read
        // has to stop it again before returning.
        auto pin = vm::keypin::PinOfCertificateFile(cfg.tlsCertFile, problem);
        if (!pin) {
            c.err << "velmora-service: " << problem << "\n";
            service.stop();
            return 1;
        }
        // Flushed because sigwait may block for a long time, and a buffered stream would hold the
        // fingerprint back until the service ends.
        c.out << "public key fingerprint (SHA-256): " << pin->curlPin << "\n"
              << "  as hex: " << pin->hex << "\n"
              << std::flush;
        LogLine("public key fingerprint (SHA-256): " + pin->curlPin);
    }
    int signal = 0;
    // Sleeps until one of the two signals arrives and takes it as a plain number, so the shutdown
    // below is ordinary code, free of the limits on signal handlers.
    sigwait(&stopSignals, &signal);
    LogLine("stopping on signal " + std::to_string(signal));
    service.stop();
    // Comes last, once the service has stopped, so the log file set above stays in use during
    // stop().
    LogToFile({}, 0, 0);
    return 0;
}

}  // namespace vm::service::admin
