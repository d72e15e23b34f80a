#pragma once
// A new message: the checks and the record of the compose window, the SENDWIN
// field list, and the send request with its one retry at a moved dynamic host.
#include <string>
#include <vector>

#include "Connection.h"
#include "ServiceClient.h"
#include "core/Record.h"

namespace vm {

// What the compose window holds (CP932; the body with CR LF line breaks).
struct NewMessage {
    std::string atesaki;  // the recipient field as typed
    std::string title;
    std::string honbun;
    std::string kankei;
    std::string shubetsu;
    bool operator==(const NewMessage&) const = default;
};

// The record of a new message, written aside: nothing here touches the
// master table. Input: the window's fields, `mode` "送信箱" (send) or "草稿"
// (draft), the user's nickname and site, and `row`, the row the record is
// meant for (its RecNo until it is appended). An empty title becomes
// "(No Subject)" in `in` when there are recipients, so the window can show
// it. A recipient without a site is written in full with `siteName`.
// Output: true with `rec` filled, `toList` the joined recipients when
// there are two or more (else empty), and `msg` empty; false with
// "宛先未指定" (draft without recipients), "宛先エラー", or texts().recordTooLong
// (a record whose Master.dat line no load could take), and `rec` unchanged.
// One clock reading stamps FromDate and, for a send, Soushinbi, so the
// stamp the service gets as FROMDATE is the one the read confirmation of
// this record is matched by.
bool CheckSoushin(NewMessage& in, const std::string& mode, const std::string& nickname,
                  const std::string& siteName, int row, TArMastData& rec, std::string& toList,
                  bool& found, std::string& msg);

// The record of a draft kept as the window holds it, recipients unchecked
// (`atesaki` stored as typed): what is written is never lost for want of a
// recipient when the program ends. FromDate is the clock now.
TArMastData KeptDraft(const NewMessage& in, const std::string& nickname,
                      const std::string& siteName, int row);

// Appends COMMAND ... USERPASS of the SENDWIN field list, read from `rec`.
void SetStrList(const TArMastData& rec, const std::string& command, const std::string& toList,
                const std::string& password, std::vector<std::string>& fields);

class SendOperations {
  public:
    // Both must outlive this object; `conn` is the window's account.
    SendOperations(ServiceClient& client, const Connection& conn);

    // One SENDWIN request for every recipient of `rec` (multipart with the
    // files of TenpuList, which the client decides), with the client's one
    // retry at a moved dynamic host (ServiceClient::SendToAccount). True when the
    // answer's body holds "送信受付完了". `msg`: the status text after
    // "OK(PGM)", "送信完了" for an empty one, or why it failed.
    bool SoushinJikkou(const TArMastData& rec, const std::string& toList, std::string& msg);
    // The same from a job's worker: the account and the files (nullptr:
    // TenpuList) as they were when the send started, never the window's.
    bool SoushinJikkou(const Connection& account, const std::vector<std::string>* files,
                       const TArMastData& rec, const std::string& toList, std::string& msg);
    // The host the last request of SoushinJikkou went to (the one whose
    // answer `msg` tells).
    const std::string& lastHost() const { return lastHost_; }
    // The last SoushinJikkou was not accepted, but a request of it went out
    // whole and got no answer: the service may have delivered the message.
    bool mayHaveArrived() const { return mayHaveArrived_; }
    // The last SoushinJikkou got no answer for want of a connection
    // (AccountReply::unreachable).
    bool unreachable() const { return unreachable_; }

  private:
    ServiceClient& client_;
    const Connection& conn_;
    std::string lastHost_;
    bool mayHaveArrived_ = false;
    bool unreachable_ = false;
};

}  // namespace vm
