// Creation, first show and close of the main window, its menus and the
// links to the other windows.
#include "TFormMain.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include "Images.h"
#include "TFormMainArchive.h"
#include "TFormMemo.h"
#include "TFormMessage.h"
#include "TFormVersion.h"
#include "TransportSwitch.h"
#include "claim/TFormClaim.h"
#include "compose/TFormNewMsg.h"
#include "core/Log.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "mail/QtCp932.h"
#include "protocol/HostOperations.h"
#include "protocol/ServiceClient.h"
#include "protocol/TrustAskingTransport.h"
#include "store/MasterTable.h"
#include "store/Outbox.h"
#include "transport/CurlTransport.h"
#include "transport/JobRunner.h"
#include "widgets/Caption.h"
#include "widgets/SimpleStatusBar.h"

namespace vm {

const QString TFormMain::kPasswordMask = QStringLiteral("＊＊＊＊＊");

TFormMain::TFormMain(SettingsFactory settings, SecretBox& secrets, QWidget* parent)
    : QMainWindow(parent),
      settings_(std::move(settings)),
      secrets_(secrets),
      startDir_(QDir::currentPath().toStdString()),
      store_(startDir_) {
    setObjectName(QStringLiteral("FormMain"));
    buildWindow();
    createServiceClient();
    installFetch();
    installFeedback();
    installArchive();
    store_.setView(this);
    connectHandlers();
    connectClaimHandlers();
    connectSiteListHandlers();

    // FormCreate
    readSettings();
    MenuDebug->setVisible(false);
    setWindowIcon(AppIcon());
    ClearViewer();
    saveOnClose_ = true;
    TreeV->expandAll();
    LViewData->header()->resizeSection(kColIndex, 1);
    EdIntervalChange();
    setStatusText({});
}

TFormMain::~TFormMain() {
    // Closing a shown window lays its list out once more, and the list reads
    // the table, a member that is gone by the time ~QWidget closes the window:
    // close it while the table is still here.
    hide();
    // The list reads archived records through the archive's parts.
    listModel_->setRecordRows({});
    listModel_->setSource({});
    archiveParts_.reset();
    store_.setView(nullptr);
}

void TFormMain::setWindows(TFormNewMsg* newMsg, TFormMemo* memo, TFormMessage* message,
                           TFormClaim* claim, TFormTenpu* tenpu, TFormVersion* version) {
    newMsg_ = newMsg;
    memo_ = memo;
    message_ = message;
    claim_ = claim;
    tenpu_ = tenpu;
    version_ = version;
    client_->setWaitIndicator(message);
    setFetchWaitIndicator(message);
    linkRedownload();
    linkNewMsg();
    if (claim_) {
        claim_->setRunner(jobStep());
        claim_->setReported([this](const std::string& msg) { setStatusText(msg); });
    }
}

void TFormMain::connectHandlers() {
    connect(MenuExit, &QAction::triggered, this, &QWidget::close);
    connect(MenuNoSave, &QAction::triggered, this, &TFormMain::MenuNoSaveClick);
    connect(E1, &QAction::triggered, this, &TFormMain::E1Click);
    connect(MenuVersion, &QAction::triggered, this, &TFormMain::MenuVersionClick);
    connect(MenuDebug, &QAction::triggered, this, &TFormMain::MenuDebugClick);
    connectReplyHandlers();
    connect(BtGet, &QToolButton::clicked, this, &TFormMain::BtGetClick);
    connect(BtSetsuzoku, &QPushButton::clicked, this, &TFormMain::BtSetsuzokuClick);
    connect(BtForgetKey, &QPushButton::clicked, this, &TFormMain::forgetPinnedKeys);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    connect(CkStop, &QCheckBox::clicked, this, &TFormMain::CkStopClick);
    connect(EdInterval, &QLineEdit::textChanged, this, &TFormMain::EdIntervalChange);
    connectPasswordHandlers();
    connect(EdSiteName, &QLineEdit::textEdited, this, [this](const QString& t) {
        conn_.siteName = ToCp932(t);
        namesUnchecked_ = true;
    });
    connect(EdNickname, &QLineEdit::textEdited, this, [this](const QString& t) {
        conn_.nickname = ToCp932(t);
        namesUnchecked_ = true;
    });
    connect(CkNokosu, &QCheckBox::toggled, this, [this](bool on) { conn_.nokosu = on; });
    // Requests read the directory from the client, on any thread.
    connect(EdDirectoryHost, &QLineEdit::textChanged, this, [this](const QString& t) {
        conn_.directoryHost = ToCp932(t);
        client_->setDirectoryHost(conn_.directoryHost);
        showProtection();
    });
    connect(TreeV, &QTreeWidget::itemClicked, this, [this] { TreeVClick(); });
}

void TFormMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (firstShowDone_) return;
    // Set before FormShow runs, so a further show event arriving during the start cannot load the
    // table twice.
    firstShowDone_ = true;
    FormShow();
}

