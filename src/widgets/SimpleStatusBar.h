#pragma once
// A status bar with one simple text panel. The text is a label of its own, so
// hovering a menu (which sends empty status tips) does not wipe it; a text
// longer than the bar ends in "…" (the whole text in its tooltip) instead of
// widening the window.
#include <QStatusBar>
#include <string>

namespace vm {

class ElidingLabel;

class SimpleStatusBar : public QStatusBar {
    Q_OBJECT
  public:
    explicit SimpleStatusBar(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    // A CP932 message as handed back by an operation.
    void setCp932(const std::string& text);

  private:
    ElidingLabel* label_;
};

}  // namespace vm
