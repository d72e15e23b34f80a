// Read confirmations from the main window: a received message shown for the
// first time is confirmed to its sender, and every fetch collects the
// confirmations of the user's sent messages, which the list and the viewer
// then show at once.
#include <QLabel>
#include <algorithm>
#include <memory>

#include "TFormMain.h"
#include "core/Cp932.h"
#include "core/Log.h"
#include "core/Record.h"
#include "mail/MessageListModel.h"
#include "mail/QtCp932.h"
#include "protocol/FeedbackOperations.h"
#include "protocol/ServiceClient.h"
#include "transport/JobRunner.h"

namespace vm {

// The operations, and what they change in the window.
struct TFormMain::FeedbackParts : FeedbackView {
    explicit FeedbackParts(TFormMain& w) : w(w), feedback(w.client(), w.connection(), w.store()) {
        feedback.setView(this);
    }
    void setStatusText(const std::string& text) override { w.setStatusText(text); }
    void confirmationsApplied(const std::vector<int>& rows) override { w.showConfirmations(rows); }

    TFormMain& w;
    FeedbackOperations feedback;
};

void TFormMain::installFeedback() {
    feedbackParts_ = std::make_shared<FeedbackParts>(*this);
    feedbackParts_->feedback.setRunner(jobStep());
    // The confirmation is a job: the message is on the disk as read already,
    // and what the service answers changes nothing but the trace.
    store_.setFeedbackSender([this](int row) {
        auto msg = std::make_shared<std::string>();
        const Connection reader = conn_;
        const std::string directory = client_->directoryHost();
        const TArMastData rec(store_.at(row));
        FeedbackOperations& ops = feedbackParts_->feedback;
        jobs_->run(
            [&ops, reader, directory, rec, msg] { ops.SendFeedBack(reader, directory, rec, *msg); },
            [msg] { vm::WriteLog(*msg); });
        return std::string(".SendFeedBack:" + std::to_string(row));
    });
}

void TFormMain::collectFeedBack(const Connection& account, std::string msg,
                                std::function<void(std::string msg)> done) {
    feedbackParts_->feedback.GetFeedBack(
        account, std::move(msg),
        [done = std::move(done)](bool, std::string text) { done(std::move(text)); });
}

void TFormMain::showConfirmations(const std::vector<int>& changedRows) {
    std::vector<int> rows = changedRows;
    std::sort(rows.begin(), rows.end());
    auto changed = [&rows](int record) {
        return std::binary_search(rows.begin(), rows.end(), record);
    };
    // Only 送信箱 and the root list sent records; other lists hold none of them.
    const std::vector<int>& listed = listModel_->recordRows();
    for (int i = 0; i < int(listed.size()); ++i)
        if (changed(listed[i])) listModel_->refreshRow(i);
    if (shownRecord_ >= 0 && changed(shownRecord_))
        LabelUptime->setText(FromCp932(store_.at(shownRecord_)[slot::Kakuninbi]));
}

}  // namespace vm