void TFormMain::FormShow() {
    applyPaneSizes();
    // Lines noted while the log window did not exist yet.
    for (const auto& line : pendingLogLines_) WriteLog(line);
    pendingLogLines_.clear();
    try {
        std::string msg;
        store_.ReadMaster(msg);
    } catch (...) {
        WriteLog("Error : ReadMaster");
    }
    std::string recovered;
    try {
        // What the last run received but never saved (it ended abnormally or
        // without saving) comes back, and is saved at this run's close.
        store_.RecoverJournal(recovered);
    } catch (...) {
        WriteLog("Error : RecoverJournal");
    }
    // Copies of files no waiting message or draft names any more (sent,
    // deleted, a queue a kill cut short); kept while the table may be short.
    if (!store_.readFailed() && !store_.journalUnreadable()) Outbox(store_).RemoveUnheld();
    const std::string archived = openArchive();
    selectTreeNode(kInbox);
    TreeVClick();
    if (!recovered.empty() || !archived.empty())
        setStatusText(recovered.empty() || archived.empty() ? recovered + archived
                                                            : recovered + " | " + archived);
    if (store_.journalUnreadable()) tellJournalUnreadable(recovered);
    tellKeptDraft();
    setTimer1Enabled(true);
    Timer1Timer();
}

void TFormMain::closeEvent(QCloseEvent* e) {
    if (!closeSettlesBodyChange()) {
        e->ignore();
        return;
    }
    if (closeMustWait()) {
        e->ignore();
        return;
    }
    // What the compose window holds unsent goes to 草稿 before the save, so
    // the save carries it.
    if (!keepUnsentMessage()) {
        e->ignore();
        return;
    }
    if (!saveBeforeClose()) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
    emit formClosed();
}

void TFormMain::FormClose() {
    // A closed main window starts no more fetches.
    setTimer1Enabled(false);
    writeSettings();
    try {
        // Skipped when the close has already saved, and when the user chose to end without saving.
        if (saveOnClose_ && !closeSaveDone_) {
            std::string msg;
            store_.SaveMaster(msg);
        }
        tenpuList_.clear();
    } catch (...) {
        // Closing goes on: the connection settings are still written.
    }
    SaveConnectionSettings();
}

bool TFormMain::keepUnsentMessage() {
    if (!newMsg_ || !newMsg_->hasUnsentChanges()) return true;
    bool onDisk = true;
    bool kept = false;
    try {
        std::string stamp;
        kept = newMsg_->KeepUnsentAsDraft(stamp, &onDisk);
        if (kept) {
            WriteLog("FormClose : unsent message kept in drafts " + stamp);
            SettingsKey key(settings_);
            key.writeCp932(settings::kSetting, settings::kNewMsgKeptDraft, stamp);
        }
    } catch (...) {
        WriteLog("ERROR : keepUnsentMessage");
    }
    // The table refused the draft (full, or the text too long): closing
    // would lose the text, so the user decides.
    if (!kept) return askToDiscardUnsent(newMsg_->statusText());
    // A close that saves writes the draft into Master.dat; one that does
    // not would lose it, as its journal line is not on the disk.
    if (onDisk || saveOnClose_) return true;
    WriteLog("FormClose : the kept draft is on no disk");
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmora"),
                    QStringLiteral("書きかけのメッセージを草稿として記録できませんでした。\n%1\n\n"
                                   "保存しないで終了すると、このメッセージは失われます。")
                        .arg(QString::fromStdString(store_.journalPath())),
                    QMessageBox::NoButton, this);
    QPushButton* stay = box.addButton(QStringLiteral("開いたままにする"), QMessageBox::RejectRole);
    QPushButton* save = box.addButton(QStringLiteral("保存して終了する"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("破棄して終了する"), QMessageBox::DestructiveRole);
    box.setDefaultButton(stay);
    box.exec();
    if (box.clickedButton() == stay) {
        WriteLog("FormClose : stays open to keep the draft");
        return false;
    }
    if (box.clickedButton() == save) saveOnClose_ = true;
    return true;
}

