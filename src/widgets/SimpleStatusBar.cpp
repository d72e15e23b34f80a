/*
 * Builds the bar around one label and converts CP932 messages before they reach it.
 */
#include "SimpleStatusBar.h"

#include "mail/QtCp932.h"

namespace vm {

SimpleStatusBar::SimpleStatusBar(QWidget* parent) : QStatusBar(parent), label_(new QLabel(this)) {
    setObjectName(QStringLiteral("StatusBar"));
    label_->setObjectName(QStringLiteral("StatusText"));
    // Stretch 1 gives the label the free width.
    addWidget(label_, 1);
}

void SimpleStatusBar::setCp932(const std::string& text) {
    setText(FromCp932(text));
}

}  // namespace vm
