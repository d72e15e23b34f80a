#pragma once
// The main window: account and fetch settings, the folder tree, the message
// list and the viewer. It owns the master table, TenpuList, the connection
// state and the fetch timer.
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TFormMainFwd.h"
#include "protocol/Connection.h"
#include "protocol/HttpTransport.h"
#include "protocol/StepRunner.h"
#include "store/MasterStore.h"
#include "widgets/SettingsKey.h"

namespace vm {

class TFormMain : public QMainWindow, public StoreView {
    Q_OBJECT
  public:
    // The mask EdPassword shows instead of the password.
    static const QString kPasswordMask;

    // FormCreate: StartDir is the current directory now.
    TFormMain(SettingsFactory settings, SecretBox& secrets, QWidget* parent = nullptr);
    ~TFormMain() override;

    // The other windows, once they exist.
    void setWindows(TFormNewMsg* newMsg, TFormMemo* memo, TFormMessage* message, TFormClaim* claim,
                    TFormTenpu* tenpu, TFormVersion* version);
    TFormMessage* waitPopup() const { return message_; }

    // --- State other windows and operations use -------------------------
    const std::string& StartDir() const { return startDir_; }
    MasterStore& store() { return store_; }
    const MasterStore& store() const { return store_; }
    // Full paths (file-system encoding) of the files to attach to the next send.
    std::vector<std::string>& TenpuList() { return tenpuList_; }
    // The account. After changing it, call showConnection() so the window
    // shows what it holds.
    Connection& connection() { return conn_; }
    void showConnection();
    // The directory server, host[:port] as typed on the 設定 tab (CP932).
    std::string DirectoryHost() const;
    // LabelJikoku: the time of the last fetch ("yyyy/mm/dd hh:nn:ss", CP932).
    void setLabelJikoku(const std::string& stamp);
    MessageListModel& listModel() { return *listModel_; }

    // The trace through the log window; never fails the caller.
    void WriteLog(const std::string& text);
    // The one text of the status bar; CP932 in, as operations hand it back.
    void setStatusText(const std::string& cp932);
    QString statusText() const;

    // --- Fetching and the timer -----------------------------------------
    // The fetch BtGetClick runs (filled in by the fetch operation), which
    // calls `ended` once it is over, whatever happened; the timer is then
    // switched on again. Until then a press or a tick starts no other.
    using FetchHandler = std::function<void(std::function<void()> ended)>;
    void setFetchHandler(FetchHandler fetch) { fetchHandler_ = std::move(fetch); }
    // A fetch has started and not ended.
    bool fetchRunning() const { return fetchRunning_; }
    void BtGetClick();
    void Timer1Timer();
    void CkStopClick();
    void EdIntervalChange();
    void setTimer1Enabled(bool on);
    bool timer1Enabled() const { return timer1Enabled_; }

    // Writes the seven connection values, then empties the status bar.
    void SaveConnectionSettings();

    // --- The service (TFormMainConnection.cpp) ----------------------------
    // Every request goes through one transport: libcurl unless a test hands
    // in another. The client stays the same object, so holding a reference
    // to it is safe.
    void useTransport(HttpTransport& transport);
    ServiceClient& client() { return *client_; }
    // Runs the operations' requests as jobs; jobStep() is it as a StepRunner.
    JobRunner& jobs() { return *jobs_; }
    StepRunner jobStep();
    // "接続確認": host lookup and account check, then the mask goes back.
    void BtSetsuzokuClick();

    // --- The connection's protection (TFormMainTrust.cpp) -----------------
    // The 設定 tab's 暗号化 line and the button that forgets a pinned key.
    void showProtection();
    // A certificate the system does not trust: an operation the user started
    // asks (TFormTrust) and, if trusted, pins its key; true to try once more.
    // A timer fetch never asks.
    bool askTrust(const PresentedCertificate& certificate);
    // A pinned host presented another key: an operation the user started
    // warns in a box naming both keys (the status bar line is too short).
    void warnKeyChanged(const HttpResult& refused);
    // 暗号化なし for the status bar at sign-in when the account speaks plain
    // HTTP to another machine; empty otherwise.
    std::string unencryptedNote() const;

    // --- Fetching new messages (TFormMainFetch.cpp) ----------------------
    // One fetch cycle: the request, new records and their attachments, the
    // confirmations, then LabelJikoku, the status bar and the inbox. A job:
    // it has started when this returns.
    void SaishinShutoku(bool byButton);
    // The folder summary in the status bar.
    void SetDisplay();

