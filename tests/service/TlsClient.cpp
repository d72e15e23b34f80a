#include "TlsClient.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "PipeSignalHeld.h"

namespace vmtest {
namespace {

using Ctx = std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)>;
using Ssl = std::unique_ptr<SSL, void (*)(SSL*)>;

bool Wait(int fd, SSL* ssl, int result) {
    const int error = SSL_get_error(ssl, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
    pollfd p{fd, short(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    return ::poll(&p, 1, 20000) > 0;
}

// A TLS connection whose handshake is done; ok() false when it failed.
struct Connection {
    Ctx ctx{nullptr, SSL_CTX_free};
    Ssl ssl{nullptr, SSL_free};
    int fd = -1;
    ~Connection() {
        if (fd >= 0) ::close(fd);
    }
    bool ok() const { return fd >= 0; }
};

void Connect(Connection& c, int port, const std::string& caFile, const std::string& host,
             const char* from) {
    c.ctx.reset(SSL_CTX_new(TLS_client_method()));
    if (!c.ctx || SSL_CTX_load_verify_locations(c.ctx.get(), caFile.c_str(), nullptr) != 1) return;
    SSL_CTX_set_verify(c.ctx.get(), SSL_VERIFY_PEER, nullptr);
    const int fd = SendAndHold(port, "", from);
    if (fd < 0) return;
    c.ssl.reset(SSL_new(c.ctx.get()));
    SSL_set_fd(c.ssl.get(), fd);
    SSL_set_tlsext_host_name(c.ssl.get(), host.c_str());
    SSL_set1_host(c.ssl.get(), host.c_str());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int r;
    while ((r = SSL_connect(c.ssl.get())) != 1)
        if (!Wait(fd, c.ssl.get(), r)) {
            ::close(fd);
            return;
        }
    c.fd = fd;
}

}  // namespace

Reply TlsExchange(int port, const std::string& request, const std::string& caFile,
                  const std::string& host, const char* from) {
    const vm::service::PipeSignalHeld quiet;
    Connection c;
    Connect(c, port, caFile, host, from);
    if (!c.ok()) return {};
    SSL* ssl = c.ssl.get();
    const int fd = c.fd;
    // Writes while the service reads, and reads what it answers meanwhile:
    // a service that refuses part way stops reading, and its answer counts.
    std::string raw;
    size_t sent = 0;
    bool writing = !request.empty();
    for (;;) {
        if (writing) {
            ERR_clear_error();
            const int n =
                SSL_write(ssl, request.data() + sent,
                          static_cast<int>(std::min<size_t>(request.size() - sent, 16384)));
            if (n > 0) {
                sent += size_t(n);
                writing = sent < request.size();
                continue;
            }
            if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_WRITE) writing = false;
        }
        char buf[16384];
        ERR_clear_error();
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n > 0) {
            raw.append(buf, size_t(n));
            continue;
        }
        const int error = SSL_get_error(ssl, n);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
        pollfd p{fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 20000) <= 0) break;
    }
    return ParseReply(raw);
}

struct KeptTlsConnection::Held {
    Connection c;
};

KeptTlsConnection::KeptTlsConnection(int port, const std::string& request,
                                     const std::string& caFile, const char* from)
    : held_(std::make_unique<Held>()) {
    const vm::service::PipeSignalHeld quiet;
    Connection& c = held_->c;
    Connect(c, port, caFile, "localhost", from);
    if (!c.ok()) return;
    SSL* ssl = c.ssl.get();
    int r;
    ERR_clear_error();
    while ((r = SSL_write(ssl, request.data(), static_cast<int>(request.size()))) <= 0)
        if (!Wait(c.fd, ssl, r)) return;
    std::string raw;
    for (;;) {
        const size_t head = raw.find("\r\n\r\n");
        const size_t at = raw.find("Content-Length: ");
        if (head != std::string::npos && at < head &&
            raw.size() >= head + 4 + std::stoul(raw.substr(at + 16))) {
            answered_ = ParseReply(raw).ok();
            return;
        }
        char buf[4096];
        ERR_clear_error();
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n > 0)
            raw.append(buf, size_t(n));
        else if (!Wait(c.fd, ssl, n))
            return;
    }
}

KeptTlsConnection::~KeptTlsConnection() = default;

int KeptTlsConnection::fd() const {
    return held_->c.fd;
}

std::string ClientHello() {
    Ctx ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    Ssl ssl(SSL_new(ctx.get()), SSL_free);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), in, out);  // owned by ssl from here
    SSL_set_tlsext_host_name(ssl.get(), "localhost");
    SSL_connect(ssl.get());  // writes the hello, then wants the answer
    char* data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    return std::string(data, size_t(n));
}

std::string PublicKeyPinOf(const std::string& certFile) {
    FILE* f = std::fopen(certFile.c_str(), "r");
    if (!f) return {};
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    EVP_PKEY* key = cert ? X509_get0_pubkey(cert) : nullptr;
    unsigned char* der = nullptr;
    const int length = key ? i2d_PUBKEY(key, &der) : 0;
    unsigned char digest[32];
    unsigned char base64[64] = "";
    if (length > 0 && EVP_Digest(der, size_t(length), digest, nullptr, EVP_sha256(), nullptr))
        EVP_EncodeBlock(base64, digest, sizeof digest);
    OPENSSL_free(der);
    X509_free(cert);
    return length > 0 ? "sha256//" + std::string(reinterpret_cast<char*>(base64)) : std::string();
}

}  // namespace vmtest
