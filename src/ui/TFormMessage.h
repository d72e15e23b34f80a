#pragma once
// The wait popup: a small yellow box shown while a request runs.
#include <QDialog>
#include <string>

#include "protocol/ServiceClient.h"

class QLabel;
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

  private:
    void showBar(bool on);

    QLabel* LabelMessage;
    QLabel* LabelProgress;
    QProgressBar* ProgressBar;
};

}  // namespace vm
