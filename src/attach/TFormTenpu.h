#pragma once
// The attachment window: files to send, and the attachments of a received message.
#include <QMainWindow>

#include "ui/SettingsKey.h"

namespace vm {

class TFormTenpu : public QMainWindow {
    Q_OBJECT
  public:
    explicit TFormTenpu(SettingsFactory settings, QWidget* parent = nullptr);

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    SettingsFactory settings_;
};

}  // namespace vm
