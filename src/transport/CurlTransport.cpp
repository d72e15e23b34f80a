#include "CurlTransport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "KeyPin.h"
#include "core/Log.h"
#include "protocol/RequestBody.h"
#include "protocol/ServiceAddress.h"

namespace vm {
namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The TLS session cache every exchange shares, so a new connection to a host
// resumes the session of the last one instead of a full handshake. Exchanges
// run on worker threads, so libcurl needs the locks. It lives as long as the
// process: an exchange may still run while statics are destroyed.
class SessionCache {
  public:
    static CURLSH* handle() {
        static SessionCache* cache = new SessionCache;
        return cache->share_;
    }

  private:
    SessionCache() : share_(curl_share_init()) {
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, Lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, Unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<SessionCache*>(user)->mutexes_[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<SessionCache*>(user)->mutexes_[data].unlock();
    }

    CURLSH* share_;
    std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

// The key-exchange groups offered, best first: X25519 then P-256, the usual
// modern choice (what browsers offer first). Every handshake, resumed or not,
// pays one exchange, and the system's order may put the slower P-384 first.
constexpr const char* kKeyExchangeGroups = "X25519:P-256";

// The trust stores, each read once for the process. libcurl reads its CA
// file again for every connection it makes, and each request makes its own:
// the system's bundle took about 15 ms a connection, ten times the whole TLS
// exchange. A store changed on disk is seen at the next start.
class TrustStores {
  public:
    // The store of `caFile`, or of libcurl's own CA file and folder when it
    // is empty (what libcurl would read); null when it cannot be read.
    static X509_STORE* of(const std::string& caFile, CURL* easy) {
        static TrustStores* stores = new TrustStores;  // lives as long as the process
        std::lock_guard<std::mutex> lock(stores->mutex_);
        auto found = stores->stores_.find(caFile);
        if (found == stores->stores_.end())
            found = stores->stores_.emplace(caFile, Read(caFile, easy)).first;
        return found->second;
    }

  private:
    static X509_STORE* Read(const std::string& caFile, CURL* easy) {
        const char* file = caFile.c_str();
        const char* folder = nullptr;
        if (caFile.empty()) {
            file = folder = nullptr;
            curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
            curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
        }
        X509_STORE* store = X509_STORE_new();
        bool read = store && (file || folder);
        if (read && file) read = X509_STORE_load_file(store, file) == 1;
        // A hashed folder is looked up certificate by certificate, as needed.
        if (read && folder) read = X509_STORE_load_path(store, folder) == 1;
        if (!read) {
            X509_STORE_free(store);
            return nullptr;
        }
        // As libcurl sets its own store: a trusted intermediate is enough.
        X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
        return store;
    }

    std::mutex mutex_;
    std::map<std::string, X509_STORE*> stores_;
};

// libcurl's hook into each connection's TLS context, after its own set-up.
CURLcode UseTrustStore(CURL*, void* context, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

bool IsHttps(const std::string& url) {
    return url.rfind("https://", 0) == 0;
}

// The certificate a host presents, read by a handshake of its own that checks
// nothing and sends nothing (CURLOPT_CONNECT_ONLY), so the user can be shown
// what they are asked to trust. It never shares the session cache: a session
// made without checks must never be resumed by an exchange that checks.
PresentedCertificate ReadPresentedCertificate(const std::string& url, const HttpTimeouts& t) {
    PresentedCertificate out;
    out.hostPort = HostPortOfUrl(url);
    CURL* easy = curl_easy_init();
    if (!easy) return out;
    curl_easy_setopt(easy, CURLOPT_URL, WireUrl(url).c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, t.connectMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, t.connectMs);
    // Bounded by the connect timeout; it blocks the job's worker.
    const CURLcode code = curl_easy_perform(easy);
    curl_certinfo* info = nullptr;
    if (code == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) == CURLE_OK && info &&
        info->num_of_certs > 0) {
        // The host's own certificate comes first; each line is "Name:value".
        for (const curl_slist* line = info->certinfo[0]; line; line = line->next) {
            const std::string item = line->data;
            const size_t colon = item.find(':');
            if (colon == std::string::npos) continue;
            const std::string name = item.substr(0, colon), value = item.substr(colon + 1);
            if (name == "Subject") out.subject = value;
            if (name == "Start date") out.notBefore = value;
            if (name == "Expire date") out.notAfter = value;
            if (name == "Cert") {
                const auto pin = keypin::PinOfCertificatePem(value);
                if (pin) out.fingerprint = pin->curlPin;
            }
        }
    }
    curl_easy_cleanup(easy);
    return out;
}

// The answer held in memory, up to a bound; a length the answer announces
// is reserved at once, so the buffer never holds twice its size on the way.
struct Collected {
    CURL* easy = nullptr;
    std::string bytes;
    long long limit = 0;
    bool tooLarge = false;
    bool reserved = false;
};

size_t AppendBytes(char* data, size_t size, size_t count, void* user) {
    auto& c = *static_cast<Collected*>(user);
    const size_t n = size * count;
    if (static_cast<long long>(c.bytes.size() + n) > c.limit) {
        c.tooLarge = true;
        return 0;
    }
    if (!c.reserved) {
        c.reserved = true;
        curl_off_t length = -1;
        curl_easy_getinfo(c.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0 && length <= c.limit) c.bytes.reserve(static_cast<size_t>(length));
    }
    c.bytes.append(data, n);
    return n;
}

// Hands the bytes on; a refusal (0) ends the transfer (CURLE_WRITE_ERROR).
size_t SinkBytes(char* data, size_t size, size_t count, void* user) {
    const auto& sink = *static_cast<const HttpTransport::ContentSink*>(user);
    return sink(std::string_view(data, size * count)) ? size * count : 0;
}

// Watches a running transfer: ends it when the user stops it or when no
// byte has moved either way for the stall time. A slow upload that keeps
// moving is never cut off. It also keeps what has moved for the progress the
// transfer's thread hands on.
struct Watch {
    const std::atomic<bool>* stop = nullptr;  // the user's 中止, when offered
    std::chrono::milliseconds stall{0};
    std::chrono::milliseconds deadline{0};
    curl_off_t moved = -1;
    std::chrono::steady_clock::time_point started, lastMove;
    bool deadlineHit = false;  // ended because the whole exchange took too long

    struct Counts {
        curl_off_t ulNow = 0, ulTotal = 0, dlNow = 0, dlTotal = 0;
    };
    std::mutex mutex;
    Counts counts;  // under mutex
    // The transfer's own thread hands progress on.
    std::function<void()> tick;

    Counts snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return counts;
    }
};

int CheckProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                  curl_off_t ulnow) {
    Watch& w = *static_cast<Watch*>(user);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.counts = {ulnow, ultotal, dlnow, dltotal};
    }
    if (w.tick) w.tick();
    if (w.stop && w.stop->load()) return 1;
    const auto now = std::chrono::steady_clock::now();
    if (now - w.started >= w.deadline) {
        w.deadlineHit = true;
        return 1;
    }
    if (dlnow + ulnow != w.moved) {
        w.moved = dlnow + ulnow;
        w.lastMove = now;
        return 0;
    }
    return now - w.lastMove >= w.stall ? 1 : 0;
}