bool TFormMain::askToDiscardUnsent(const QString& why) {
    WriteLog("FormClose : the unsent message could not be kept");
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmora"),
                    QStringLiteral("書きかけのメッセージを草稿として記録できませんでした。\n%1\n\n"
                                   "終了すると、このメッセージは失われます。")
                        .arg(why),
                    QMessageBox::NoButton, this);
    QPushButton* stay = box.addButton(QStringLiteral("開いたままにする"), QMessageBox::RejectRole);
    box.addButton(QStringLiteral("破棄して終了する"), QMessageBox::DestructiveRole);
    box.setDefaultButton(stay);
    box.exec();
    if (box.clickedButton() != stay) return true;
    WriteLog("FormClose : stays open to keep the unsent message");
    return false;
}

void TFormMain::tellKeptDraft() {
    static const std::string kKept = jp("前回終了時の書きかけのメッセージを草稿に保存しました : ");
    SettingsKey key(settings_);
    const std::string stamp = key.readCp932(settings::kSetting, settings::kNewMsgKeptDraft);
    if (stamp.empty()) return;
    // Emptied before the message is shown, so one kept draft is announced at one start only.
    key.writeCp932(settings::kSetting, settings::kNewMsgKeptDraft, {});
    WriteLog(kKept + stamp);
    setStatusText(kKept + stamp);
}

// Leaves through the ordinary closeEvent, so its questions can still appear, and FormClose still
// writes the window and connection settings.
void TFormMain::MenuNoSaveClick() {
    saveOnClose_ = false;
    close();
}

void TFormMain::MenuVersionClick() {
    if (version_) version_->show();
}

void TFormMain::MenuDebugClick() {
    if (memo_) memo_->show();
}

void TFormMain::WriteLog(const std::string& text) {
    // The qualification matters: a plain WriteLog would name this member and recurse without end.
    vm::WriteLog(text);
}

void TFormMain::setStatusText(const std::string& cp932) {
    StatusBar->setCp932(cp932);
}

QString TFormMain::statusText() const {
    return StatusBar->text();
}

void TFormMain::setLabelJikoku(const std::string& stamp) {
    LabelJikoku->setText(FromCp932(stamp));
}

std::string TFormMain::DirectoryHost() const {
    return ToCp932(EdDirectoryHost->text());
}

void TFormMain::showConnection() {
    LabelHost->setText(FromCp932(conn_.host));
    LabelSysUser->setText(FromCp932(conn_.sysUser));
    LabelDynamic->setText(FromCp932(conn_.dynamic));
    if (EdSiteName->text() != FromCp932(conn_.siteName))
        EdSiteName->setText(FromCp932(conn_.siteName));
    if (EdNickname->text() != FromCp932(conn_.nickname))
        EdNickname->setText(FromCp932(conn_.nickname));
    CkNokosu->setChecked(conn_.nokosu);
    showProtection();
    // Names typed since the last check may name nobody: the caption keeps
    // the account it named until a check accepts them.
    if (!namesUnchecked_) {
        captionNickname_ = conn_.nickname;
        captionSite_ = conn_.siteName;
    }
    setWindowTitle(AccountCaption(QStringLiteral("Velmoraメッセージ(簡略版)"), captionNickname_,
                                  captionSite_));
}

}  // namespace vm
