#pragma once
// The client side of the service's TLS tests: an exchange over TLS that
// trusts only the test's certificate and checks the host name, and the
// opening bytes of a TLS handshake, for clients that stall in it.
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "SelfSigned.h"
#include "ServiceFixture.h"

namespace vmtest {

// Sends `request` over TLS to the loopback port (from `from`, when set),
// trusting `caFile` alone and checking that the certificate names `host`,
// and reads until the service closes. Sending stops when the service stops
// reading, and what it answered is still read. http is 0 when the handshake
// or the exchange failed.
Reply TlsExchange(int port, const std::string& request, const std::string& caFile,
                  const std::string& host = "localhost", const char* from = nullptr);

// A TLS connection (from `from`, when set) that has sent `request` and read
// its answer whole (its end known by its Content-Length), then kept open and
// idle until destroyed; answered() is false when any of it failed.
class KeptTlsConnection {
  public:
    KeptTlsConnection(int port, const std::string& request, const std::string& caFile,
                      const char* from = nullptr);
    ~KeptTlsConnection();
    bool answered() const { return answered_; }
    int fd() const;

  private:
    struct Held;
    std::unique_ptr<Held> held_;
    bool answered_ = false;
};

// Plain HTTP, or TLS with a certificate made for "localhost" that the
// normal client (getHost) trusts.
class Wire {
  public:
    explicit Wire(bool tls) : tls_(tls) {}
    // Sets `c` up to serve this wire; false when no certificate could be made.
    bool serve(vm::service::ServiceConfig& c) {
        if (!tls_) return true;
        cert_ = keys_.filePath("cert.pem").toStdString();
        c.tlsCertFile = cert_;
        c.tlsKeyFile = keys_.filePath("key.pem").toStdString();
        std::string problem;
        return vm::service::MakeSelfSigned("localhost", 1, cert_, c.tlsKeyFile, problem);
    }
    Reply getHost(int port) const {
        if (!tls_)
            return PostForm(port, "WbMessage.exe?", {{"COMMAND", "GETHOST"}, {"TOSITE", "alpha"}});
        const std::string body = FormBody({{"COMMAND", "GETHOST"}, {"TOSITE", "alpha"}});
        return TlsExchange(port,
                           "POST /bn/WbMessage.exe? HTTP/1.0\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body,
                           cert_);
    }

    // The certificate the service serves, for a TLS client to trust alone.
    const std::string& certFile() const { return cert_; }

  private:
    const bool tls_;
    QTemporaryDir keys_;
    std::string cert_;
};

// The first bytes a TLS client sends: a whole ClientHello.
std::string ClientHello();

// Input: a PEM certificate file. Output: "sha256//" and the base64 of the
// SHA-256 of its DER public key, computed here as the client will.
std::string PublicKeyPinOf(const std::string& certFile);

}  // namespace vmtest
