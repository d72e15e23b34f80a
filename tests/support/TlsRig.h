#pragma once
// TLS on loopback for tests: keys and certificates made at run time with
// OpenSSL (a test authority and the certificates it signs, or self-signed
// ones), a small HTTPS server (cpp-httplib) that records the request lines it
// receives, and a forwarding listener that records the bytes a client sends
// through it. No key is ever kept beyond the test's temporary folder.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "KeyPin.h"
#include "support/LoopbackServer.h"

namespace vmtest {

// A key pair and a certificate for it, as PEM files in `dir`.
struct TestCertificate {
    std::string certFile, keyFile;
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> cert;

    // "sha256//" and the base64 SHA-256 of the public key (a pin), as the
    // service and the client compute it.
    std::string pin() const {
        unsigned char* der = nullptr;
        const int n = i2d_PUBKEY(key.get(), &der);
        std::string spki(reinterpret_cast<char*>(der), static_cast<size_t>(n));
        OPENSSL_free(der);
        return vm::keypin::PinOfPublicKey(spki).curlPin;
    }

    // A certificate for 127.0.0.1 named `cn`, signed by `issuer` (itself
    // when null). `authority`: may sign others.
    static TestCertificate Make(const QTemporaryDir& dir, const std::string& cn,
                                const TestCertificate* issuer = nullptr, bool authority = false) {
        TestCertificate c;
        c.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
        c.cert.reset(X509_new(), X509_free);
        X509* x = c.cert.get();
        X509_set_version(x, 2);
        static std::atomic<long> serial{1};
        ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
        X509_gmtime_adj(X509_getm_notBefore(x), -60);
        X509_gmtime_adj(X509_getm_notAfter(x), 24L * 3600);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
        X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->cert.get()) : name);
        X509_set_pubkey(x, c.key.get());
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer->cert.get() : x, x, nullptr, nullptr, 0);
        const auto add = [&](int nid, const char* value) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        };
        add(NID_basic_constraints, authority ? "critical,CA:TRUE" : "CA:FALSE");
        if (authority) add(NID_key_usage, "critical,keyCertSign,cRLSign");
        if (!authority) add(NID_subject_alt_name, "IP:127.0.0.1");
        if (X509_sign(x, issuer ? issuer->key.get() : c.key.get(), EVP_sha256()) <= 0)
            throw std::runtime_error("X509_sign");
        const std::string base = dir.filePath(QString::fromStdString(cn)).toStdString();
        c.certFile = base + ".crt";
        c.keyFile = base + ".key";
        Write(c.certFile, [&](BIO* b) { return PEM_write_bio_X509(b, x); });
        Write(c.keyFile, [&](BIO* b) {
            return PEM_write_bio_PrivateKey(b, c.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
        return c;
    }

  private:
    static void Write(const std::string& path, const std::function<int(BIO*)>& write) {
        std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new_file(path.c_str(), "w"), BIO_free);
        if (!b || write(b.get()) != 1) throw std::runtime_error("cannot write " + path);
    }
};

// An HTTPS server on 127.0.0.1 answering every POST and GET with what
// `answer` gives for the request's form fields (or query), and recording each
// request line it received. It closes each connection after its answer, as
// velmora-service once did, unless it `keepsConnections` (for a second when
// idle: the library's stop waits for a kept connection to end).
class TlsServer {
  public:
    using Answer = std::function<std::string(const httplib::Request&)>;

    TlsServer(const TestCertificate& cert, Answer answer, bool keepsConnections = false)
        : server_(cert.certFile.c_str(), cert.keyFile.c_str()), answer_(std::move(answer)) {
        if (keepsConnections)
            server_.set_keep_alive_timeout(1);
        else
            server_.set_keep_alive_max_count(1);
        const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(req.method + " " + req.path);
            }
            res.set_content(answer_(req), "text/plain");
        };
        server_.Post(".*", handle);
        server_.Get(".*", handle);
        SSL_CTX_set_app_data(server_.ssl_context(), this);
        SSL_CTX_set_info_callback(server_.ssl_context(), NoteGroup);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("no loopback port");
        // Bound and listening already: a client may connect at once.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~TlsServer() { StopServer(server_, thread_); }

    // stop() does nothing before the loop runs: wait for it first.
    static void StopServer(httplib::Server& server, std::thread& thread) {
        while (!server.is_running()) std::this_thread::yield();
        server.stop();
        thread.join();
    }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    // Handshakes that resumed an earlier session instead of a full one.
    long resumedSessions() { return SSL_CTX_sess_hits(server_.ssl_context()); }
    std::vector<std::string> requestLines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // The key-exchange groups the handshakes used ("x25519", ...).
    std::set<std::string> keyExchangeGroups() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return groups_;
    }

  private:
    static void NoteGroup(const SSL* ssl, int where, int) {
        if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
        auto* self = static_cast<TlsServer*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
        const char* name = SSL_group_to_name(const_cast<SSL*>(ssl),
                                             SSL_get_negotiated_group(const_cast<SSL*>(ssl)));
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->groups_.insert(name ? name : "?");
    }

    httplib::SSLServer server_;
    Answer answer_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::set<std::string> groups_;
};

// Forwards every connection made to it to `target` (a loopback port) and
// records, in order, all the bytes the clients sent: what a capture on the
// path would see. It counts the connections, and can lose one answer on a
// kept connection as a network or a dying server does: the request reaches
// the target, its answer never reaches the client, whose connection closes.
class ForwardingListener {
  public:
    // `targetPort` may be set later (setTarget), for a service that must be
    // told the listener's address before it starts.
    explicit ForwardingListener(int targetPort = 0) : target_(targetPort) {
        port_ = LoopbackServer::BoundPort(listener_, true);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~ForwardingListener() {
        stop_ = true;
        acceptor_.join();
        for (std::thread& t : pumps_) t.join();
        ::close(listener_);
    }
    ForwardingListener(const ForwardingListener&) = delete;
    ForwardingListener& operator=(const ForwardingListener&) = delete;

    void setTarget(int port) { target_ = port; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    int connections() const { return connections_; }
    // Connections open now (either end may close one).
    int openConnections() const { return open_; }
    // The next request on a connection that has carried an answer already
    // loses its answer (once).
    void loseNextAnswerOnKeptConnection() { loseNext_ = true; }
    bool answerLost() const { return lost_; }

  private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections_;
            ++open_;
            pumps_.emplace_back([this, client] { pump(client); });
        }
    }
    void pump(int client) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(target_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[16384];
            bool open = true, answered = false, losing = false;
            while (open && !stop_) {
                if (::poll(p, 2, 50) <= 0) continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    if (i == 0) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        sent_.append(buffer, static_cast<size_t>(n));
                        if (answered && loseNext_.exchange(false)) losing = true;
                    } else if (losing) {
                        lost_ = true;
                        open = false;
                        break;
                    } else {
                        answered = true;
                    }
                    if (::write(p[1 - i].fd, buffer, static_cast<size_t>(n)) != n) open = false;
                }
            }
        }
        ::close(server);
        ::close(client);
        --open_;
    }

    std::atomic<int> target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
    std::atomic<int> connections_{0}, open_{0};
    std::atomic<bool> loseNext_{false}, lost_{false};
    mutable std::mutex mutex_;
    std::string sent_;
};

}  // namespace vmtest
