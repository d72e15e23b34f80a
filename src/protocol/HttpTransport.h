#pragma once
// The one way the client reaches the network. Operations talk to this
// interface so they can be exercised against a recording fake; CurlTransport
// is the real one.
#include <string>
#include <vector>

namespace vm {

// One text part of a multipart body: name and content as sent (CP932).
struct FormPart {
    std::string name;
    std::string value;
};

struct HttpPost {
    enum class Body { Form, Multipart };

    std::string url;
    Body body = Body::Form;
    // Form: "NAME=value" lines in order; the transport encodes each value.
    std::vector<std::string> fields;
    // Multipart: text parts in order, then one file part per path (FILE0,
    // FILE1, ...). Paths are in the file system's encoding; each goes out,
    // converted to CP932, as its part's file name.
    std::vector<FormPart> parts;
    std::vector<std::string> files;
};

struct HttpResult {
    bool ok = false;      // the exchange completed with a 2xx status
    long httpStatus = 0;  // 0 when no answer came
    std::string bytes;    // the answer's content when ok
    std::string error;    // why it failed, for diagnosis (never shown to the user)
};

class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    // Both block the caller until the exchange ends; they never throw.
    virtual HttpResult post(const HttpPost& request) = 0;
    virtual HttpResult get(const std::string& url) = 0;
};

}  // namespace vm
