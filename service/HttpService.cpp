#include "HttpService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

#include "AttachmentFiles.h"
#include "Commands.h"
#include "Database.h"
#include "GuardedServer.h"
#include "core/Texts.h"

namespace vm::service {
namespace {

const char* kAnswerType = "text/plain; charset=Shift_JIS";
constexpr long long kPurgeEverySeconds = 3600;

// FILE0, FILE1, ...: the index, or -1 for any other part name.
int FileIndex(const std::string& name) {
    // At most five digits may follow "FILE", so the index stays within 99999 and n cannot
    // overflow. "FILE12" gives 1, then 1 * 10 + 2 = 12; "FILE01" and "FILE1" both give 1.
    if (name.size() < 5 || name.compare(0, 4, "FILE") != 0 || name.size() > 9) return -1;
    int n = 0;
    for (size_t i = 4; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// Lets a request method into the log only as 1 to 16 capital letters; the error handler writes
// "request" for anything else, since the method is text the client chose.
bool IsPrintableWord(const std::string& s) {
    if (s.empty() || s.size() > 16) return false;
    for (char c : s)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

// The database of a request: a writer finding it locked waits for it within
// the request's deadline.
int BusyMs(const ServiceConfig& config) {
    return config.requestDeadlineSeconds * 1000;
}

void Send(httplib::Response& res, const Answer& a) {
    // Replaces the 413 or 400 that a failed body read may have left, so BodyRefusal has to look at
    // the status before this runs.
    res.status = 200;
    res.set_content(a.render(), kAnswerType);
}

void SendRefusal(httplib::Response& res, const std::string& peer, const std::string& what,
                 Answer a) {
    LogRefusal(peer, what, a.reason);
    Send(res, a);
}

// Reads the body of a POST into fields and files: text parts into memory,
// each FILEn part, as it comes, into a file of the attachment folder (up to
// the number a letter may carry: those beyond it are counted, not stored, and
// the send is refused). False when the body is too large or not well-formed
// (the status then says which, 413 or 400), or a file could not be written
// (`storeFailed`); the files received so far are then removed.
bool ReadRequest(const httplib::Request& req, const httplib::ContentReader& reader,
                 const ServiceConfig& config, ProtocolRequest& out, bool& storeFailed) {
    storeFailed = false;
    if (!req.is_multipart_form_data()) {
        std::string body;
        bool ok = reader([&](const char* data, size_t n) {
            body.append(data, n);
            return true;
        });
        if (ok) out.fields = DecodeUrlForm(body);
        return ok;
    }
    out.multipart = true;
    std::map<int, Upload> files;
    std::string fieldName, text;
    std::shared_ptr<StoredFile> file;  // the part being received, when stored
    bool inText = false;
    // Ends the part before the next one (or the body's end).
    auto endPart = [&] {
        if (inText) out.fields.add(fieldName, std::move(text));
        inText = false;
        text.clear();
        if (file && !file->finish()) storeFailed = true;
        file.reset();
        return !storeFailed;
    };
    bool ok = reader(
        [&](const httplib::MultipartFormData& header) {
            if (!endPart()) return false;
            int index = FileIndex(header.name);
            if (index < 0) {
                inText = true;
                fieldName = header.name;
            } else if (files.count(index) == 0) {
                Upload& u = files[index];
                u.name = AttachmentName(header.filename);
                if (static_cast<int>(files.size()) <= config.maxAttachments) {
                    u.file = file = std::make_shared<StoredFile>();
                    if (!file->open(AttachmentDir(config.dataDir))) storeFailed = true;
                }
            }
            return !storeFailed;
        },
        [&](const char* data, size_t n) {
            if (inText) text.append(data, n);
            if (file && !file->write(data, n)) storeFailed = true;
            return !storeFailed;
        });
    if (!ok || !endPart()) return false;
    for (auto& [index, upload] : files) out.files.push_back(std::move(upload));
    return true;
}

// A byte count in MB (of 1,048,576 bytes) as people read it: whole MB
// plainly, else to two decimals without trailing zeros.
std::string InMegabytes(size_t bytes) {
    constexpr size_t kMB = 1024 * 1024;
    if (bytes % kMB == 0) return std::to_string(bytes / kMB);
    char buf[32];
    // 1,572,864 bytes print as "1.50" and end as "1.5"; 1,048,577 print as "1.00", lose both zeros
    // and then the point, and end as "1".
    std::snprintf(buf, sizeof buf, "%.2f", double(bytes) / kMB);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// Why a POST body was not taken: no share of the body budget came in time
// (the stream says so), or from the status ReadRequest left (413: too large
// by its Content-Length, or the stream: a chunked body cut at the limit);
// else malformed. The limit is named in MB, which the client reads
// back to check its next upload before it starts.
Answer BodyRefusal(const httplib::Response& res, size_t maxRequestBytes, bool storeFailed) {
    if (storeFailed)
        return Refuse("ERROR", jp("サーバーで処理できませんでした"),
                      "an attachment could not be written to the attachment folder");
    if (GuardedServer::BodyBudgetFull())
        return Refuse("ERROR", BusyText(), "no room for the request's body before its deadline");
    return res.status == 413 || GuardedServer::BodyTooLarge()
               ? Refuse(
                     "ERROR",
                     jp("リクエストが大きすぎます (上限 ") + InMegabytes(maxRequestBytes) + " MB)",
                     "request larger than " + std::to_string(maxRequestBytes) + " bytes")
               : Refuse("ERROR", jp("リクエストの形式が正しくありません"),
                        "malformed request body");
}

// The answer of a download is the file itself, so every refusal here is an
// HTTP error: with status 200 a client would keep the refusal as the file.
void AnswerDownload(const ServiceConfig& config, const httplib::Request& req,
                    httplib::Response& res) {
    auto refuse = [&](const char* sentence, const std::string& reason) {
        LogRefusal(req.remote_addr, "WbTenpu", reason);
        res.status = 404;
        res.set_content(jp(sentence) + "\r\n", kAnswerType);
    };
    auto query = ParseTenpuQuery(req.target);
    if (!query) return refuse("ファイル指定が正しくありません", "malformed download query");
    try {
        Database db(Database::FileIn(config.dataDir), false, BusyMs(config));
        Accounts accounts(db);
        auto site = accounts.siteBySysUser(PercentDecode(query->toUser, false));
        if (!site || !(config.allSites || site->host == config.ownHost))
            return refuse("添付ファイルが見つかりません", "download for an unknown user id");
        std::vector<std::string> names{PercentDecode(query->file, false)};
        if (names[0] != query->file) names.push_back(query->file);
        Mailbox mailbox(db);
        auto found = mailbox.attachment(*site, PercentDecode(query->toNo, false), names);
        if (!found)
            return refuse("添付ファイルが見つかりません",
                          "no attachment " + ForLog(names[0]) + " in that message");
        if (found->file.empty()) return res.set_content(found->data, "application/octet-stream");
        // Opened now, so a purge that removes the file meanwhile does not cut
        // the answer; sent as it is read, never held whole.
        const std::string path = AttachmentDir(config.dataDir) + "/" + found->file;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("cannot read the stored attachment " + found->file);
        }
        res.set_content_provider(
            static_cast<size_t>(st.st_size), "application/octet-stream",
            [fd](size_t offset, size_t length, httplib::DataSink& sink) {
                char buf[65536];
                ssize_t n = ::pread(fd, buf, std::min(length, sizeof buf), off_t(offset));
                return n > 0 && sink.write(buf, static_cast<size_t>(n));
            },
            [fd](bool) { ::close(fd); });
    } catch (const std::exception& e) {
        LogLine(std::string("error while answering a download: ") + e.what());
        res.status = 500;
        res.set_content(jp("サーバーで処理できませんでした") + "\r\n", kAnswerType);
    }
}

}  // namespace

HttpService::HttpService(ServiceConfig config)
    : config_(std::move(config)),
      server_(std::make_unique<GuardedServer>(ConnectionLimits{
          config_.maxConnections, config_.maxConnectionsPerAddress, config_.requestDeadlineSeconds,
          config_.timeoutSeconds, config_.maxHeadBytes, config_.maxRequestBytes,
          config_.requestBodyBudgetBytes, config_.keepAliveSeconds,
          config_.maxRequestsPerConnection})),
      claims_(config_.claimsPerWindow, config_.claimWindowSeconds),
      signIn_(config_.signIn),
      confirmations_(config_.confirmationsPerWindow, config_.confirmationWindowSeconds) {
    installRoutes();
}

HttpService::~HttpService() {
    stop();
}

BodyBudget& HttpService::bodyBudget() {
    return server_->bodyBudget();
}

void HttpService::installRoutes() {
    auto& s = *server_;
    s.set_payload_max_length(config_.maxRequestBytes);

    s.Post(R"(/bn/([^/]*))", [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        ProtocolRequest pr;
        pr.program = req.matches[1];
        pr.peer = req.remote_addr;
        std::string what = ForLogWord(pr.program.substr(0, pr.program.find('.')));
        bool storeFailed = false;
        if (!ReadRequest(req, reader, config_, pr, storeFailed))
            return SendRefusal(res, pr.peer, what,
                               BodyRefusal(res, config_.maxRequestBytes, storeFailed));
        what += " " + ForLogWord(pr.fields.get("COMMAND"));
        purgeIfDue();
        try {
            Database db(Database::FileIn(config_.dataDir), false, BusyMs(config_));
            Answer a = Dispatch(config_, db, pr, &claims_, &signIn_, &confirmations_);
            if (!a.ok) return SendRefusal(res, pr.peer, what, a);
            Send(res, a);
        } catch (const std::exception& e) {
            // A database another writer kept locked past the deadline: nothing
            // was written (the transaction rolled back), the client may try again.
            const auto* dbError = dynamic_cast<const DbError*>(&e);
            const bool busy = dbError && dbError->busy;
            LogLine(std::string("error while answering ") + what + ": " + e.what());
            SendRefusal(
                res, pr.peer, what,
                busy ? Refuse("ERROR", BusyText(), "database locked past the deadline")
                     : Refuse("ERROR", jp("サーバーで処理できませんでした"), "internal error"));
        }
    });

    s.Get(R"(/bn/WbTenpu\.exe)", [this](const httplib::Request& req, httplib::Response& res) {
        AnswerDownload(config_, req, res);
    });

    s.Get(R"(/bn/([^/]*))", [](const httplib::Request& req, httplib::Response& res) {
        SendRefusal(res, req.remote_addr, "GET " + ForLogWord(req.matches[1]),
                    Refuse("ERROR", jp("このプログラムは GET では使えません"),
                           "GET of a program that takes POST"));
    });

    // Anything that is not a protocol request at all gets a plain HTTP error.
    s.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            LogRefusal(req.remote_addr.empty() ? "-" : req.remote_addr,
                       IsPrintableWord(req.method) ? req.method : "request",
                       "HTTP " + std::to_string(res.status));
            res.set_content(std::to_string(res.status) + "\r\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }));
}

bool HttpService::bind() {
    try {
        Database db(Database::FileIn(config_.dataDir), true);
        // Files a kill left without their letter (see AttachmentFiles.h).
        int swept = SweepAttachments(db, config_.dataDir);
        if (swept > 0)
            LogLine("removed " + std::to_string(swept) + " unreferenced attachment files");
        if (swept < 0) LogLine("attachment folder in use by another process: not swept");
        UnknownMemberHash();  // made now, so the first unknown nickname is not slower
    } catch (const std::exception& e) {
        LogLine(std::string("cannot use the database: ") + e.what());
        return false;
    }
    std::string problem;
    if (!config_.tlsCertFile.empty() &&
        !server_->useTls(config_.tlsCertFile, config_.tlsKeyFile, problem)) {
        LogLine(problem);
        return false;
    }
    if (config_.port == 0) {
        port_ = server_->bind_to_any_port(config_.listenAddress);
    } else {
        port_ = server_->bind_to_port(config_.listenAddress, config_.port) ? config_.port : -1;
    }
    if (port_ >= 0) server_->widenBacklog();
    if (port_ < 0) {
        LogLine("cannot listen on " + config_.listenAddress + ":" + std::to_string(config_.port));
        return false;
    }
    if (config_.ownHost.empty())
        config_.ownHost = config_.listenAddress + ":" + std::to_string(port_);
    return true;
}

bool HttpService::run() {
    purgeIfDue();
    LogLine(std::string("serving ") + (server_->servesTls() ? "HTTPS" : "HTTP") + " on " +
            config_.listenAddress + ":" + std::to_string(port_) + " as " +
            (config_.allSites ? std::string("host of every site") : "host " + config_.ownHost));
    return server_->listen_after_bind();
}

bool HttpService::start() {
    if (port_ < 0 && !bind()) return false;
    thread_ = std::thread([this] { run(); });
    // Waits up to 500 * 10 ms = 5 seconds for the server to come up. If it does not, the result is
    // false and the thread remains for stop() to join.
    for (int i = 0; i < 500 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server_->is_running();
}

// The server must stop first, since run() returns only then and join() would otherwise wait
// forever. A second call, such as the destructor's, finds no thread to join.
void HttpService::stop() {
    server_->stopServing();
    if (thread_.joinable()) thread_.join();
}

void HttpService::purgeIfDue() {
    long long now = std::time(nullptr);
    long long last = lastPurge_.load();
    if (now - last < kPurgeEverySeconds || !lastPurge_.compare_exchange_strong(last, now)) return;
    try {
        Database db(Database::FileIn(config_.dataDir));
        Mailbox mailbox(db);
        std::vector<std::string> files;
        int removed = mailbox.purge(now - 86400LL * config_.retentionDays,
                                    now - 86400LL * config_.mailboxDays, &files);
        RemoveAttachments(config_.dataDir, files);
        if (removed > 0) LogLine("forgot " + std::to_string(removed) + " message copies");
    } catch (const std::exception& e) {
        LogLine(std::string("purge failed: ") + e.what());
    }
}

}  // namespace vm::service