// The direction that carries more bytes is the one worth showing.
TransferProgress Describe(const Watch::Counts& c) {
    TransferProgress p;
    p.requestSent = c.ulTotal > 0 && c.ulNow >= c.ulTotal;
    const bool up = std::max(c.ulNow, c.ulTotal) > std::max(c.dlNow, c.dlTotal);
    p.direction = up ? TransferProgress::Direction::Upload : TransferProgress::Direction::Download;
    p.moved = up ? c.ulNow : c.dlNow;
    const curl_off_t total = up ? c.ulTotal : c.dlTotal;
    p.total = total > 0 ? std::max<long long>(total, p.moved) : -1;
    return p;
}

// Hands the watch's counts to the caller's sink on the transfer's thread: only
// what changed, at most once per kReportGap, and the last counts at the end.
class ProgressReporter {
  public:
    static constexpr std::chrono::milliseconds kReportGap{100};

    ProgressReporter(Watch& watch, const ProgressSink& sink) : watch_(watch), sink_(sink) {}

    void tick() {
        const auto now = std::chrono::steady_clock::now();
        if (reported_ && now - lastReport_ < kReportGap) return;
        if (report(Describe(watch_.snapshot()))) lastReport_ = now;
    }
    // A transfer that completed has moved all there was, known or not.
    void finish(bool completed) {
        TransferProgress p = Describe(watch_.snapshot());
        if (completed && p.total < 0) p.total = p.moved;
        report(p);
    }

  private:
    bool report(const TransferProgress& p) {
        if (reported_ && p.direction == last_.direction && p.moved == last_.moved &&
            p.total == last_.total && p.requestSent == last_.requestSent)
            return false;
        reported_ = true;
        last_ = p;
        sink_(p);
        return true;
    }

    Watch& watch_;
    const ProgressSink& sink_;
    bool reported_ = false;
    TransferProgress last_;
    std::chrono::steady_clock::time_point lastReport_;
};

// What the user is told of a failed exchange. A connection attempt that
// times out could not connect; a transfer the watch ended (no byte moved for
// the stall time) is a silent one, as is a timeout once connected.
HttpResult::Failure Cause(CURLcode code) {
    using F = HttpResult::Failure;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return F::Resolve;
        case CURLE_COULDNT_CONNECT:
            return F::Connect;
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_ABORTED_BY_CALLBACK:
            return F::Silent;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return F::Broken;
        default:
            return F::Other;
    }
}

