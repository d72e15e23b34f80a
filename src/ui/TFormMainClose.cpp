// Closing the main window while a job runs. The windows stay usable during a
// request, so a close can arrive in the middle of a fetch or a send; saving
// then would miss what the operation still adds to the table (with GETDEL the
// service has already let go of those messages). The close waits until the
// last job's continuation has ended (the runner's idle), then runs as usual.
// Further close requests in between are the same close, still waiting.
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "TFormMain.h"
#include "core/Texts.h"
#include "mail/QtCp932.h"
#include "transport/JobRunner.h"

namespace vm {
namespace {

// How soon a close looks again while a dialog opened since it was asked is
// still open (a modal loop deeper than the close's).
constexpr int kCloseRecheckMs = 50;

const std::string& ClosingText() {
    static const std::string text = jp("終了処理中：通信が終わるのを待っています");
    return text;
}

}  // namespace

// A body changed in the viewer is asked about before the close saves the
// table; 保存しないで終了 saves nothing, so it asks nothing.
bool TFormMain::closeSettlesBodyChange() {
    return !saveOnClose_ || settleBodyChange();
}

bool TFormMain::closeMustWait() {
    if (!closeWaiting_ && jobs_->running() == 0) return false;
    if (!closeWaiting_) {
        WriteLog("FormClose : waiting for the request under way");
        closeWaiting_ = true;
        closeLevel_ = QThread::currentThread()->loopLevel();
    }
    setStatusText(ClosingText());
    return true;
}

void TFormMain::closeWhenRequestsEnd() {
    if (!closeWaiting_) return;
    setStatusText(ClosingText());
    // The runner calls again when its last job has ended.
    if (jobs_->running() > 0) return;
    // A dialog a continuation opened is answered before the window goes.
    if (QThread::currentThread()->loopLevel() > closeLevel_) {
        QTimer::singleShot(kCloseRecheckMs, this, &TFormMain::closeWhenRequestsEnd);
        return;
    }
    closeWaiting_ = false;
    close();
}

// The save of the close, before anything of the close runs. A failure (a
// full disk, say) is never dropped: the journal still holds what this run
// received, so ending keeps it for the next start, and staying open lets the
// user make room and close again.
bool TFormMain::saveBeforeClose() {
    if (!saveOnClose_ || closeSaveDone_) return true;
    std::string msg;
    bool saved = false;
    try {
        saved = store_.SaveMaster(msg);
    } catch (...) {
        WriteLog("Error : SaveMaster");
    }
    if (saved) {
        closeSaveDone_ = true;
        return true;
    }
    WriteLog(msg);
    setStatusText(msg);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmora"),
                    QStringLiteral("メッセージを保存できませんでした。\n%1\n\n"
                                   "この起動で受け取ったメッセージは受信記録 %2 に残っているか"
                                   "サイトに残してあり、次の起動で取り戻されます。\n"
                                   "ディスクの空きを作ってから保存し直すには、開いたままにして"
                                   "もう一度閉じてください。")
                        .arg(FromCp932(msg), QString::fromStdString(store_.journalPath())),
                    QMessageBox::NoButton, this);
    QPushButton* stay = box.addButton(QStringLiteral("開いたままにする"), QMessageBox::RejectRole);
    box.addButton(QStringLiteral("保存せずに終了する"), QMessageBox::AcceptRole);
    box.setDefaultButton(stay);
    box.exec();
    if (box.clickedButton() == stay) {
        WriteLog("FormClose : stays open after the failed save");
        return false;
    }
    WriteLog("FormClose : ends without saving; the journal is kept");
    closeSaveDone_ = true;
    return true;
}

void TFormMain::tellJournalUnreadable(const std::string& msg) {
    // Not modal for the code: the start goes on while the box is up.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Velmora"), FromCp932(msg),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("journalUnreadableBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace vm
