#pragma once
// The outbox (送信待ち): messages kept to be sent when the service answers
// again. A waiting message is a record of the master table in the folder
// 送信待ち, written as a sent one is (FromDate and Soushinbi its stamp, kept
// for every attempt, so the service recognises a repeat), and journalled like
// every record, so the queue survives a kill and a restart. Its Kakuninbi is
// "(送信待ち)" (WaitingText) until it is sent, when it becomes "(未読)" as a sent
// message's is. `Spare8` (which no earlier version interprets) is empty while
// it waits; once the service refused it, it holds the service's reason and
// the message waits for the user, not for the next flush.
//
// Its files are copies taken when it was queued, under
// Data/Outbox/<key>/<n>/<name> (n keeps their order, and two files of one
// name apart), where <key> is made from the record's content, which never
// changes while it waits: a file moved or deleted meanwhile changes nothing.
//
// An earlier version reads such a record as one of a folder it does not know:
// it lists it under the root メッセージ only (its フォルダー says 送信待ち, its
// 確認日 "(送信待ち)", which also keeps it from stamping the message as read
// when it is shown), counts it nowhere, never sends it, and writes it back
// unchanged at its save.
#include <string>
#include <vector>

#include "store/MasterStore.h"

namespace vm {

class Outbox {
  public:
    // `store` must outlive this object.
    explicit Outbox(MasterStore& store);

    // Data/Outbox beside Master.dat.
    std::string folder() const;
    // Where the copies of `rec`'s files lie (it need not exist).
    std::string filesDir(RecordView rec) const;
    // The copies of `rec`'s files in the order they were given (none when
    // it has none).
    std::vector<std::string> files(RecordView rec) const;

    // Queues `rec` (a message as the compose window sends it): the files
    // are copied first (flushed to disk), then the record goes into 送信待ち
    // and the journal. False, nothing queued, with `msg` saying why (a file
    // that cannot be read or copied, a full table); true when it is in the
    // table, `msg` then empty or saying that the journal did not take it
    // (it is kept until the save, as any record).
    // A file already in the folder of a message with this key (the one
    // the message was opened from) is taken as it is.
    bool Queue(TArMastData rec, const std::vector<std::string>& files, std::string& msg);

    // The rows the next flush sends, oldest stamp first (of equal stamps in
    // row order): waiting, not refused.
    std::vector<int> Waiting() const;
    // The row is a message of 送信待ち (refused or not).
    bool holds(int row) const;
    // The service accepted the message at `row`: it moves to 送信箱 with
    // Kakuninbi "(未読)" (journalled), and its copies go. False when the
    // journal did not take it.
    bool Sent(int row);
    // The message at `row` leaves the queue as a draft to be changed (its
    // Kakuninbi "(未読)" again, its stamp and copies kept).
    bool ToDraft(int row);
    // The service refused it: `reason` into Spare8 (journalled).
    bool Refused(int row, const std::string& reason);
    // Removes the copies no record of 送信待ち or 草稿 (a waiting message
    // opened to be changed) names, and a copy a kill cut short: for the
    // start, after the journal was taken back. Returns how many went.
    int RemoveUnheld();

  private:
    std::string keyOf(RecordView rec) const;
    MasterStore& store_;
};

// "(送信待ち)", the Kakuninbi of a waiting message.
const std::string& WaitingText();

// What the list's 確認日 and the viewer's 確認時刻 show of `rec`: for a
// message of 送信待ち the service refused, the service's reason; else its
// Kakuninbi.
std::string_view ConfirmationText(RecordView rec);

// The text of the status bar and the desktop notice when the service refused
// waiting messages: "送信できなかったメッセージ : N 件 (送信待ち) " and the
// reason of the last one.
std::string RefusedText(int count, const std::string& lastReason);

}  // namespace vm
