// What the claim window reports: the record it shows and the request.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <memory>
#include <stdexcept>

#include "TFormClaim.h"
#include "core/Cp932.h"
#include "core/TextRoutines.h"
#include "mail/QtCp932.h"
#include "protocol/ClaimOperations.h"
#include "store/MasterStore.h"

namespace vm {
namespace {

QString Shown(std::string_view cp932) {
    return FromCp932(cp932);
}

}  // namespace

void TFormClaim::link(const MasterStore& store, ServiceClient& client) {
    store_ = &store;
    client_ = &client;
}

void TFormClaim::SetClaimRecord(int row) {
    if (!store_) throw std::logic_error("claim window not linked");
    // Rows past the last record are empty: nothing there to report.
    if (row < 0 || row >= store_->MasterCount()) throw std::out_of_range("no record at row");
    const RecordView rec = store_->at(row);
    claimIndex_ = row;
    EditFromName->setText(Shown(rec[slot::FromName]));
    EditTitle->setText(Shown(rec[slot::Title]));
    EditFromDate->setText(Shown(rec[slot::Soushinbi]));
    EditDate->setText(Shown(rec[slot::FromDate]));
    // One line: the stored body's breaks show as spaces.
    std::string honbun(rec[slot::Honbun]);
    ReplaceAll(honbun, "\r\n", " ");
    EditHonbun->setText(Shown(honbun));
    EditToName->setText(Shown(rec[slot::ToName]));
    EditKankei->setText(Shown(rec[slot::Kankei]));
    EditShubetsu->setText(Shown(rec[slot::Shubetsu]));
}

ClaimMarks TFormClaim::marks() const {
    ClaimMarks marks;
    marks.kankei = CkKankei->isChecked();
    marks.shubetsu = CkShubetsu->isChecked();
    marks.comment = Utf8ToCp932(
        MemoComment->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n")).toStdString());
    return marks;
}

bool TFormClaim::ClaimReport(std::string& msg) {
    if (!store_ || !client_) {
        msg = ClaimErrorText();
        return false;
    }
    return vm::ClaimReport(*client_, store_->at(claimIndex_), marks(), msg);
}

void TFormClaim::reportAsJob() {
    auto msg = std::make_shared<std::string>();
    const auto told = [this, msg] {
        claimMessage_ = *msg;
        if (reported_) reported_(claimMessage_);
    };
    if (!store_ || !client_) {
        *msg = ClaimErrorText();
        told();
        return;
    }
    // The fields of the record shown, taken now: the table may change
    // while the report runs.
    const std::vector<std::string> fields = ClaimFields(store_->at(claimIndex_), marks());
    ServiceClient& client = *client_;
    runner_([&client, fields, msg] { vm::ClaimReport(client, fields, *msg); }, told);
}

}  // namespace vm