  private:
    struct FetchParts;
    // Makes BtGet and the timer tick run the fetch.
    void installFetch();
    // The attachment window's "再取得" through the fetch's downloader.
    void linkRedownload();
    // A large attachment download shows its progress in the wait popup.
    void setFetchWaitIndicator(WaitIndicator* wait);
    void BtGetFetch(std::function<void()> ended);
    // After a fetch the timer started: new messages are told on the desktop
    // unless the window is the active one or 通知 is off.
    void noticeNewMessages();
    // A click on that notice: the window comes up, restored and active.
    void bringToFront();
    std::shared_ptr<FetchParts> fetchParts_;
    // The fetch under way was started by Timer1Timer, not by the user.
    bool fetchByTimer_ = false;

    // --- Read confirmations (TFormMainFeedback.cpp) -----------------------
    struct FeedbackParts;
    // Confirms what the viewer shows first and, as a job after every fetch,
    // collects the confirmations of the user's sent messages.
    void installFeedback();
    // After every fetch, as a job of its own before the fetch ends.
    void collectFeedBack(const Connection& account, std::string msg,
                         std::function<void(std::string)> done);
    // The list rows and the viewer showing these records take their new dates.
    void showConfirmations(const std::vector<int>& rows);
    std::shared_ptr<FeedbackParts> feedbackParts_;

  public:
    // --- The archive by year (TFormMainArchive*.cpp), made at the first show
    ArchiveStore* archive();
    // アーカイブ (menu, tool bar, A in the list) on the selected messages.
    void MenuArchiveClick();
    // Archived records (ids; none: the selected ones) back into `folder`.
    void moveBackFromArchive(const std::string& folder, std::vector<int> records = {});
    // The record the viewer shows, of the table or the archive (an id).
    bool GetShownRecord(int& record) const;
    RecordView recordAt(int record) const;

  private:
    struct ArchiveParts;
    void installArchive();
    std::string openArchive();  // what it did, for the status bar
    // The list from the archive when the tree shows its node or a year.
    bool showArchiveList();
    bool archiveShown() const;
    bool archiveSearch(const std::string& cp932, bool holdable);
    // The attachment window linked to the store of `record`: its row there.
    int tenpuRow(int record);
    void tellArchivedByFetch();
    std::shared_ptr<ArchiveParts> archiveParts_;

  public:
    // --- Folder tree and list -------------------------------------------
    void TreeVClick();
    void ShowListMessages();
    void MessageListHyouji(int node, const std::string& folder);
    void ClearViewer();
    void EnableButtons(bool on);
    // Selects one tree node (a FolderId: kRoot ... kDeleted) and nothing else.
    void selectTreeNode(int node);
    // The first selected node in node order; 0 when none is.
    int selectedTreeNode() const;
    bool treeNodeSelected(int node) const;

    // --- Reading: list, viewer, body edit (TFormMainList.cpp, TFormMainViewer.cpp)
    void LViewDataClick();
    // Fills the viewer from a list row's record; true when it was stamped as
    // read now. On failure `error` gets "エラー(HyoujiMessage)" (not shown).
    bool HyoujiMessage(int listRow, std::string* error = nullptr);
    // Released key (Qt::Key): Delete deletes, any other key shows.
    void LViewDataKeyUp(int key);
    // Deletes the selected rows; rows in 削除済み (deleted for good) only
    // after the user confirms.
    void BtSakujoClick();
    // An item of the popup submenu フォルダ変更: its tag (the FolderId, kInbox..
    // kImportant) and caption (CP932).
    void PMenuJushinClick(int tag, const std::string& caption);
    void LViewDataColumnClick(int column);
    void ListVClick();
    void MemoRichKeyDown();
    void U1Click();
    void E1Click();
    void BtTenpuClick();
    int CurrentRow() const { return currentRow_; }
    // The search field (TFormMainSearch.cpp): the list keeps only the rows
    // whose sender, subject or body holds the text as the user reads it.
    void EdSearchChange();
    // The master-table row of the record the viewer shows, which the
    // commands (reply, resend, claim) act on. False, with row 0, when it
    // shows none.
    bool GetSelectedIndex(int& row) const;
    int EditRow() const { return editRow_; }

