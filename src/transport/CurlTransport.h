#pragma once
// The real transport: libcurl, one HTTP/1.0 exchange per call, no cookies,
// no redirects, no proxy. A connection is kept open for the next exchange
// when the server agrees (keep-alive), for requests that may safely be sent
// twice (HttpPost::repeatable; every GET); the others get a new one. The call
// blocks its thread (a job's worker) until the exchange has ended.
// An https:// address is spoken only over TLS (never HTTP), its certificate
// checked against the system's trust store and the host name, or, where the
// user pinned a key for the host, against that key alone. A kept connection
// is reused only where the same trust store and pinned key are asked for;
// TLS sessions are resumed across new connections (one libcurl session cache
// for the process).
#include <functional>
#include <string>

#include "protocol/HttpTransport.h"

namespace vm {

struct HttpTimeouts {
    long connectMs = 15000;  // giving up a connection attempt
    long stallMs = 60000;    // a transfer that moves no byte for this long fails
    // A whole exchange, however it moves: an answer that trickles a byte at
    // a time must not hold a request (and the window's wait) without end.
    long deadlineMs = kDefaultDeadlineSeconds * 1000L;
    static constexpr long kDefaultDeadlineSeconds = 600;
    // The most an answer held in memory may bring (a streamed download has
    // its own limit): four times the service's largest fetch answer
    // (--max-fetch-bytes, 16 MiB by default).
    long long maxAnswerBytes = 64LL * 1024 * 1024;
};

struct TlsOptions {
    // Trust the authorities in this PEM file instead of the system's. Only
    // tests set it (fmDirore.CaFile, not shown in any window).
    std::string caFile;
    // The pinned key ("sha256//<base64>") kept for a "host:port", or empty:
    // asked on the calling thread before each https:// exchange.
    std::function<std::string(const std::string& hostPort)> pinnedKey;
};

class CurlTransport : public HttpTransport {
  public:
    explicit CurlTransport(HttpTimeouts timeouts = {}, TlsOptions tls = {});

    // A multipart file that cannot be opened logs "Error"; no further file is
    // added and the rest is still posted. A text part that cannot be added
    // logs "ERROR" and the others go on.
    HttpResult post(const HttpPost& request) override;
    HttpResult get(const std::string& url) override;
    HttpResult getWithProgress(const std::string& url, const ProgressSink& progress) override;
    HttpResult getInto(const std::string& url, const ContentSink& sink,
                       const ProgressSink& progress) override;

  private:
    HttpTimeouts timeouts_;
    TlsOptions tls_;
};

// The identity the service's programs expect from a client.
inline constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr const char* kAcceptHeader = "Accept: text/html, */*";

}  // namespace vm
