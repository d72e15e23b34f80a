#pragma once
// The compose window: recipients, subject, body, relationship and kind.
#include <QMainWindow>

#include "ui/SettingsKey.h"

namespace vm {

class TFormNewMsg : public QMainWindow {
    Q_OBJECT
  public:
    explicit TFormNewMsg(SettingsFactory settings, QWidget* parent = nullptr);

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    SettingsFactory settings_;
};

}  // namespace vm
