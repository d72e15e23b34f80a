#pragma once
// Messages, their attachments, their copies in the recipients' mailboxes and
// the read confirmations on those copies, as kept in the database.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Accounts.h"
#include "AttachmentFiles.h"
#include "Database.h"

namespace vm::service {

// What a sender hands over; CP932 bytes as received.
struct Letter {
    std::string toName, toList, cc, replyTo;
    std::string fromDate, title, honbun, kankei, shubetsu;
};

struct Upload {
    std::string name;  // a stored name, already cut to its name part
    // Received and finished (see StoredFile); none for a file beyond the
    // number a letter may carry, which is refused before it is stored.
    std::shared_ptr<StoredFile> file;
};

// A stored attachment: the name of its file in the attachment folder, or,
// in rows of a database from before files, its bytes.
struct StoredAttachment {
    std::string file;
    std::string data;
};

class Mailbox {
  public:
    explicit Mailbox(Database& db) : db_(db) {}

    // Stores the letter, rows for its files and one copy per recipient, all
    // or nothing; the files are kept once that is committed (else removed).
    // File names are made unique within the letter. Returns the letter's id.
    // A letter the sender stamped (`stamped`: the stamp is the sender's own)
    // that is already stored with the same stamp, recipients, texts and
    // file names and sizes is the same send repeated after a lost answer:
    // nothing is stored again, `repeated` is set and its id returned.
    int64_t deliver(const Member& sender, const Letter& letter,
                    const std::vector<Member>& recipients, std::vector<Upload> files,
                    const std::string& receivedAt, bool stamped = false, bool* repeated = nullptr);

    // The answer lines (CR LF ended) of the copies waiting for `me`: those
    // handed over by the last fetch with `take` first, then the others, oldest
    // first, as many as fit in `maxBytes` (at least one). Either way each
    // answered copy is marked fetched (it may be confirmed from then on);
    // without `take` nothing else changes. With `take`, in the same
    // transaction, the answered copies handed over before are taken (no
    // longer offered) and the other answered ones become handed over: the
    // client cannot say it has stored an answer, so a copy is answered once
    // more, at the next fetch, before it is let go. What did not fit stays as
    // it was. Attachments stay downloadable either way.
    std::string fetch(const Member& me, bool take, int64_t nowEpoch, size_t maxBytes, int* count);

    // The attachment named exactly by one of `names`, of the copy numbered
    // `toNo` in a mailbox of `site`.
    std::optional<StoredAttachment> attachment(const Site& site, const std::string& toNo,
                                               const std::vector<std::string>& names);

    // Marks as read every copy of the sender's letters sent at `fromDate` that
    // lies in the reader's mailbox and was answered to the reader by a fetch
    // (no one else can have seen it yet). Member ids of 0 match nothing.
    // Whether a copy matched, it writes one row, so its time does not tell.
    void confirm(int64_t senderId, const std::string& fromDate, int64_t readerId,
                 const std::string& stamp);

    // The answer lines of confirmations not yet handed to `me`; each is handed once.
    std::string takeConfirmations(const Member& me, int* count);

    // Forgets copies taken before `takenBefore` whose confirmation, if any,
    // was already handed over, and copies never taken delivered before
    // `deliveredBefore`, then letters no copy refers to. The files of their
    // attachments are added to `files`, for the caller to remove once this
    // is committed.
    int purge(int64_t takenBefore, int64_t deliveredBefore, std::vector<std::string>* files);

  private:
    // The id of a stored letter equal to this one (see deliver), or 0.
    int64_t sameLetter(const Member& sender, const Letter& l, const std::string& tenpu,
                       const std::vector<Member>& recipients, const std::vector<Upload>& files);

    Database& db_;
};

}  // namespace vm::service
