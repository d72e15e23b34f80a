#pragma once
// The client side of the service's TLS tests: an exchange over TLS that
// trusts only the test's certificate and checks the host name, and the
// opening bytes of a TLS handshake, for clients that stall in it.
#include <string>

#include "ServiceFixture.h"

namespace vmtest {

// Sends `request` over TLS to the loopback port (from `from`, when set),
// trusting `caFile` alone and checking that the certificate names `host`,
// and reads until the service closes. Sending stops when the service stops
// reading, and what it answered is still read. http is 0 when the handshake
// or the exchange failed.
Reply TlsExchange(int port, const std::string& request, const std::string& caFile,
                  const std::string& host = "localhost", const char* from = nullptr);

// The first bytes a TLS client sends: a whole ClientHello.
std::string ClientHello();

// Input: a PEM certificate file. Output: "sha256//" and the base64 of the
// SHA-256 of its DER public key, computed here as the client will.
std::string PublicKeyPinOf(const std::string& certFile);

}  // namespace vmtest
