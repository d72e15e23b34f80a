#pragma once
// The compose window: recipients, subject, body, relationship and kind. It
// saves drafts and sends through the main window's service client; the new
// record reaches the master table only once it is stored (draft) or the
// service accepted it (send).
#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Record.h"
#include "protocol/SendOperations.h"
#include "widgets/SettingsKey.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QCompleter;
class QStringListModel;

namespace vm {

class AddressBook;
class JobRunner;
class MasterStore;
class SimpleStatusBar;
class TFormTenpu;

class TFormNewMsg : public QMainWindow {
    Q_OBJECT
  public:
    // FormCreate: the stored place and recipient field, empty body, both
    // lists filled with their default items.
    explicit TFormNewMsg(SettingsFactory settings, QWidget* parent = nullptr);
    ~TFormNewMsg() override;

    // The main window's parts this window works on; all must outlive it.
    struct Links {
        MasterStore* store = nullptr;
        std::vector<std::string>* tenpuList = nullptr;  // TenpuList: emptied once sent
        Connection* conn = nullptr;                     // EdNickname, EdSiteName ...
        ServiceClient* client = nullptr;
        // Runs the send's request off the GUI thread; without it the send
        // runs to its end at once.
        JobRunner* jobs = nullptr;
        TFormTenpu* tenpu = nullptr;
        // After a send was accepted and filed: the main window shows 送信箱
        // with the new message, the message in its status bar, the counts.
        std::function<void(const std::string& msg)> showSent;
        // After a message went to 送信待ち: the counts, the message.
        std::function<void(const std::string& msg)> showQueued;
    };
    void link(Links links);

    // Fills the fields for a reply or a resend (CP932; body with CR LF).
    // The kind box, the attachments and everything else keep what they held.
    void fill(const std::string& atesaki, const std::string& title, const std::string& kankei,
              const std::string& honbun);
    // Fills the fields for a forward: no recipient, the subject and body
    // given, and `files` (file-system encoding) as the files the send
    // uploads, in place of those listed. The relationship and kind keep theirs.
    void fillForward(const std::string& title, const std::string& honbun,
                     std::vector<std::string> files);

    // The message was loaded from the draft in master-table row `row`: once
    // the service accepts it, that draft moves to 削除済み. fill() and
    // 全消去 forget it.
    void openedFromDraft(int row);

    // CheckSoushin for the window's fields: true with the record written
    // into `rec` (aside, not into the table). A full table fails with its
    // reason, so nothing is sent or saved that could not be filed.
    bool CheckSoushin(int row, const std::string& mode, TArMastData& rec, std::string& msg,
                      std::string& toList, bool& found);
    // The most the service's host takes in one request (the setting, learned
    // from that host's refusal; 32 MiB for any other host and until then).
    long long sendLimit() const;

    void SpeedButton1Click();
    void BtSoukouClick();
    void A1Click();
    void H1Click();
    void T2Click();
    void Close1Click();
    void EditAtesakiChange();
    // A key typed in the recipient field: offers the known addresses that
    // hold the part of the address under the cursor typed so far.
    void EditAtesakiEdited();
    // Replaces the address under the cursor with the chosen one.
    void completeAddress(const QString& address);
    // True while a send waits for its answer.
    bool sending() const { return sending_; }
    // When the program ends: a message changed since it was last sent or
    // saved goes to 草稿 (journalled, so it survives an exit without
    // saving), as typed, also without valid recipients. True with its
    // `stamp` (FromDate) when one was kept.
    // The fields hold something changed since the message was last sent,
    // saved or filled in.
    bool hasUnsentChanges() const;
    // `journalled` (if given) is false when the draft is in the table but
    // not on the disk. False when nothing was kept: no unsent changes, or
    // the table refused the draft (the reason is then the status text).
    // Before a reply or resend fills the window, and when the program ends.
    bool KeepUnsentAsDraft(std::string& stamp, bool* journalled = nullptr);

