#pragma once
// The one way the client reaches the network. Operations talk to this
// interface so they can be exercised against a recording fake; CurlTransport
// is the real one.
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// How far the exchange under way has come, in the direction that carries
// most of it (a large upload with a short answer stays an upload).
struct TransferProgress {
    enum class Direction { Upload, Download };
    Direction direction = Direction::Download;
    long long moved = 0;   // bytes moved so far
    long long total = -1;  // bytes to move; -1 when not known (no Content-Length)
    // The whole request has gone out (see HttpResult::requestSent).
    bool requestSent = false;
};

// Receives progress on the thread that called the transport, never on a
// worker: at most about ten times a second while the exchange runs, and once
// more when it has ended.
using ProgressSink = std::function<void(const TransferProgress&)>;

// More than about 1 MB on the way: worth showing how much has moved.
inline constexpr long long kLargeTransferBytes = 1024 * 1024;
inline bool IsLargeTransfer(const TransferProgress& p) {
    return (p.total > p.moved ? p.total : p.moved) > kLargeTransferBytes;
}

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
    // Optional; see ProgressSink.
    ProgressSink progress;
    // Optional: a stop asked for (from any thread, as the user's 中止 does)
    // ends the exchange early. A token never asked to stop, by default.
    std::stop_token stop;
    // The service may carry the request out twice without harm (a read, or
    // a send it recognises by its stamp). Only such a request may go out on
    // a connection kept from an earlier one: libcurl sends it again, on a new
    // connection, when the kept one turns out closed before any answer,
    // though the service may have acted on it. Otherwise (a GETDEL, a claim)
    // it goes out on a new connection, which is never sent again.
    bool repeatable = false;
};

// The certificate a host presented over TLS, as the user is shown it before
// trusting it (HttpResult::Failure::Untrusted, KeyChanged).
struct PresentedCertificate {
    std::string hostPort;             // where it was presented
    std::string subject;              // as the certificate names its holder ("CN = ...")
    std::string notBefore, notAfter;  // its validity, as the certificate gives it
    // The SHA-256 of its public key in the form of a pin: "sha256//" and
    // base64 (libcurl's CURLOPT_PINNEDPUBLICKEY, and what the service prints
    // at start). Empty when the certificate could not be read.
    std::string fingerprint;
};

struct HttpResult {
    // Why an exchange got no usable answer, for the status text the user
    // reads (which names the host and this cause).
    enum class Failure {
        None,        // an answer came (see ok and httpStatus)
        Resolve,     // the host name could not be resolved
        Connect,     // no connection could be made
        Silent,      // connected, then nothing moved for `silentSeconds`
        Deadline,    // not over after `silentSeconds`, though bytes kept moving
        TooLarge,    // the answer passed `limitBytes` and was not read on
        Broken,      // the connection broke or closed before the answer ended
        HttpStatus,  // an answer outside 2xx (httpStatus)
        // TLS (an https:// address). In all three no byte of the request
        // went out: each ends during the handshake.
        NotTls,      // the host does not speak TLS there (or the handshake failed)
        Untrusted,   // the system does not trust its certificate (see certificate)
        KeyChanged,  // a host with a pinned key presented another (certificate, pinnedKey)
        Other,
    };

    bool ok = false;       // the exchange completed with a 2xx status
    long httpStatus = 0;   // 0 when no answer came
    std::string bytes;     // the answer's content when ok
    std::string error;     // why it failed, for diagnosis (never shown to the user)
    bool stopped = false;  // ended early by HttpPost::stop, before it completed
    Failure failure = Failure::None;
    long silentSeconds = 0;    // Silent, Deadline: the time it was given
    long long limitBytes = 0;  // TooLarge: the bound it passed
    // Every byte of the request had gone out. An exchange that ends without
    // an answer after that may still have been carried out by the service;
    // one that ends before it cannot have been (the service acts only on a
    // whole request).
    bool requestSent = false;
    PresentedCertificate certificate{};  // Untrusted, KeyChanged
    std::string pinnedKey{};             // KeyChanged: the key that was expected
};

class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    // Both block the caller until the exchange ends; they never throw.
    virtual HttpResult post(const HttpPost& request) = 0;
    virtual HttpResult get(const std::string& url) = 0;
    // The same GET, reporting its progress to `progress`. A transport that
    // cannot tell just gets.
    virtual HttpResult getWithProgress(const std::string& url, const ProgressSink& progress) {
        (void)progress;
        return get(url);
    }
    // The same GET, its answer's content handed to `sink` as it arrives and
    // never held whole (HttpResult::bytes stays empty). `sink` returns false
    // to end the exchange at once; the result then fails (Failure::Other).
    // A transport that cannot stream hands the whole answer over once.
    using ContentSink = std::function<bool(std::string_view bytes)>;
    virtual HttpResult getInto(const std::string& url, const ContentSink& sink,
                               const ProgressSink& progress) {
        HttpResult r = getWithProgress(url, progress);
        if (r.ok && !sink(r.bytes)) {
            r.ok = false;
            r.failure = HttpResult::Failure::Other;
        }
        r.bytes.clear();
        return r;
    }
};

}  // namespace vm
