#include "CurlTls.h"

#include <openssl/ssl.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <map>
#include <mutex>

#include "KeyPin.h"
#include "ResponsiveWait.h"
#include "protocol/ServiceAddress.h"

namespace vm::curltls {
namespace {

// The TLS session caches the exchanges share, one per way of checking the
// host (SessionCache), so a new connection to a host resumes the session of
// the last one instead of a full handshake. Exchanges run on worker threads,
// so libcurl needs the locks. They live as long as the process: an exchange
// may still run while statics are destroyed.
class SessionCacheHolder {
  public:
    static CURLSH* handle(const std::string& trust) {
        static auto* caches = new std::map<std::string, SessionCacheHolder*>;
        static auto* mutex = new std::mutex;
        std::lock_guard<std::mutex> lock(*mutex);
        SessionCacheHolder*& cache = (*caches)[trust];
        if (!cache) cache = new SessionCacheHolder;
        return cache->share_;
    }

  private:
    SessionCacheHolder() : share_(curl_share_init()) {
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, Lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, Unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<SessionCacheHolder*>(user)->mutexes_[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<SessionCacheHolder*>(user)->mutexes_[data].unlock();
    }

    CURLSH* share_;
    std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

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

}  // namespace

CURLSH* SessionCache(const std::string& trust) {
    return SessionCacheHolder::handle(trust);
}

X509_STORE* TrustStoreOf(const std::string& caFile, CURL* easy) {
    return TrustStores::of(caFile, easy);
}

CURLcode UseTrustStore(CURL*, void* context, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

bool IsHttps(const std::string& url) {
    return url.rfind("https://", 0) == 0;
}

bool OnWorker() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}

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
    CURLcode code = CURLE_FAILED_INIT;
    // Bounded by the connect timeout; a job's worker may block on it.
    if (OnWorker())
        code = curl_easy_perform(easy);
    else
        RunWhileResponsive([&](const std::atomic<bool>&) { code = curl_easy_perform(easy); });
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

}  // namespace vm::curltls
