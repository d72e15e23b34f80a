#include "ElidingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace vm {

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidingLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidingLabel::sizeHint() const {
    // The height of one line; the width is whatever the layout gives.
    return {0, QLabel::sizeHint().height()};
}

QString ElidingLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidingLabel::paintEvent(QPaintEvent* e) {
    const QString shown = shownText();
    const bool elided = shown != text();
    // The tooltip follows the text, so only a cut text has one.
    const QString tip = elided ? text() : QString();
    if (toolTip() != tip) setToolTip(tip);
    if (!elided) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawItemText(&p, contentsRect(), int(alignment()), opt.palette, isEnabled(), shown,
                          foregroundRole());
}

}  // namespace vm
