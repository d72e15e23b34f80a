#pragma once
// A status bar with one simple text panel. The text is a label of its own, so
// hovering a menu (which sends empty status tips) does not wipe it.
#include <QLabel>
#include <QStatusBar>
#include <string>

namespace vm {

class SimpleStatusBar : public QStatusBar {
    Q_OBJECT
  public:
    explicit SimpleStatusBar(QWidget* parent = nullptr);
    void setText(const QString& text) { label_->setText(text); }
    QString text() const { return label_->text(); }
    // A CP932 message as handed back by an operation.
    void setCp932(const std::string& text);

  private:
    QLabel* label_;
};

}  // namespace vm
