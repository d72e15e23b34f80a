// The client's receiving and sending paths in a process of their own, for a
// test that kills it at random moments: start as the main window starts (load
// Master.dat, take back the journal), then one fetch with GETDEL (attachments
// downloaded into ATTACH) or one send, then the save of the close. Writes the command and a line
// end to stdout each time its answer has fully arrived, and "HELD" once the fetch or the send has
// returned (what it received is on the disk from then on).
//
// "fetch2" fetches twice in the one run. Every status text of a fetch goes to
// stdout as "STATUS " and the text. With "--fsize BYTES" first, no file the
// process writes grows past BYTES (a full disk).
//
//   kill_client [--fsize BYTES] fetch|fetch2|send <startDir> <directoryHost> [title]
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "attachfiles/AttachmentDownloader.h"
#include "core/Texts.h"
#include "protocol/FetchOperations.h"
#include "protocol/SendOperations.h"
#include "transport/CurlTransport.h"

namespace {

class AnnouncingTransport : public vm::HttpTransport {
  public:
    vm::HttpResult post(const vm::HttpPost& request) override {
        vm::HttpResult r = real_.post(request);
        if (!r.ok) return r;
        for (const std::string& f : request.fields) {
            if (f.rfind("COMMAND=", 0) != 0) continue;
            const std::string line = f.substr(8) + "\n";
            (void)!::write(1, line.data(), line.size());
        }
        return r;
    }
    vm::HttpResult get(const std::string& url) override { return real_.get(url); }

  private:
    vm::CurlTransport real_;
};

class PrintingView : public vm::FetchView {
  public:
    void setFetchTime(const std::string&) override {}
    void setStatusText(const std::string& text) override {
        const std::string line = "STATUS " + text + "\n";
        (void)!::write(1, line.data(), line.size());
    }
    void showInbox() override {}
    void setTimer1Enabled(bool) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--fsize") == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = std::stoul(argv[2]);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 9;
        argc -= 2;
        argv += 2;
    }
    if (argc < 4) return 2;
    const bool send = std::strcmp(argv[1], "send") == 0;
    const int fetches = std::strcmp(argv[1], "fetch2") == 0 ? 2 : 1;
    AnnouncingTransport transport;
    std::vector<std::string> tenpu;
    vm::ServiceClient client(transport, tenpu);
    client.setDirectoryHost(argv[3]);
    vm::Connection conn;
    conn.siteName = "demo";
    conn.nickname = "taro";
    conn.curPass = "taro-pw";
    conn.nokosu = false;
    vm::HostOperations hosts(client, conn, [] {});
    vm::MasterStore store(argv[2]);
    std::string msg;
    store.ReadMaster(msg);
    if (store.readFailed()) return 3;
    store.RecoverJournal(msg);
    if (!hosts.ExecTest(msg)) return 4;
    if (send) {
        vm::NewMessage m{"hanako%demo", argc > 4 ? argv[4] : "kill", "body", {}, {}};
        vm::TArMastData rec;
        std::string toList;
        bool found = false;
        if (!vm::CheckSoushin(m, vm::texts().folderNames[3], conn.nickname, conn.siteName,
                              store.MasterCount(), rec, toList, found, msg))
            return 5;
        vm::SendOperations sender(client, hosts, conn);
        if (!sender.SoushinJikkou(rec, toList, msg)) return 6;
        // As the compose window does once the service has accepted it.
        if (!store.AddMaster(rec, &msg)) return 7;
        store.JournalRows({store.MasterCount() - 1});
    } else {
        vm::FetchOperations fetch(client, hosts, conn, store);
        PrintingView view;
        fetch.setView(&view);
        vm::AttachmentDownloader downloader(transport, argv[2]);
        fetch.setDownloader([&downloader](const std::string& host, const std::string& toUser,
                                          const std::string& toNo, const std::string& names,
                                          std::string& m) {
            downloader.DownloadTenpu(host, toUser, toNo, names, m);
        });
        fetch.setMissingDownloader([&downloader](const std::string& host, const std::string& toUser,
                                                 const std::string& toNo, const std::string& names,
                                                 std::string& m) {
            downloader.DownloadMissing(host, toUser, toNo, names, m);
        });
        fetch.setMissingRetrier([&downloader](const std::string& host, std::string& m) {
            downloader.RetryMissing(host, m);
        });
        for (int i = 0; i < fetches; ++i) fetch.SaishinShutoku(false, msg);
    }
    (void)!::write(1, "HELD\n", 5);
    return store.SaveMaster(msg) ? 0 : 8;
}