    // --- New message, reply and resend (TFormMainReply.cpp) --------------
    // Each only fills and shows the compose window; nothing is sent here.
    // `sender`: the toolbar button pressed (its "tag" 1 replies to all), or
    // nullptr. Mode 1 replies, mode 0 loads the message for resending.
    void Henshin(QObject* sender, int mode);
    void BtHenshinClick(QObject* sender);
    void MenuHenshinClick();
    void MenuSaisoushinClick(QObject* sender);
    // Double-click or Enter on a row: shows it; a draft also opens in the
    // compose window, as 再送信 does.
    void LViewDataDblClick();
    void BtNewClick();
    // 転送 (TFormMainForward.cpp): fills and shows the compose window with the
    // shown message forwarded, its downloaded attachments in the send list.
    void MenuTensouClick();
    // After a send was filed: 送信箱 with the new message, `msg`, the counts.
    void ShowSent(const std::string& msg);
    int SortColumn() const { return sortColumn_; }
    bool SortFlag() const { return sortFlag_; }

    // --- Claim report, site list (TFormMainClaim.cpp, TFormMainSiteList.cpp)
    // Opens the claim window on the record of CurrentRow; N9Click does the same.
    void BtClaimClick();
    void N9Click();
    // サイト一覧 → 取得: SiteIchiran (a job) shows the list in the message
    // pane; its message goes to the status bar.
    void G1Click();

    // Dragged list rows dropped on a tree node (TFormMainDrag.cpp): the
    // records move as フォルダ変更 moves them (削除済み: as 削除 deletes).
    // Nothing for the root, 草稿 or the folder shown (folderTakesDrop).
    void dropOnFolder(int node, const std::vector<int>& records);
    bool folderTakesDrop(int node) const;
    // The tree node under a point of the tree's viewport; -1 for none.
    int treeNodeAt(const QPoint& viewportPos) const;

    // エクスポート (TFormMainExport.cpp): the selected messages, or every
    // message of the folder shown, as an mbox file chosen in the save dialog.
    void MenuExportSelectedClick();
    void MenuExportFolderClick();
    // The save dialog, as a seam: an empty path means it was cancelled.
    using ExportDialog = std::function<QString(QWidget* parent, const QString& suggested)>;
    void setExportDialog(ExportDialog d) { exportDialog_ = std::move(d); }

    // 印刷 and PDFに保存 (TFormMainPrint.cpp): the message the viewer shows,
    // through the print dialog or into the PDF file the save dialog names.
    void MenuPrintClick();
    void MenuPdfClick();
    void setPdfDialog(ExportDialog d) { pdfDialog_ = std::move(d); }
    // The pages printed: the viewer's header fields, then the body; none
    // when the viewer shows no message.
    std::unique_ptr<QTextDocument> printDocument() const;

    // ヘルプ → キー操作: every key of the windows and what it does.
    void MenuKeysClick();
    QString keyList() const;

    bool listRowSelected(int listRow) const;
    // The records of the selected list rows, in list order.
    std::vector<int> selectedRecords() const;

    // StoreView
    void masterLoaded(const std::string& msg) override;
    void countsChanged(const FolderCounts& counts) override;
    void changeNotJournalled(const std::string& msg) override;

  signals:
    // After FormClose: the program ends.
    void formClosed();

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    // Layout (TFormMainLayout.cpp).
    void buildWindow();
    void buildMenus();
    void buildToolBar();
    QWidget* buildLeftPane();
    QWidget* buildSettingsTab();
    QWidget* buildFetchTab();
    QWidget* buildCountsTab();
    QWidget* buildRightPane();
    QWidget* buildViewer();
    void buildListPopup();
    void connectHandlers();
    void connectClaimHandlers();
    void connectSiteListHandlers();
    void showSiteList(const std::string& list);

    // The usual keys (TFormMainKeys.cpp): the menu メッセージ with them
    // beside its items, Escape in the search field, the list under ヘルプ.
    void buildKeyMenu();
    void connectDragHandlers();
    void buildExportMenu();
    void buildPrintMenu();
    ExportDialog pdfDialog_;
    // Writes the records (master-table rows) to the file the dialog names.
    void exportRecords(const std::vector<int>& records, const QString& suggestedName);
    ExportDialog exportDialog_;
    static bool modalDialogUp();
    // An item of `menu` that runs `run` on its keys, never under a modal dialog.
    QAction* addKeyItem(QMenu* menu, const char* name, const QString& text,
                        const QList<QKeySequence>& keys, std::function<void()> run);

