#pragma once
// The SHA-256 fingerprint of a certificate's public key (its DER
// SubjectPublicKeyInfo), the value an operator tells members and a client
// pins: as libcurl's CURLOPT_PINNEDPUBLICKEY takes it ("sha256//BASE64") and
// as hex for reading aloud. Only OpenSSL's crypto library is needed, so the
// client can link this (vm_keypin) without the service.
#include <optional>
#include <string>

namespace vm::keypin {

struct KeyPin {
    std::string curlPin;  // "sha256//" + base64 of the digest
    std::string hex;      // upper-case hex pairs joined by ':' ("AB:CD:...")
};

// Input: the DER bytes of a SubjectPublicKeyInfo. Output: its pin.
KeyPin PinOfPublicKey(const std::string& spkiDer);

// Input: PEM text holding a certificate (the first one counts; libcurl's
// certinfo gives this form). Output: the pin of its public key, or nullopt
// when no certificate could be read.
std::optional<KeyPin> PinOfCertificatePem(const std::string& pem);

// The same for a PEM file; nullopt (with `problem` set) when it cannot be read.
std::optional<KeyPin> PinOfCertificateFile(const std::string& path, std::string& problem);

}  // namespace vm::keypin
