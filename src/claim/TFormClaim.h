#pragma once
// The claim window: reports a message whose declared relationship or kind is
// false. Created once and reused: the check boxes, the comment and the last
// result survive from one report to the next.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "core/Record.h"
#include "protocol/StepRunner.h"
#include "widgets/SettingsKey.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vm {

class MasterStore;
class ServiceClient;
struct ClaimMarks;

class TFormClaim : public QDialog {
    Q_OBJECT
  public:
    // FormCreate: the window's place and size from the settings.
    explicit TFormClaim(SettingsFactory settings, QWidget* parent = nullptr);

    // The table the reported records come from and the client that reports.
    // Both must outlive the window.
    void link(const MasterStore& store, ServiceClient& client);
    // How the report's request runs (see StepRunner; the default: at once),
    // and who hears its result (the main window's status bar) once it has
    // ended.
    void setRunner(StepRunner run) { runner_ = std::move(run); }
    void setReported(std::function<void(const std::string& msg)> told) {
        reported_ = std::move(told);
    }

    // Input: a master-table row. Sets ClaimIndex and fills the eight
    // read-only edits from that record; the boxes and the comment stay.
    // Throws when the row is outside the table.
    void SetClaimRecord(int row);
    int ClaimIndex() const { return claimIndex_; }
    // The result of the last report; kept between reports.
    const std::string& ClaimMessage() const { return claimMessage_; }

    // Reports the record at ClaimIndex with the boxes and the comment. True
    // when the directory server accepted it; `msg` as ClaimReport of the
    // claim operations says.
    bool ClaimReport(std::string& msg);

    // "クレーム報告実行": needs one ticked box (otherwise a message box and the
    // window stays open), then closes with Accepted and reports what it
    // showed as a job, whatever the outcome; ClaimMessage and the reported
    // handler get its result once it has ended.
    void Button1Click();
    // "キャンセル": closes with Rejected; nothing is reported.
    void Button2Click();

  protected:
    void done(int result) override;

  private:
    void buildWindow();  // TFormClaimLayout.cpp
    ClaimMarks marks() const;
    void reportAsJob();
    void FormClose();

    SettingsFactory settings_;
    const MasterStore* store_ = nullptr;
    ServiceClient* client_ = nullptr;
    int claimIndex_ = 0;
    std::string claimMessage_;
    StepRunner runner_ = RunAtOnce();
    std::function<void(const std::string&)> reported_;

    QLineEdit *EditFromName = nullptr, *EditTitle = nullptr, *EditFromDate = nullptr,
              *EditDate = nullptr, *EditHonbun = nullptr, *EditToName = nullptr,
              *EditKankei = nullptr, *EditShubetsu = nullptr;
    QCheckBox *CkKankei = nullptr, *CkShubetsu = nullptr;
    QPlainTextEdit* MemoComment = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;
};

}  // namespace vm