    // Settings (TFormMainSettings.cpp).
    void readSettings();
    void writeSettings();
    void applyListWidths(const QString& stored);
    QString listWidths() const;
    // The list pane's height, the tree pane's and the left pane's width as
    // read; given again at the first show, when the splitters have their
    // real sizes (each pane then grows with the window by its stretch).
    void applyPaneSizes();
    std::array<int, 3> paneSizes_{};
    // The width "fmDirore.LViewWidth" gives the last column, which stretches.
    int lastColumnWidth_ = 40;

    // Reading (TFormMainViewer.cpp).
    void connectReadingHandlers();
    // The search field (TFormMainSearch.cpp).
    void connectSearchHandlers();
    // New message, reply and resend (TFormMainReply.cpp).
    void connectReplyHandlers();
    void linkNewMsg();
    // The first selected list row in list order, or -1.
    int firstSelectedListRow() const;
    void endPendingEdit();
    // True unless rows of 削除済み are selected and the user declines.
    bool confirmDeleteForGood();
    // A body changed in the viewer and not stored: asks 保存 / 破棄 /
    // キャンセル before the viewer lets it go. True when the caller may go
    // on (stored or thrown away, or nothing changed); false on キャンセル.
    bool settleBodyChange();
    bool bodyChangePending() const;
    // Shows the record's body in MemoHonbun; a body with a line too long to
    // lay out at once is shown cut, read-only (see ShownBody).
    void showBody(RecordView rec);
    bool bodyCut_ = false;
    // Selects the list row of the record the viewer shows, if it is listed.
    void reselectShownRow();
    // The viewer shows the record of list row CurrentRow or nothing: after
    // the list changed (redrawn, sorted, searched, rows removed), CurrentRow
    // follows the shown record to its new row, and a record no longer listed
    // leaves the viewer empty, unless its body holds unsaved typing.
    void followShownRecord();
    // The viewer empty, no current row, the action buttons off.
    void showNothing();
    // The close's step for a changed body (TFormMainClose.cpp).
    bool closeSettlesBodyChange();
    // The list row of the record the viewer shows (-1: none); that record.
    int currentRow_ = -1;
    int shownRecord_ = -1;
    // The list row with a pending body edit (-1: none) and the record the
    // edited text belongs to: the text is only ever stored into that record.
    int editRow_ = -1;
    int editRecord_ = -1;
    int sortColumn_ = 0;
    bool sortFlag_ = false;

    // Password (TFormMainPassword.cpp).
    void EdPasswordChange(const QString& text);
    void connectPasswordHandlers();
    void readPassword(const SettingsKey& key);
    void writePassword(SettingsKey& key);

    void FormShow();
    void FormClose();
    // What the compose window holds unsent goes to 草稿 at the end, and the
    // next start says so. False: the close is not to go on (the draft could
    // not be written and the user chose to stay).
    bool keepUnsentMessage();
    // Asked when the unsent text could not be kept as a draft (`why`): true
    // when the user lets it go, false to stay open.
    bool askToDiscardUnsent(const QString& why);
    void tellKeptDraft();
    // Before a reply or resend fills the compose window: what it holds
    // unsent goes to 草稿 first. False (told in the status bar) when it must
    // stay as it is: sending, or it could not be kept.
    bool keepComposedMessage();
    // Asks whether to forward without the attachments named (CP932), never
    // downloaded; true at once when there are none.
    bool forwardWithout(const std::vector<std::string>& missing);
    // Closing while a job runs (TFormMainClose.cpp): the close waits until
    // every job has ended, so what it adds to the table is saved. True when
    // this close has to wait.
    bool closeMustWait();
    void closeWhenRequestsEnd();
    bool closeWaiting_ = false;
    int closeLevel_ = 0;  // the event-loop level the close was asked in
    // The save of the close; when it fails, asks whether to stay open (to
    // make room and close again) or to end with the journal kept. False: the
    // window stays open.
    bool saveBeforeClose();
    bool closeSaveDone_ = false;
    // The folder summary of the last counts (trimmed, CP932): where the
    // status bar holds it, new counts take its place.
    std::string shownSummary_;
    // A journal the start could not read: a box says where it was kept.
    void tellJournalUnreadable(const std::string& msg);
    void MenuDebugClick();
    void MenuVersionClick();
    void MenuNoSaveClick();