size_t ReadFilePart(char* buffer, size_t size, size_t count, void* arg) {
    std::FILE* f = static_cast<std::FILE*>(arg);
    const size_t n = std::fread(buffer, 1, size * count, f);
    return (n == 0 && std::ferror(f)) ? CURL_READFUNC_ABORT : n;
}

int SeekFilePart(void* arg, curl_off_t offset, int origin) {
    return fseeko(static_cast<std::FILE*>(arg), offset, origin) == 0 ? CURL_SEEKFUNC_OK
                                                                     : CURL_SEEKFUNC_FAIL;
}

void CloseFilePart(void* arg) {
    std::fclose(static_cast<std::FILE*>(arg));
}

// One exchange: the easy handle and everything it points at, freed together.
class Exchange {
  public:
    Exchange(const std::string& url, const HttpTimeouts& t, const TlsOptions& tls)
        : easy_(curl_easy_init()),
          url_(url),
          timeouts_(t),
          stall_(t.stallMs),
          deadline_(t.deadlineMs) {
        answer_.easy = easy_;
        answer_.limit = t.maxAnswerBytes;
        if (!easy_) return;
        headers_ = curl_slist_append(headers_, kAcceptHeader);
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(easy_, CURLOPT_URL, WireUrl(url).c_str());
        setTls(tls);
        curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy_, CURLOPT_PROXY, "");  // no proxy from the environment
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, t.connectMs);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, AppendBytes);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &answer_);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
        curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, CheckProgress);
    }
    ~Exchange() {
        if (easy_) curl_easy_cleanup(easy_);
        curl_mime_free(mime_);
        curl_slist_free_all(headers_);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    CURL* easy() const { return easy_; }

    // Only the protocol the address names: an https:// address never goes
    // out as HTTP, whatever fails.
    void setTls(const TlsOptions& tls) {
        if (!IsHttps(url_)) {
            curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http");
            return;
        }
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy_, CURLOPT_SHARE, SessionCache::handle());
        curl_easy_setopt(easy_, CURLOPT_SSL_EC_CURVES, kKeyExchangeGroups);
        if (X509_STORE* store = TrustStores::of(tls.caFile, easy_)) {
            // libcurl reads no file of its own; the store read once is used.
            curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, UseTrustStore);
            curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, store);
        } else if (!tls.caFile.empty()) {
            // Unreadable: libcurl reads it and reports the failure as usual.
            curl_easy_setopt(easy_, CURLOPT_CAINFO, tls.caFile.c_str());
        }
        if (tls.pinnedKey) pinnedKey_ = tls.pinnedKey(HostPortOfUrl(url_));
        // A pinned key is the host's identity the user chose: that key and no
        // other, whoever signed it (a self-signed certificate has no signer
        // the system knows). libcurl checks it during the handshake.
        const long verify = pinnedKey_.empty() ? 1L : 0L;
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, verify);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, verify * 2);
        if (!pinnedKey_.empty())
            curl_easy_setopt(easy_, CURLOPT_PINNEDPUBLICKEY, pinnedKey_.c_str());
    }

    // The answer's content goes to `sink` instead of being collected.
    void streamTo(const HttpTransport::ContentSink& sink) {
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, SinkBytes);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &sink);
    }

    void setFormBody(const std::string& body) {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }

    void setMultipartBody(const HttpPost& request) {
        mime_ = curl_mime_init(easy_);
        for (const FormPart& field : request.parts) {
            curl_mimepart* part = curl_mime_addpart(mime_);
            if (!part || curl_mime_name(part, field.name.c_str()) != CURLE_OK ||
                curl_mime_data(part, field.value.data(), field.value.size()) != CURLE_OK) {
                WriteLog("ERROR");
            }
        }
        for (size_t i = 0; i < request.files.size(); ++i) {
            if (!addFilePart(i, request.files[i])) {
                WriteLog("Error");
                break;
            }
        }
        curl_easy_setopt(easy_, CURLOPT_MIMEPOST, mime_);
    }

    HttpResult perform(const ProgressSink& progress, const std::atomic<bool>* stop = nullptr) {
        HttpResult result;
        Watch watch;
        watch.stall = stall_;
        watch.deadline = deadline_;
        watch.stop = stop;
        curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, &watch);
        ProgressReporter reporter(watch, progress);
        if (progress) watch.tick = [&reporter] { reporter.tick(); };
        // The job's worker blocks: nothing else runs on it, and only `stop`
        // (the popup's 中止) ends the transfer early.
        watch.started = watch.lastMove = std::chrono::steady_clock::now();
        const CURLcode code = curl_easy_perform(easy_);
        if (progress) reporter.finish(code == CURLE_OK);
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &result.httpStatus);
        curl_off_t uploaded = 0, uploadSize = -1;
        curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &uploadSize);
        result.requestSent = uploadSize > 0 && uploaded >= uploadSize;
        if (code != CURLE_OK) {
            result.error = error_[0] ? error_ : curl_easy_strerror(code);
            result.stopped = code == CURLE_ABORTED_BY_CALLBACK && stop && stop->load();
            result.failure = Cause(code);
            curl_off_t connected = 0;
            curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connected);
            if (result.failure == HttpResult::Failure::Silent && connected == 0)
                result.failure = HttpResult::Failure::Connect;
            if (watch.deadlineHit) result.failure = HttpResult::Failure::Deadline;
            if (answer_.tooLarge) {
                result.failure = HttpResult::Failure::TooLarge;
                result.limitBytes = answer_.limit;
            }
            describeTlsFailure(code, result);
            if (result.failure == HttpResult::Failure::Silent)
                result.silentSeconds = static_cast<long>(stall_.count() / 1000);
            if (result.failure == HttpResult::Failure::Deadline)
                result.silentSeconds = static_cast<long>(deadline_.count() / 1000);
        } else if (result.httpStatus < 200 || result.httpStatus > 299) {
            result.error = "HTTP status " + std::to_string(result.httpStatus);
            result.failure = HttpResult::Failure::HttpStatus;
        } else {
            result.ok = true;
            result.bytes = std::move(answer_.bytes);
        }
        return result;
    }

  private:
    void describeTlsFailure(CURLcode code, HttpResult& result) const {
        using F = HttpResult::Failure;
        if (code == CURLE_SSL_CONNECT_ERROR) result.failure = F::NotTls;
        if (code == CURLE_PEER_FAILED_VERIFICATION) result.failure = F::Untrusted;
        if (code == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
            result.failure = F::KeyChanged;
            result.pinnedKey = pinnedKey_;
        }
        if (result.failure == F::Untrusted || result.failure == F::KeyChanged)
            result.certificate = ReadPresentedCertificate(url_, timeouts_);
    }

    // The file is opened here, before its part exists, so a file that cannot
    // be read never becomes a part that would break the whole transfer.
    bool addFilePart(size_t index, const std::string& path) {
        long long size = 0;
        std::FILE* f = OpenAttachment(path, size);
        if (!f) return false;
        curl_mimepart* part = curl_mime_addpart(mime_);
        if (!part) {
            std::fclose(f);
            return false;
        }
        const std::string name = "FILE" + std::to_string(index);
        // Once handed over, the file belongs to the part and closes with it.
        curl_mime_data_cb(part, size, ReadFilePart, SeekFilePart, CloseFilePart, f);
        return curl_mime_name(part, name.c_str()) == CURLE_OK &&
               curl_mime_filename(part, WireFileName(path).c_str()) == CURLE_OK &&
               curl_mime_type(part, "application/octet-stream") == CURLE_OK;
    }

    CURL* easy_ = nullptr;
    std::string url_;
    HttpTimeouts timeouts_;
    std::string pinnedKey_;
    std::chrono::milliseconds stall_;
    std::chrono::milliseconds deadline_;
    curl_slist* headers_ = nullptr;
    curl_mime* mime_ = nullptr;
    Collected answer_;
    char error_[CURL_ERROR_SIZE] = {};
};

