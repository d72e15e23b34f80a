#include "Outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"

namespace vm {
namespace fs = std::filesystem;
namespace {

const std::string& FolderName(int id) {
    return texts().folderNames[static_cast<size_t>(id)];
}

// What a key is made of: every slot that goes out with the message or names
// it, none that a flush changes (Folder, Spare8).
constexpr int kKeyed[] = {slot::ToName,   slot::Title,     slot::Honbun,   slot::FromDate,
                          slot::FromName, slot::Soushinbi, slot::FromSite, slot::ToList,
                          slot::Kankei,   slot::Shubetsu,  slot::CC,       slot::BCC,
                          slot::ReplyTo};

// Copies still being made by Queue start with this; a kill leaves them.
constexpr char kPartial[] = ".new-";

bool Fsync(const fs::path& p, bool directory) {
    const int fd = ::open(p.c_str(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies `from` to `to`, both flushed to disk; false with the reason.
bool CopyWhole(const fs::path& from, const fs::path& to, std::string& why) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (!ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    if (!Fsync(to, false) || !Fsync(to.parent_path(), true)) {
        why = "fsync";
        return false;
    }
    return true;
}

}  // namespace

Outbox::Outbox(MasterStore& store) : store_(store) {}

std::string Outbox::folder() const {
    return fs::path(store_.masterPath()).parent_path().append("Outbox").string();
}

std::string Outbox::keyOf(RecordView rec) const {
    // FNV-1a over the keyed slots, each closed by a byte no slot holds
    // unescaped in a line (TAB): stable across runs and builds.
    std::uint64_t h = 1469598103934665603ull;
    const auto add = [&h](std::string_view bytes) {
        for (unsigned char c : bytes) {
            h ^= c;
            h *= 1099511628211ull;
        }
    };
    for (int s : kKeyed) {
        add(rec[s]);
        add("\t");
    }
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(h));
    return key;
}

std::string Outbox::filesDir(RecordView rec) const {
    return (fs::path(folder()) / keyOf(rec)).string();
}

std::vector<std::string> Outbox::files(RecordView rec) const {
    std::vector<std::string> out;
    const fs::path dir = filesDir(rec);
    for (int n = 0;; ++n) {
        std::error_code ec;
        fs::directory_iterator it(dir / std::to_string(n), ec);
        if (ec || it == fs::directory_iterator()) break;
        out.push_back(it->path().string());
    }
    return out;
}

bool Outbox::Queue(TArMastData rec, const std::vector<std::string>& files, std::string& msg) {
    static const std::string kUnreadable = jp("添付ファイルを送信待ちに写せません : ");
    msg.clear();
    rec.set(slot::Folder, FolderName(kOutbox));
    rec.set(slot::Kakuninbi, WaitingText());
    rec.set(slot::Spare8, {});
    const fs::path dir = filesDir(rec);
    // The copies are made aside and put in place whole, so a record never
    // names a folder a kill left half written. A file taken from this
    // folder (the message opened from it) is copied from where it lies.
    const fs::path partial = fs::path(folder()) / (kPartial + keyOf(rec));
    std::error_code ec;
    fs::remove_all(partial, ec);
    for (size_t n = 0; n < files.size(); ++n) {
        const fs::path from(files[n]);
        std::string why;
        if (!CopyWhole(from, partial / std::to_string(n) / from.filename(), why)) {
            fs::remove_all(partial, ec);
            msg = kUnreadable + files[n];
            WriteLog(msg + " (" + why + ")");
            return false;
        }
    }
    fs::remove_all(dir, ec);
    if (!files.empty()) {
        fs::rename(partial, dir, ec);
        if (ec || !Fsync(folder(), true)) {
            fs::remove_all(partial, ec);
            msg = kUnreadable + dir.string();
            WriteLog(msg);
            return false;
        }
    }
    if (!store_.AddMaster(rec, &msg)) {
        fs::remove_all(dir, ec);
        return false;
    }
    if (!store_.JournalRows({store_.MasterCount() - 1}))
        msg = MasterStore::ChangeNotJournalledText();
    WriteLog("Outbox : queued " + std::string(rec[slot::Soushinbi]));
    return true;
}

bool Outbox::holds(int row) const {
    return row >= 0 && row < store_.MasterCount() && store_.folderOf(row) == kOutbox;
}

std::vector<int> Outbox::Waiting() const {
    std::vector<int> rows;
    for (int row = 0; row < store_.MasterCount(); ++row)
        if (holds(row) && store_.at(row)[slot::Spare8].empty()) rows.push_back(row);
    std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) {
        return store_.at(a)[slot::Soushinbi] < store_.at(b)[slot::Soushinbi];
    });
    return rows;
}

bool Outbox::Sent(int row) {
    const std::string dir = filesDir(store_.at(row));
    // "(未読)" first: a kill between the two leaves a waiting message, sent
    // again at the next flush (the service knows the repeat).
    const bool journalled = store_.ChangeSlot(row, slot::Kakuninbi, texts().midoku) &&
                            store_.ChangeSlot(row, slot::Folder, FolderName(kSent));
    // Only once the move is on the disk: a kill before it sends the message
    // again at the next flush (the service knows the repeat), with its files.
    if (journalled) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return journalled;
}

bool Outbox::ToDraft(int row) {
    const bool confirmed = store_.ChangeSlot(row, slot::Kakuninbi, texts().midoku);
    return store_.ChangeSlot(row, slot::Folder, FolderName(kDraft)) && confirmed;
}

bool Outbox::Refused(int row, const std::string& reason) {
    // Never empty: an empty Spare8 is a message still waiting.
    return store_.ChangeSlot(row, slot::Spare8, reason.empty() ? std::string("?") : reason);
}

int Outbox::RemoveUnheld() {
    std::set<std::string> held;
    for (int row = 0; row < store_.MasterCount(); ++row) {
        const int f = store_.folderOf(row);
        if (f == kOutbox || f == kDraft) held.insert(keyOf(store_.at(row)));
    }
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (held.contains(name)) continue;
        std::error_code rm;
        fs::remove_all(it->path(), rm);
        if (!rm) ++removed;
    }
    return removed;
}

const std::string& WaitingText() {
    static const std::string text = jp("(送信待ち)");
    return text;
}

std::string_view ConfirmationText(RecordView rec) {
    if (!rec[slot::Spare8].empty() && rec[slot::Folder] == FolderName(kOutbox))
        return rec[slot::Spare8];
    return rec[slot::Kakuninbi];
}

std::string RefusedText(int count, const std::string& lastReason) {
    static const std::string kRefused = jp("送信できなかったメッセージ : %d 件 (送信待ち) ");
    return FormatCount(kRefused, count) + lastReason;
}

}  // namespace vm
