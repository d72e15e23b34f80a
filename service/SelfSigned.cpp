/*
 * Generates an EC key and a certificate signed with that same key, turns both into PEM text in
 * memory and only then touches the disk. MakeSelfSigned drives the steps: SignedFor fills in and
 * signs the certificate, Pem encodes each object, WriteNew stores the text. The OpenSSL objects
 * that live across several calls sit in unique_ptr aliases, so an early return frees them. The key
 * file is written before the certificate, so a failed second write has one earlier file to remove.
 */
#include "SelfSigned.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vm::service {
namespace {

// The free function is a template argument, so the deleter holds no state. It must return void,
// which BIO_free_all does and BIO_free does not.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

bool IsAddress(const std::string& host) {
    in6_addr any{};
    return ::inet_pton(AF_INET, host.c_str(), &any) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &any) == 1;
}

// The certificate is both issuer and subject in the context, and "hash" takes the public key from
// it, so the key must be set before that extension is added. X509_add_ext stores a copy, hence the
// free on success and failure alike.
bool AddExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

Cert SignedFor(const std::string& host, int days, EVP_PKEY* key) {
    Cert cert(X509_new());
    unsigned char serial[16];
    if (!cert || RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    serial[0] &= 0x7F;  // a positive serial number
    // The number is only a carrier: its value is written into the serial the certificate already
    // owns. BN_free accepts null.
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The name may be checked against the address or the DNS name alike;
    // clients look at the subjectAltName, the common name is for people.
    const std::string altName = (IsAddress(host) ? "IP:" : "DNS:") + host;
    // The order matters: the subject is filled before it is copied as issuer, and the signature
    // comes last because it covers all the rest. Version 2 means X.509 v3, which extensions need.
    // The start lies an hour back, so a client whose clock runs a little slow accepts the
    // certificate; 365 days give an end 31,536,000 seconds from now.
    const bool ok = serialSet && X509_set_version(cert.get(), 2) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) &&
                    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * days) &&
                    X509_set_pubkey(cert.get(), key) == 1 &&
                    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                               reinterpret_cast<const unsigned char*>(host.c_str()),
                                               -1, -1, 0) == 1 &&
                    X509_set_issuer_name(cert.get(), name) == 1 &&
                    AddExtension(cert.get(), NID_subject_alt_name, altName) &&
                    AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
                    AddExtension(cert.get(), NID_ext_key_usage, "serverAuth") &&
                    AddExtension(cert.get(), NID_subject_key_identifier, "hash") &&
                    X509_sign(cert.get(), key, EVP_sha256()) > 0;
    return ok ? std::move(cert) : nullptr;
}

// Writes `pem` to a new file readable by its owner alone (whatever the umask).
bool WriteNew(const std::string& path, const std::string& pem, std::string& problem) {
    // O_EXCL makes the check for an existing file and the creation one step, so nothing can slip
    // in between.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem = errno == EEXIST ? path + " exists already; remove it first"
                                  : "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // A umask can only take bits away from the mode given to open: 0200 would have left 0400.
    bool ok = ::fchmod(fd, 0600) == 0;
    // write may take fewer bytes than offered, so the loop goes on from `done`; a result of 0 or
    // less ends it as a failure.
    for (size_t done = 0; ok && done < pem.size();) {
        const ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // fsync and close stand left of && so that both run even after an earlier failure.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        problem = "cannot write " + path;
        ::unlink(path.c_str());
    }
    return ok;
}

template <typename Write>
std::string Pem(Write write) {
    Bio out(BIO_new(BIO_s_mem()));
    if (!out || write(out.get()) != 1) return {};
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied into the string before `out` frees it.
    const long n = BIO_get_mem_data(out.get(), &data);
    return std::string(data, size_t(n));
}

}  // namespace

bool MakeSelfSigned(const std::string& host, int days, const std::string& certFile,
                    const std::string& keyFile, std::string& problem) {
    // The host goes into OpenSSL's extension syntax, where a comma starts another entry:
    // "a.example,DNS:b.example" would name two hosts.
    if (host.empty() || host.find_first_of(", \t\r\n") != std::string::npos) {
        problem = "--host wants one host name or address";
        return false;
    }
    Key key(EVP_EC_gen("P-256"));
    Cert cert = key ? SignedFor(host, days, key.get()) : nullptr;
    std::string keyPem, certPem;
    if (cert) {
        keyPem = Pem([&](BIO* b) {
            return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
        certPem = Pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
    }
    // An empty text stands for a failure at any earlier step, so this one check covers key,
    // certificate and encoding.
    if (keyPem.empty() || certPem.empty()) {
        problem = "OpenSSL could not make the key and certificate";
        return false;
    }
    if (!WriteNew(keyFile, keyPem, problem)) return false;
    // The key file removed on failure was created by this call, as WriteNew refuses existing ones.
    // Giving the same path twice ends here too.
    if (!WriteNew(certFile, certPem, problem)) {
        ::unlink(keyFile.c_str());
        return false;
    }
    return true;
}

}  // namespace vm::service