    QString statusText() const;

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    // Layout (TFormNewMsgLayout.cpp).
    void buildWindow();
    QWidget* buildPanel1();
    QWidget* buildPanelHead();
    void buildMenus();
    void connectHandlers();
    void connectKeys();
    void buildAddressCompleter();

    void FormCreate();
    void FormShow();
    void FormClose();
    void setStatus(const std::string& cp932);
    // What fill() and fillForward() share.
    void fillText(const std::string& atesaki, const std::string& title, const std::string& honbun);
    // 添付有り and the names of the files the next send uploads.
    void showTenpuLabel();
    NewMessage fields() const;

    // The last send the service did not accept: the message as it went
    // out, with its files and account, and its stamp. Sent again unchanged,
    // it keeps the stamp, by which the service knows a repeat of a send
    // whose answer was lost; any change makes it a new message.
    struct Unaccepted {
        NewMessage message;
        std::vector<std::string> files;
        std::string account;
        std::string stamp;
        // The request went out whole and no answer came: the service may
        // have delivered it.
        bool mayHaveArrived = false;
    };
    std::optional<Unaccepted> unaccepted_;
    Unaccepted asSent(const TArMastData& rec) const;
    // The window holds the message of `u`, for the same account (files
    // compared only when `withFiles`).
    bool holds(const Unaccepted& u, bool withFiles) const;
    // The last send the service accepted, so the same message pressed again
    // is asked about.
    std::optional<Unaccepted> accepted_;
    // Asks before a send that may deliver a message twice; false: do not send.
    bool confirmSend();
    // A draft of a message whose send may have arrived keeps that send's
    // stamp in Soushinbi, so sending the draft unchanged is a repeat the
    // service recognises.
    void keepSendStamp(TArMastData& draft) const;

    // A send from its start to its end (TFormNewMsgSend.cpp): the checks and
    // the record, false with the reason when nothing is to go out; the
    // request, on a job's worker (it touches nothing of the window but the
    // job); what its answer teaches (the stamp to reuse, the send limit);
    // and its end, which files the accepted record.
    struct SendJob;
    bool startSend(SendJob& job);
    void SoushinJikkou(SendJob& job);
    void learnFromAnswer(SendJob& job);
    void finishSend(SendJob& job);
    // A send without an answer (TFormNewMsgSend.cpp): one that may have
    // arrived goes to 送信待ち unchanged; one that found no connection is
    // offered 後で送信 (or goes without asking, as 設定 says). True when it
    // went there: the window then closes as after a send.
    bool sendLater(SendJob& job);
    // The message went (sent or queued): the window lets it go, tells `tell`
    // and closes.
    void messageLeft(const std::string& msg, const std::function<void(const std::string&)>& tell);

    SettingsFactory settings_;
    Links links_;
    std::unique_ptr<SendOperations> send_;
    bool sending_ = false;
    // The fields changed since the message was last sent or saved.
    bool changed_ = false;
    // The draft the message was loaded from (row and stamp), if any.
    int draftRow_ = -1;
    std::string draftStamp_;
    void retireDraft();
    // Address completion (TFormNewMsgComplete.cpp); the book is made at the
    // first offer.
    std::unique_ptr<AddressBook> addresses_;
    QCompleter* completer_ = nullptr;
    QStringListModel* completions_ = nullptr;
    int tokenStart_ = -1, tokenEnd_ = -1;  // the address the offer is for

    QPushButton *SpeedButton1 = nullptr, *BtSoukou = nullptr;
    QLabel *LabelID = nullptr, *LabelSite = nullptr, *LabelTenpu = nullptr,
           *LabelTenpuNames = nullptr;
    QLineEdit *EditTitle = nullptr, *EditAtesaki = nullptr;
    QLabel *LabelShu = nullptr, *LabelKankei = nullptr;
    QComboBox *ComboShubetsu = nullptr, *ComboKankei = nullptr;
    QPlainTextEdit* MemoHonbun = nullptr;
    QAction *Close1 = nullptr, *T2 = nullptr, *A1 = nullptr, *H1 = nullptr;
    SimpleStatusBar* StatusBar = nullptr;
};

}  // namespace vm
