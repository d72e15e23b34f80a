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
// "change KIND" does what the user does to up to four of hanako's letters
// titled "change", as
// the main window does it: read (shown, stamped and confirmed), move (to 重要),
// edit (本文 changed to "edited <ToNo>"), trash (to 削除済み), erase (deleted
// for good from 削除済み), or draft (草稿に保存 of a message titled "<title>
// <n>"). After each change has returned it writes "DONE " and the letter's
// ToNo (or the draft's title) and a line end; before a read confirmation goes
// out, "CONFIRM " and the ToNo. KIND "archive" moves hanako's letters titled
// "archive" into the archive by year (read first: their Kakuninbi stamped, a
// journalled change that sends nothing) and all of the archive back, writing
// "DONE IN <n>" and "DONE OUT <n>" after each move, and "STEP IN <k>" or
// "STEP OUT <k>" after each write k of a move (ArchiveStore's order), so a
// kill can be aimed just after one.
//
// "outbox" queues a message to hanako for each title given (one titled
// "nobody ..." to nobody%demo, whom the service does not know) as 後で送信
// does, writing "QUEUED <title>" once each is in the journal, then flushes
// the outbox (what earlier runs left waiting too) to its end.
//
//   kill_client [--fsize BYTES] fetch|fetch2|send <startDir> <directoryHost> [title]
//   kill_client change KIND <startDir> <directoryHost> [title]
//   kill_client outbox <startDir> <directoryHost> [title...]
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "attachfiles/AttachmentDownloader.h"
#include "core/Texts.h"
#include "protocol/FeedbackOperations.h"
#include "protocol/FetchOperations.h"
#include "protocol/HostOperations.h"
#include "protocol/OutboxFlush.h"
#include "protocol/SendOperations.h"
#include "store/ArchiveStore.h"
#include "store/MasterTable.h"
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

void Say(const std::string& what, std::string_view id) {
    const std::string line = what + " " + std::string(id) + "\n";
    (void)!::write(1, line.data(), line.size());
}

// The rows of hanako's letters titled "change" the change KIND applies to.
bool Applies(const std::string& kind, vm::RecordView r) {
    const auto& folders = vm::texts().folderNames;
    if (r[vm::slot::FromName] != "hanako" || r[vm::slot::Title] != "change") return false;
    const bool trashed = r[vm::slot::Folder] == folders[vm::kDeleted];
    if (kind == "read") return r[vm::slot::Kakuninbi] == vm::texts().midoku && !trashed;
    if (kind == "move") return r[vm::slot::Folder] != folders[vm::kImportant] && !trashed;
    if (kind == "edit") return !r[vm::slot::Honbun].starts_with("edited ");
    if (kind == "trash") return !trashed;
    return kind == "erase" && trashed;
}

// Up to four changes of KIND; false when one cannot be made.
bool Change(const std::string& kind, vm::MasterStore& store, vm::FeedbackOperations& feedback,
            const vm::Connection& conn, const std::string& title) {
    store.setFeedbackSender([&](int row) {
        Say("CONFIRM", store.at(row)[vm::slot::ToNo]);
        std::string msg;
        feedback.SendFeedBack(row, msg);
        return msg;
    });
    constexpr int kChanges = 4;
    if (kind == "draft") {
        for (int i = 0; i < kChanges; ++i) {
            const std::string name = title + " " + std::to_string(i);
            vm::NewMessage m{"hanako%demo", name, "draft body", {}, {}};
            vm::TArMastData rec;
            std::string toList, msg;
            bool found = false;
            // As 草稿に保存 does.
            if (!vm::CheckSoushin(m, vm::texts().folderNames[vm::kDraft], conn.nickname,
                                  conn.siteName, store.MasterCount(), rec, toList, found, msg) ||
                !store.AddMaster(rec, &msg) || !store.JournalRows({store.MasterCount() - 1}))
                return false;
            Say("DONE", name);
        }
        return true;
    }
    int done = 0;
    for (int row = 0; row < store.MasterCount() && done < kChanges; ++row) {
        if (!Applies(kind, store.at(row))) continue;
        const std::string toNo(store.at(row)[vm::slot::ToNo]);
        std::string msg;
        bool ok = true;
        if (kind == "read")
            ok = store.SetKakuninbi(row);
        else if (kind == "move")
            store.ChangeFolder(vm::texts().folderNames[vm::kImportant], {row});
        else if (kind == "edit")
            ok = store.ChangeSlot(row, vm::slot::Honbun, "edited " + toNo);
        else
            ok = !store.SakujoMessage({row}, msg).empty();
        if (!ok) return false;
        Say("DONE", toNo);
        ++done;
    }
    return true;
}

