#pragma once
// The attachment window: files collected for the next message sent, and the
// attachments of a received message. One window in two modes: composing
// (modal, "読み込む" on) and viewing (non-modal, "名前をつけて保存する" on).
#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "AttachmentCopy.h"
#include "widgets/SettingsKey.h"

class QAction;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;

namespace vm {

class JobRunner;
class MasterStore;
class SimpleStatusBar;

class TFormTenpu : public QMainWindow {
    Q_OBJECT
  public:
    explicit TFormTenpu(SettingsFactory settings, QWidget* parent = nullptr);
    // A save-as copy still running is stopped (it leaves no partial file).
    ~TFormTenpu() override;

    // The main window's parts this window works on: the master table (the
    // attachment names of a record), TenpuList (paths in the file system's
    // encoding) and the start folder, under which ATTACH lies.
    void link(const MasterStore& store, std::vector<std::string>& tenpuList, std::string startDir);

    // The platform's dialogs and the opening of a file with its program, as
    // seams: an empty path means the dialog was cancelled.
    using OpenDialog = std::function<QString(QWidget* parent)>;
    using SaveDialog = std::function<QString(QWidget* parent, const QString& suggestedName)>;
    using FileOpener = std::function<bool(const QUrl& file)>;
    void setOpenDialog(OpenDialog d) { openDialog_ = std::move(d); }
    void setSaveDialog(SaveDialog d) { saveDialog_ = std::move(d); }
    void setFileOpener(FileOpener o) { opener_ = std::move(o); }
    // Runs on the copying thread after each block a save-as copies; tests
    // hold the copy there.
    void setCopyHook(CopyHook hook) { copyHook_ = std::move(hook); }
    // Downloads again the attachments of record `row` that are not on the
    // disk, as a job; `done` gets what failed (CP932), empty when nothing did.
    using Redownloaded = std::function<void(const std::string& failed)>;
    using Redownloader = std::function<void(int row, Redownloaded done)>;
    void setRedownloader(Redownloader r) { redownload_ = std::move(r); }
    // Whether attachment `name` (CP932) of record `row` is one whose download
    // failed and may be asked for again.
    using MissingTest = std::function<bool(int row, const std::string& name)>;
    void setMissingTest(MissingTest t) { isMissing_ = std::move(t); }

    // Viewing mode (the main window's "添付ﾌｧｲﾙ"): shown non-modally, listing
    // the attachments of the message last shown in the viewer.
    void showViewing();
    // Composing mode (the compose window): shown modally, listing exactly
    // TenpuList, the files the next send uploads; `closed` runs once it has
    // been closed (hidden), and the window is non-modal again.
    void showComposing(std::function<void()> closed = {});

    // Adds one file for sending: to TenpuList, and to the list while it
    // shows the files for sending. No check that it exists or is listed
    // already.
    void SetTenpuFile(const std::string& path);
    void ReadTenpu();
    // Lists the attachments of record `row` as found in ATTACH (through the
    // AttachIndex, whatever local name each got); true when all of them were
    // found (and there was at least one). One whose file is not there ends
    // the listing, unless its download failed (the MissingTest): then it is
    // listed as "（未取得）" and "再取得" is offered. While the window is open
    // for composing, its list keeps the files for sending.
    bool ShowTenpu(int row);
    // How many attachments the last ShowTenpu listed as not downloaded.
    int missingCount() const { return missing_; }
    // "再取得": downloads the missing attachments of the listed message
    // again and, once that has ended, lists them anew if the window still
    // shows that message; the status says how it went. A second press while
    // it runs does nothing.
    void BtSaishutokuClick();
    // Opens the selected attachment: a received one from its file, one for
    // sending looked up in ATTACH by its caption.
    void LViewTenpuDblClick();
    void LViewTenpuSelectItem();
    // Removes the selected items; true when any were. For sending, TenpuList
    // then holds the files that remain; a received message's list is no
    // send list and TenpuList is left alone.
    bool TenpuSakujo();
    // Removes the selected items; for sending, from TenpuList too (what is
    // on screen is what goes).
    void E1Click();
    // Empties the list; for sending, TenpuList too.
    void Button1Click();
    // Copies the selected attachment to a file chosen in the save dialog,
    // replacing it once the whole copy is written. The copy is a job (one
    // at a time): the status reads "保存中:" and the destination meanwhile,
    // then "保存完了:" or "保存失敗:" and the destination. Nothing happens
    // when nothing is selected, the dialog is cancelled or a save still runs.
    void SaveTenpuAs();

    QString statusText() const;

  signals:
    void hidden();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    void buildWindow();
    void connectHandlers();
    QListWidgetItem* firstSelected() const;
    // ATTACH/<name> for a caption that is a bare file name; empty otherwise.
    QString attachPath(const QString& caption) const;
    // The file an item stands for; empty when there is none.
    QString itemPath(const QListWidgetItem* item) const;
    void addItem(const QString& caption, const QString& path, bool received);
    void setStatus(const QString& text);
    // The list made again from TenpuList (composing), or TenpuList made
    // again from the list.
    void listSendFiles();
    void takeSendListFromScreen();

    SettingsFactory settings_;
    const MasterStore* store_ = nullptr;
    std::vector<std::string>* tenpuList_ = nullptr;
    std::vector<std::string> ownList_;  // until linked
    std::string startDir_;
    OpenDialog openDialog_;
    SaveDialog saveDialog_;
    FileOpener opener_;
    CopyHook copyHook_;
    bool copying_ = false;
    JobRunner* copies_ = nullptr;  // a child: found by tests waiting for jobs
    // Set when the window goes: the copy stops between blocks.
    std::stop_source stopCopy_;
    // What the list shows: the files for sending, or a received message's
    // attachments (those of viewedRow_).
    bool composing_ = true;
    int viewedRow_ = -1;
    Redownloader redownload_;
    bool redownloading_ = false;
    MissingTest isMissing_;
    int missing_ = 0;

    QAction *Close1 = nullptr, *MenuHozon = nullptr;
    QPushButton *BtRead = nullptr, *Button1 = nullptr, *BtSakujo = nullptr, *BtSaishutoku = nullptr;
    QListWidget* LViewTenpu = nullptr;
    QMenu* PmTenpu = nullptr;
    QAction *N85 = nullptr, *E1 = nullptr, *J1 = nullptr, *D1 = nullptr;
    SimpleStatusBar* StatusBar = nullptr;
};

}  // namespace vm
