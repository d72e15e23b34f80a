/*
 * Turns a certificate into a pin by narrowing it step by step: file to PEM text, PEM to the DER of
 * its public key, DER to a SHA-256 digest written in two forms. Each step hands on to the next,
 * and a failure to read or parse comes back as nullopt.
 */
#include "KeyPin.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace vm::keypin {

KeyPin PinOfPublicKey(const std::string& spkiDer) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(spkiDer.data(), spkiDer.size(), digest, &length, EVP_sha256(), nullptr);
    // Base64 of 32 bytes is 44 characters; EVP_EncodeBlock adds the NUL.
    unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
    KeyPin pin;
    pin.curlPin = "sha256//" + std::string(reinterpret_cast<char*>(base64), size_t(written));
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0) pin.hex += ':';
        // High half first: byte 0xAB gives 'A' (10), then 'B' (11).
        pin.hex += kHex[digest[i] >> 4];
        pin.hex += kHex[digest[i] & 15];
    }
    return pin;
}

std::optional<KeyPin> PinOfCertificatePem(const std::string& pem) {
    // The BIO reads the bytes of `pem` in place, so `pem` must outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> in(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!in) return std::nullopt;
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), X509_free);
    if (!cert) return std::nullopt;
    unsigned char* der = nullptr;
    // With `der` null, OpenSSL allocates the buffer, which must go back through OPENSSL_free once
    // copied. The encoding includes the algorithm identifier, so a certificate renewed with the
    // same key keeps its pin.
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
    if (length <= 0) return std::nullopt;
    std::string spki(reinterpret_cast<char*>(der), size_t(length));
    OPENSSL_free(der);
    return PinOfPublicKey(spki);
}

std::optional<KeyPin> PinOfCertificateFile(const std::string& path, std::string& problem) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        problem = "cannot read " + path;
        return std::nullopt;
    }
    std::string pem((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto pin = PinOfCertificatePem(pem);
    // An empty file opens well and ends here.
    if (!pin) problem = path + " holds no PEM certificate";
    return pin;
}

}  // namespace vm::keypin