// KIND "archive": into the archive and back, as the windows do it.
bool ArchiveBothWays(vm::MasterStore& store, const std::string& startDir) {
    namespace slot = vm::slot;
    vm::ArchiveStore archive(store, startDir);
    std::string msg;
    if (!archive.Reconcile(msg)) return false;
    std::string direction = "IN";
    archive.setStopAfter([&direction](int step) {
        Say("STEP", direction + " " + std::to_string(step));
        return false;
    });
    std::vector<int> rows;
    for (int row = 0; row < store.MasterCount(); ++row) {
        const vm::RecordView r = store.at(row);
        if (store.isErased(row) || r[slot::FromName] != "hanako" || r[slot::Title] != "archive")
            continue;
        if (r[slot::Kakuninbi] == vm::texts().midoku &&
            !store.ChangeSlot(row, slot::Kakuninbi, "2026/04/02 00:00:00"))
            return false;
        rows.push_back(row);
    }
    const vm::ArchiveStore::MoveResult in = archive.Archive(rows);
    if (in.leftNotWritten > 0) return false;
    Say("DONE IN", std::to_string(in.moved));
    direction = "OUT";
    for (int year : archive.Years()) {
        const vm::MasterStore* y = archive.Year(year, msg);
        std::vector<int> back;
        for (int row = 0; y && row < y->MasterCount(); ++row)
            if (!y->isErased(row)) back.push_back(row);
        const vm::ArchiveStore::MoveResult out = archive.MoveBack(year, back, "");
        if (out.leftNotWritten > 0) return false;
        Say("DONE OUT", std::to_string(out.moved));
    }
    return true;
}

// KIND "outbox": queues the titles, then flushes.
bool QueueAndFlush(vm::MasterStore& store, vm::ServiceClient& client, const vm::Connection& conn,
                   char** titles, int count) {
    vm::Outbox outbox(store);
    for (int i = 0; i < count; ++i) {
        const std::string title = titles[i];
        const std::string to = title.starts_with("nobody") ? "nobody%demo" : "hanako%demo";
        vm::NewMessage m{to, title, "body", {}, {}};
        vm::TArMastData rec;
        std::string toList, msg;
        bool found = false;
        if (!vm::CheckSoushin(m, vm::texts().folderNames[vm::kSent], conn.nickname, conn.siteName,
                              store.MasterCount(), rec, toList, found, msg) ||
            !outbox.Queue(rec, {}, msg) || !msg.empty())
            return false;
        Say("QUEUED", title);
    }
    vm::OutboxFlush flush(client, store);
    bool settled = false;
    flush.Flush(conn, [&settled](const vm::OutboxFlush::Result& r) {
        settled = r.stoppedBy.empty() && !r.notJournalled;
    });
    return settled;
}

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
    std::string kind;
    if (argc > 2 && std::strcmp(argv[1], "change") == 0) {
        kind = argv[2];
        --argc;
        ++argv;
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
    if (std::strcmp(argv[1], "outbox") == 0) {
        if (!QueueAndFlush(store, client, conn, argv + 4, argc - 4)) return 12;
    } else if (kind == "archive") {
        if (!ArchiveBothWays(store, argv[2])) return 11;
    } else if (!kind.empty()) {
        vm::FeedbackOperations feedback(client, conn, store);
        if (!Change(kind, store, feedback, conn, argc > 4 ? argv[4] : "draft")) return 10;
    } else if (send) {
        vm::NewMessage m{"hanako%demo", argc > 4 ? argv[4] : "kill", "body", {}, {}};
        vm::TArMastData rec;
        std::string toList;
        bool found = false;
        if (!vm::CheckSoushin(m, vm::texts().folderNames[3], conn.nickname, conn.siteName,
                              store.MasterCount(), rec, toList, found, msg))
            return 5;
        vm::SendOperations sender(client, conn);
        if (!sender.SoushinJikkou(rec, toList, msg)) return 6;
        // As the compose window does once the service has accepted it.
        if (!store.AddMaster(rec, &msg)) return 7;
        store.JournalRows({store.MasterCount() - 1});
    } else {
        vm::FetchOperations fetch(client, conn, store);
        PrintingView view;
        fetch.setView(&view);
        vm::AttachmentDownloader downloader(client, argv[2]);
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
