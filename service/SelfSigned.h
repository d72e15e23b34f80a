#pragma once
// A key and a self-signed certificate for one host name, for an organisation
// that serves over TLS without a public authority: members pin the key's
// fingerprint (KeyPin.h) instead of trusting an authority.
#include <string>

namespace vm::service {

// Input: a DNS name or an IP address (it becomes the subjectAltName and the
// common name), the days the certificate is valid, and two files that must
// not exist yet. Output: an EC P-256 key and its certificate written as PEM,
// both files mode 0600; false (and nothing left behind) with `problem` set.
bool MakeSelfSigned(const std::string& host, int days, const std::string& certFile,
                    const std::string& keyFile, std::string& problem);

}  // namespace vm::service
