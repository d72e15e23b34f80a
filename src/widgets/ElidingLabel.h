#pragma once
// A one-line label that never asks for more width than it gets: text that
// does not fit ends in "…", and the full text is its tooltip. A long title
// or host name therefore cannot push its window past the screen edge.
#include <QLabel>

namespace vm {

class ElidingLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The text as it fits the label's width now.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace vm