HttpResult NoHandle() {
    HttpResult r;
    r.error = "curl_easy_init failed";
    return r;
}

}  // namespace

CurlTransport::CurlTransport(HttpTimeouts timeouts, TlsOptions tls)
    : timeouts_(timeouts), tls_(std::move(tls)) {
    GlobalInit();
}

HttpResult CurlTransport::post(const HttpPost& request) {
    Exchange x(request.url, timeouts_, tls_);
    if (!x.easy()) return NoHandle();
    if (request.body == HttpPost::Body::Multipart) {
        x.setMultipartBody(request);
    } else {
        x.setFormBody(EncodeFormBody(request.fields));
    }
    return x.perform(request.progress, request.stop);
}

HttpResult CurlTransport::get(const std::string& url) {
    return getWithProgress(url, {});
}

HttpResult CurlTransport::getWithProgress(const std::string& url, const ProgressSink& progress) {
    Exchange x(url, timeouts_, tls_);
    if (!x.easy()) return NoHandle();
    curl_easy_setopt(x.easy(), CURLOPT_HTTPGET, 1L);
    return x.perform(progress);
}

HttpResult CurlTransport::getInto(const std::string& url, const ContentSink& sink,
                                  const ProgressSink& progress) {
    Exchange x(url, timeouts_, tls_);
    if (!x.easy()) return NoHandle();
    curl_easy_setopt(x.easy(), CURLOPT_HTTPGET, 1L);
    x.streamTo(sink);
    return x.perform(progress);
}

}  // namespace vm
