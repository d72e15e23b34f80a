#pragma once
// The claim window: reports a message whose declared relationship or kind is false.
#include <QDialog>

#include "ui/SettingsKey.h"

namespace vm {

class TFormClaim : public QDialog {
    Q_OBJECT
  public:
    explicit TFormClaim(SettingsFactory settings, QWidget* parent = nullptr);

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    SettingsFactory settings_;
};

}  // namespace vm