    // The service (TFormMainConnection.cpp).
    void createServiceClient();
    void forgetPinnedKeys();

    // State.
    SettingsFactory settings_;
    SecretBox& secrets_;
    std::string startDir_;
    MasterStore store_;
    std::vector<std::string> tenpuList_;
    Connection conn_;
    // The account the caption names: the one read at the start, set by the
    // program or last checked, not a site or nickname typed since (which may
    // name nobody; namesUnchecked_ until a check accepts them).
    std::string captionNickname_, captionSite_;
    bool namesUnchecked_ = false;
    bool saveOnClose_ = true;
    bool firstShowDone_ = false;
    bool timer1Enabled_ = false;
    // A fetch from its start to its end; an account check waiting on the network.
    bool fetchRunning_ = false;
    bool checkRunning_ = false;
    int timer1IntervalMs_ = 0;
    FetchHandler fetchHandler_;
    std::unique_ptr<CurlTransport> curl_;
    std::unique_ptr<TransportSwitch> transport_;
    std::unique_ptr<TrustAskingTransport> trusting_;
    std::unique_ptr<ServiceClient> client_;
    std::unique_ptr<HostOperations> hostOps_;
    // After the client: its workers end before what they use goes.
    std::unique_ptr<JobRunner> jobs_;
    // The stored password value when it could not be opened: written back
    // unchanged until the user types a new password, so it is not lost.
    QString unopenedPassword_;
    std::vector<std::string> pendingLogLines_;

    TFormNewMsg* newMsg_ = nullptr;
    TFormMemo* memo_ = nullptr;
    TFormMessage* message_ = nullptr;
    TFormClaim* claim_ = nullptr;
    TFormTenpu* tenpu_ = nullptr;
    TFormVersion* version_ = nullptr;

    // Widgets, named as the window's parts are known.
    QToolButton *BtNew = nullptr, *BtHenshin = nullptr, *BtAll = nullptr, *BtTensou = nullptr,
                *BtSakujo = nullptr, *BtGet = nullptr, *BtClaim = nullptr;
    QSplitter* SplitterMain = nullptr;
    QSplitter* SplitterLeft = nullptr;
    QSplitter* SplitterRight = nullptr;
    QWidget* PanelTree = nullptr;
    QTreeWidget* TreeV = nullptr;
    QTabWidget* PageCon = nullptr;
    QLineEdit *EdSiteName = nullptr, *EdNickname = nullptr, *EdPassword = nullptr;
    QLineEdit* EdDirectoryHost = nullptr;
    QPushButton* BtSetsuzoku = nullptr;
    QLabel* LabelAngou = nullptr;
    QPushButton* BtForgetKey = nullptr;
    QLabel *LabelHost = nullptr, *LabelSysUser = nullptr, *LabelDynamic = nullptr;
    QLabel* LabelJikoku = nullptr;
    QCheckBox *CkStop = nullptr, *CkNokosu = nullptr, *CkTsuuchi = nullptr;
    QLineEdit* EdInterval = nullptr;
    QTreeWidget* ListV = nullptr;
    QWidget* PanelList = nullptr;
    QLineEdit* EdSearch = nullptr;
    QTreeView* LViewData = nullptr;
    MessageListModel* listModel_ = nullptr;
    QLabel *LabelFromID = nullptr, *LabelTitle = nullptr, *LabelToName = nullptr,
           *LabelFromDate = nullptr, *LabelUptime = nullptr, *LabelFolder = nullptr,
           *LabelCC = nullptr, *LabelBcc = nullptr;
    QPushButton* BtTenpu = nullptr;
    QPlainTextEdit* MemoHonbun = nullptr;
    QAction *MenuExit = nullptr, *MenuNoSave = nullptr, *U1 = nullptr, *E1 = nullptr,
            *MenuSiteGet = nullptr, *MenuVersion = nullptr, *MenuDebug = nullptr;
    QMenu* PMenuFolder = nullptr;
    QMenu* MenuMessage = nullptr;
    QTimer* Timer1 = nullptr;
    SimpleStatusBar* StatusBar = nullptr;
};

}  // namespace vm
