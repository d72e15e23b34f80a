#pragma once
// Service tests talk to a real velmora-service over loopback HTTP, sending the
// bytes the Velmora client sends: HTTP/1.0 POSTs of form or multipart bodies
// with CP932 values, and GETs of the download program.
#include <QByteArray>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Accounts.h"
#include "Database.h"
#include "HttpService.h"
#include "support/Bytes.h"

namespace vmtest {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Reply {
    int http = 0;        // HTTP status, 0 when the exchange failed
    QByteArray content;  // the HTTP body

    // The protocol view of the content: line 1 "head TAB status", then the body.
    QByteArray status() const;
    QByteArray body() const;
    bool ok() const { return http == 200 && status().contains("OK(PGM)"); }
};

// Sends `request` as is (from the loopback address `from`, when set) and
// reads until the server closes.
Reply Exchange(int port, const std::string& request, const char* from = nullptr);
// The reply in the bytes a server sent (http 0 when they hold no HTTP answer).
Reply ParseReply(const std::string& raw);
// How many of `fds` the service has closed (what it sends before closing is
// read and dropped), waiting until all are closed or `limitMs` has passed.
size_t WaitClosed(const std::vector<int>& fds, int limitMs);

// Connects and sends `bytes` without reading; returns the socket (or -1).
// `from` picks the loopback source address (another 127.x.y.z) when set.
int SendAndHold(int port, const std::string& bytes, const char* from = nullptr);
// recv() with a time-out in seconds; what recv() returned.
long RecvWithin(int fd, char* buf, size_t n, int seconds);

// Sends one byte ("X") on each socket every `everyMs` until destroyed.
class Dripper {
  public:
    Dripper(const std::vector<int>& fds, int everyMs);
    ~Dripper();

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Value encoding of the client: letters and digits stay, blank is "+", every
// other byte "%XX" (upper-case hex); names raw; joined with "&".
std::string FormBody(const Fields& fields);

// `from`, when set, picks the loopback source address (another 127.x.y.z).
Reply PostForm(int port, const std::string& program, const Fields& fields,
               const char* from = nullptr);
Reply PostBody(int port, const std::string& program, const std::string& contentType,
               const std::string& body, const char* from = nullptr);
// Multipart as the client sends it with files: text parts with "%" made "％",
// then FILE0, FILE1, ... carrying the full client path as file name.
std::string MultipartBody(const Fields& fields, const Fields& files, const std::string& boundary);
Reply PostMultipart(int port, const Fields& fields, const Fields& pathsAndBytes);
// The download: FILE, TOUSER, TONO, high bytes escaped as lower-case %xx.
Reply Download(int port, const std::string& file, const std::string& toUser,
               const std::string& toNo);

// One message line of a fetch answer, cut into its 23 columns (1-based).
std::vector<QByteArray> Columns(const QByteArray& line);
std::vector<QByteArray> Lines(const QByteArray& body);

// A data folder with one serving process; more processes can share it.
class ServiceWorld {
  public:
    explicit ServiceWorld(vm::service::ServiceConfig base = {});
    ~ServiceWorld();

    // A further process on the same database; returns its index.
    size_t addProcess();
    vm::service::HttpService& process(size_t i = 0) { return *processes_[i]; }
    int port(size_t i = 0) const { return processes_[i]->port(); }
    std::string host(size_t i = 0) const { return processes_[i]->ownHost(); }
    // Stops every process and starts them again on the same ports.
    void restart();

    vm::service::Site addSite(const std::string& name, size_t process = 0,
                              const std::string& dynamicKey = {}, bool isPublic = false);
    void addMember(const vm::service::Site& site, const std::string& nick,
                   const std::string& password);
    vm::service::Site site(const std::string& name);
    // Rows in a table, to show that a refusal stored nothing.
    long long count(const char* table);
    std::string dataDir() const { return dir_.path().toStdString(); }

  private:
    QTemporaryDir dir_;
    vm::service::ServiceConfig base_;
    std::vector<std::unique_ptr<vm::service::HttpService>> processes_;
};

// Field lists in the client's order.
Fields CheckFields(const vm::service::Site& s, const std::string& nick, const std::string& pw);
Fields FetchFields(bool del, const vm::service::Site& s, const std::string& nick,
                   const std::string& pw);
// A read confirmation from `readerNick` of `readerSite` for the message the
// sender sent at `fromDate`.
Fields FeedbackFields(const vm::service::Site& readerSite, const std::string& readerNick,
                      const std::string& fromName, const std::string& fromDate,
                      const std::string& fromUser, const std::string& fromHost);
// The collection of the confirmations waiting for a sender.
Fields CollectFields(const vm::service::Site& s, const std::string& nick, const std::string& pw);
// A claim report on a message from hanako%alpha to taro%alpha, both
// declarations marked false.
Fields ClaimFields(const vm::service::Site& alpha, const std::string& comment);
Fields SendFields(const vm::service::Site& s, const std::string& nick, const std::string& pw,
                  const std::string& toName, const std::string& fromDate,
                  const std::string& title = "title", const std::string& honbun = "body");

}  // namespace vmtest
