#pragma once
// Settings of one serving process.
#include <cstddef>
#include <string>

namespace vm::service {

// Password checks and guessing; see SignInGuard.h.
struct SignInLimits {
    int maxVerifications = 4;
    int accountFailures = 5;   // failures per account in the window before attempts wait
    int addressFailures = 20;  // the same per client address
    int failureWindowSeconds = 900;
    int maxDelaySeconds = 16;
    int rememberSeconds = 600;  // 0: never remember
};

struct ServiceConfig {
    std::string dataDir;
    std::string listenAddress = "127.0.0.1";
    int port = 8460;
    // The host name sites are registered under for this process ("addr:port");
    // empty means the listen address and the bound port.
    std::string ownHost;
    // Answer message-host requests for every site, whatever host it names.
    bool allSites = false;
    // PEM files of the certificate (with its chain) and its key: both set,
    // the service speaks HTTPS only; both empty, plain HTTP.
    std::string tlsCertFile;
    std::string tlsKeyFile;
    // A request's body, counted as it comes (chunked or not), and its
    // request line and headers together.
    size_t maxRequestBytes = 32u * 1024 * 1024;
    size_t maxHeadBytes = 64 * 1024;
    // What the bodies of all requests being read hold at once, beyond the
    // first 64 KiB of each; a body that finds no room waits for it within
    // its deadline (chunked: is refused).
    size_t requestBodyBudgetBytes = 256u * 1024 * 1024;
    int maxAttachments = 16;
    int maxRecipients = 100;
    int timeoutSeconds = 30;
    // Reading a whole request (and writing its answer) ends within this time,
    // however slowly the bytes come.
    int requestDeadlineSeconds = 30;
    int maxConnections = 256;
    int maxConnectionsPerAddress = 96;
    // Keep-alive: the idle wait for a kept connection's next request, and
    // the requests one connection serves (ConnectionLimits).
    int keepAliveSeconds = 5;
    int maxRequestsPerConnection = 32;
    // Claim reports need no sign-in: each field is capped, and each client
    // address may file so many within a sliding window.
    size_t claimMaxFieldBytes = 16 * 1024;
    int claimsPerWindow = 10;
    int claimWindowSeconds = 3600;
    // Copies taken (answered by two GETDELs) stay downloadable (and confirmable)
    // this long.
    int retentionDays = 30;
    // Copies never taken are forgotten after this many days.
    int mailboxDays = 180;
    // One fetch answers at most this many bytes of copies (at least one copy);
    // the rest waits for the next fetch.
    size_t maxFetchAnswerBytes = 16u * 1024 * 1024;
    // Sign-in limits, and read confirmations (with deposits): they need no
    // password, so each client address may send so many within a window.
    SignInLimits signIn;
    int confirmationsPerWindow = 600;
    int confirmationWindowSeconds = 60;
};

}  // namespace vm::service
