#pragma once
// The wait popup: a small yellow box shown while a request runs.
#include <QDialog>
#include <string>

#include "protocol/ServiceClient.h"

class QLabel;

namespace vm {

class TFormMessage : public QDialog, public WaitIndicator {
    Q_OBJECT
  public:
    explicit TFormMessage(QWidget* parent = nullptr);

    // Shows the popup with `captionCp932` in the title bar and lets it paint
    // before the caller blocks.
    void showWait(const std::string& captionCp932) override;
    void closeWait() override;

  private:
    QLabel* LabelMessage;
};

}  // namespace vm
