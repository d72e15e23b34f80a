#include "SimpleStatusBar.h"

#include "ElidingLabel.h"
#include "mail/QtCp932.h"

namespace vm {

SimpleStatusBar::SimpleStatusBar(QWidget* parent)
    : QStatusBar(parent), label_(new ElidingLabel(this)) {
    setObjectName(QStringLiteral("StatusBar"));
    label_->setObjectName(QStringLiteral("StatusText"));
    // One line of any text, Japanese included, from the start: a text's
    // arrival must not make the window taller.
    label_->setText(QStringLiteral("Ag漢字"));
    label_->setFixedHeight(label_->sizeHint().height());
    label_->clear();
    addWidget(label_, 1);
}

void SimpleStatusBar::setText(const QString& text) {
    label_->setText(text);
}

QString SimpleStatusBar::text() const {
    return label_->text();
}

void SimpleStatusBar::setCp932(const std::string& text) {
    setText(FromCp932(text));
}

}  // namespace vm
