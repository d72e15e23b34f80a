#pragma once
// The wait popup: a small yellow box shown while a request runs. A job's
// request on a worker reaches it through the same calls, queued to the
// popup's thread in the order they were made. Requests that run at once (a
// fetch during a send) share it: it closes when the last of them closes it.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "protocol/ServiceClient.h"

class QLabel;
class QPushButton;
class QProgressBar;

namespace vm {

class TFormMessage : public QDialog, public WaitIndicator {
    Q_OBJECT
  public:
    explicit TFormMessage(QWidget* parent = nullptr);

    // Shows the popup with `captionCp932` in the title bar and lets it paint
    // before the caller blocks.
    void showWait(const std::string& captionCp932) override;
    void closeWait() override;
    // A large transfer (more than about 1 MB) brings up a bar with the bytes
    // moved, kept until the popup closes; smaller ones leave it as it is.
    // GUI thread only.
    void showProgress(const TransferProgress& progress) override;
    // The 中止 button, shown while a request that can be stopped runs; a
    // click stops every request that offered it while the popup is up, once.
    // An empty offer takes the button back when no other request shows the
    // popup.
    void offerStop(std::function<void()> stop) override;
    // Replaces the popup's line of text until it closes; an empty note brings
    // the usual text back.
    void showNote(const std::string& noteCp932) override;

  private:
    void showBar(bool on);
    // Sizes the popup to what it shows, centred over the main window.
    void fitSize();
    void placeCentred();
    void BtStopClick();

    QLabel* LabelMessage;
    QLabel* LabelProgress;
    QProgressBar* ProgressBar;
    QPushButton* BtStop;
    std::vector<std::function<void()>> stops_;
    int shown_ = 0;       // requests showing the popup
    bool noted_ = false;  // LabelMessage shows a note, not its usual text
};

}  // namespace vm
