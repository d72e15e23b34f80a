#pragma once
// The TLS side of CurlTransport's exchanges (internal to vm_transport): the
// session cache they share, the trust stores read once for the process, and
// the certificate a host presents, read so the user can judge it.
#include <curl/curl.h>
#include <openssl/x509.h>

#include <string>

#include "CurlTransport.h"

namespace vm::curltls {

// The share handle holding the TLS session cache of the exchanges whose
// host is checked as `trust` says (the trust store and pinned key). A resumed
// session is not checked again, and libcurl cannot tell trust stores apart
// (they reach OpenSSL through UseTrustStore): a session verified against one
// store must never be resumed where another is asked for.
CURLSH* SessionCache(const std::string& trust);

// The key-exchange groups offered, best first: X25519 then P-256, the usual
// modern choice (what browsers offer first). Every handshake, resumed or not,
// pays one exchange, and the system's order may put the slower P-384 first.
constexpr const char* kKeyExchangeGroups = "X25519:P-256";

// The store of `caFile`, or of libcurl's own CA file and folder when it is
// empty (what libcurl would read), read once for the process; null when it
// cannot be read.
X509_STORE* TrustStoreOf(const std::string& caFile, CURL* easy);

// libcurl's hook into each connection's TLS context, after its own set-up:
// `store` (a TrustStoreOf) becomes the context's store.
CURLcode UseTrustStore(CURL*, void* context, void* store);

bool IsHttps(const std::string& url);

// Called on a thread other than the application's (a job's worker).
bool OnWorker();

// The certificate a host presents, read by a handshake of its own that checks
// nothing and sends nothing (CURLOPT_CONNECT_ONLY), so the user can be shown
// what they are asked to trust. It never shares the session cache: a session
// made without checks must never be resumed by an exchange that checks.
PresentedCertificate ReadPresentedCertificate(const std::string& url, const HttpTimeouts& t);

}  // namespace vm::curltls
