#include "CurlTransport.h"

#include <curl/curl.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <stop_token>
#include <utility>

#include "CurlTls.h"
#include "TransferWatch.h"
#include "core/Log.h"
#include "protocol/RequestBody.h"
#include "protocol/ServiceAddress.h"

namespace vm {
namespace {

using namespace curltls;
using namespace curlwatch;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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

// Easy handles kept between exchanges, each with the connections it holds
// open: libcurl keeps a handle's connections for its next transfer, to the
// same scheme, host and port. A handle is lent to one exchange at a time (no
// two threads ever share a connection) and kept under what its TLS
// connections were checked against, the trust store and the pinned key: a
// connection verified one way is never used where another way is asked.
class HandlePool {
  public:
    static HandlePool& instance() {
        static HandlePool* pool = new HandlePool;  // lives as long as the process
        return *pool;
    }
    // A handle kept under `trust` (its options reset), or a new one.
    CURL* take(const std::string& trust) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
                if (it->first != trust) continue;
                CURL* easy = it->second;
                idle_.erase(std::next(it).base());
                return easy;
            }
        }
        return curl_easy_init();
    }
    // Keeps `easy` (options reset, its connections kept) for a later exchange
    // under `trust`; beyond kKept handles the oldest is closed.
    void give(const std::string& trust, CURL* easy) {
        curl_easy_reset(easy);
        CURL* oldest = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            idle_.emplace_back(trust, easy);
            if (idle_.size() > kKept) {
                oldest = idle_.front().second;
                idle_.pop_front();
            }
        }
        if (oldest) curl_easy_cleanup(oldest);
    }

  private:
    static constexpr size_t kKept = 8;
    std::mutex mutex_;
    std::deque<std::pair<std::string, CURL*>> idle_;  // oldest first
};

// A connection kept no longer than this is reused, a little less than the
// service keeps an idle one open (velmora-service: 5 s), so the next request
// seldom finds it closed; a fetch's requests follow each other within it.
constexpr long kKeptConnectionSeconds = 4;

// One exchange: the easy handle and everything it points at, freed together.
// `repeatable`: the service may carry out the request twice without harm
// (HttpPost::repeatable); only such a request rides a kept connection.
class Exchange {
  public:
    Exchange(const std::string& url, const HttpTimeouts& t, const TlsOptions& tls, bool repeatable)
        : url_(url), timeouts_(t), stall_(t.stallMs), deadline_(t.deadlineMs) {
        if (IsHttps(url_) && tls.pinnedKey) pinnedKey_ = tls.pinnedKey(HostPortOfUrl(url_));
        trust_ = IsHttps(url_) ? "https\n" + tls.caFile + "\n" + pinnedKey_ : "http";
        easy_ = HandlePool::instance().take(trust_);
        answer_.easy = easy_;
        answer_.limit = t.maxAnswerBytes;
        if (!easy_) return;
        headers_ = curl_slist_append(headers_, kAcceptHeader);
        headers_ = curl_slist_append(headers_, "Expect:");
        // HTTP/1.0 closes after each answer unless both ends say otherwise; a
        // server that closes anyway (as velmora-service did) is just not
        // reused. Spelt as cpp-httplib 0.11.4 compares it, case and all.
        headers_ = curl_slist_append(headers_, "Connection: Keep-Alive");
        curl_easy_setopt(easy_, CURLOPT_URL, WireUrl(url).c_str());
        setTls(tls);
        curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        // libcurl sends a request again, on a new connection, when a kept one
        // turns out closed before any byte of the answer: after the service
        // may have carried it out. A request that must not be carried out
        // twice goes out on a new connection, which is never sent again.
        curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, repeatable ? 0L : 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXAGE_CONN, kKeptConnectionSeconds);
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
        // Reset before the headers and parts it points at are freed.
        if (easy_) HandlePool::instance().give(trust_, easy_);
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
        curl_easy_setopt(easy_, CURLOPT_SHARE, SessionCache(trust_));
        curl_easy_setopt(easy_, CURLOPT_SSL_EC_CURVES, kKeyExchangeGroups);
        if (X509_STORE* store = TrustStoreOf(tls.caFile, easy_)) {
            // libcurl reads no file of its own; the store read once is used.
            curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, UseTrustStore);
            curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, store);
        } else if (!tls.caFile.empty()) {
            // Unreadable: libcurl reads it and reports the failure as usual.
            curl_easy_setopt(easy_, CURLOPT_CAINFO, tls.caFile.c_str());
        }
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

    HttpResult perform(const ProgressSink& progress, std::stop_token stop = {}) {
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
            result.stopped = code == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested();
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
    std::string trust_;  // what its connections are checked against (HandlePool)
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
    Exchange x(request.url, timeouts_, tls_, request.repeatable);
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
    Exchange x(url, timeouts_, tls_, true);
    if (!x.easy()) return NoHandle();
    curl_easy_setopt(x.easy(), CURLOPT_HTTPGET, 1L);
    return x.perform(progress);
}

HttpResult CurlTransport::getInto(const std::string& url, const ContentSink& sink,
                                  const ProgressSink& progress) {
    Exchange x(url, timeouts_, tls_, true);
    if (!x.easy()) return NoHandle();
    curl_easy_setopt(x.easy(), CURLOPT_HTTPGET, 1L);
    x.streamTo(sink);
    return x.perform(progress);
}

}  // namespace vm
