/*
 * A dialog that hooks into being shown and keeps a pointer to one label.
 */
#pragma once
// The about box.
#include <QDialog>

class QLabel;

namespace vm {

class TFormVersion : public QDialog {
    Q_OBJECT
  public:
    explicit TFormVersion(QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    QLabel* LabelVersion;
};

}  // namespace vm
