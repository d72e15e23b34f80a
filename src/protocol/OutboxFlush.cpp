#include "OutboxFlush.h"

#include <set>

#include "core/Log.h"
#include "core/Texts.h"
#include "protocol/SendOperations.h"

namespace vm {
namespace {

// The request got no answer to judge the message by: it waits for the next
// flush (under the same stamp, so a repeat of one that did arrive is known).
bool NoAnswer(const std::string& msg, bool mayHaveArrived) {
    const Texts& t = texts();
    return mayHaveArrived || IsConnectionError(msg) || msg == t.tsuushinChuushi ||
           msg == t.hostMisettei;
}

}  // namespace

// One flush from its start to its end; the send under way is `rec` from
// `row`, with its files, and its outcome once the request has ended.
struct OutboxFlush::Run {
    Connection account;
    Done done;
    Result result;
    std::set<int> tried;
    int row = -1;
    TArMastData rec;
    std::vector<std::string> files;
    bool accepted = false;
    bool mayHaveArrived = false;
    std::string msg;
};

OutboxFlush::OutboxFlush(ServiceClient& client, MasterStore& store)
    : client_(client),
      store_(store),
      outbox_(store),
      runner_([](const std::function<void()>& work, const std::function<void()>& then) {
          work();
          then();
      }) {}

bool OutboxFlush::Flush(const Connection& account, Done done) {
    if (running_) return false;
    running_ = true;
    auto run = std::make_shared<Run>();
    run->account = account;
    run->done = std::move(done);
    WriteLog("OutboxFlush");
    next(run);
    return true;
}

void OutboxFlush::next(const std::shared_ptr<Run>& run) {
    int row = -1;
    for (int r : outbox_.Waiting())
        if (!run->tried.contains(r)) {
            row = r;
            break;
        }
    if (row < 0) return end(run);
    if (goOn_ && !goOn_()) {
        run->result.stoppedBy = "closing";
        return end(run);
    }
    run->tried.insert(row);
    run->row = row;
    run->rec = TArMastData(store_.at(row));
    run->files = outbox_.files(run->rec);
    ServiceClient& client = client_;
    runner_(
        [&client, run] {
            // The message as it was queued: its stamp, recipients and files.
            SendOperations send(client, run->account);
            const std::string toList(run->rec[slot::ToList]);
            run->msg.clear();
            run->accepted =
                send.SoushinJikkou(run->account, &run->files, run->rec, toList, run->msg);
            run->mayHaveArrived = send.mayHaveArrived();
        },
        [this, run] { settle(run); });
}

void OutboxFlush::settle(const std::shared_ptr<Run>& run) {
    const int row = run->row;
    // The row is read again: the user may have opened or deleted the message
    // meanwhile, and then its outcome changes nothing here.
    const bool same = outbox_.holds(row) &&
                      store_.at(row)[slot::Soushinbi] == run->rec[slot::Soushinbi] &&
                      store_.at(row)[slot::Honbun] == run->rec[slot::Honbun];
    if (run->accepted) {
        WriteLog("OutboxFlush : sent " + std::string(run->rec[slot::Soushinbi]));
        ++run->result.sent;
        if (same && !outbox_.Sent(row)) run->result.notJournalled = true;
        return next(run);
    }
    if (NoAnswer(run->msg, run->mayHaveArrived)) {
        WriteLog("OutboxFlush : no answer, the rest waits : " + run->msg);
        run->result.stoppedBy = run->msg;
        return end(run);
    }
    WriteLog("OutboxFlush : refused : " + run->msg);
    ++run->result.refused;
    run->result.lastReason = run->msg;
    if (same && !outbox_.Refused(row, run->msg)) run->result.notJournalled = true;
    next(run);
}

void OutboxFlush::end(const std::shared_ptr<Run>& run) {
    running_ = false;
    if (run->done) run->done(run->result);
}

}  // namespace vm
