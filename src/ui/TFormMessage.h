#pragma once
// The wait popup: a small yellow box shown while a request runs.
#include <QDialog>

class QLabel;

namespace vm {

class TFormMessage : public QDialog {
    Q_OBJECT
public:
    explicit TFormMessage(QWidget* parent = nullptr);

    // Shows the popup with `caption` (UTF-8 text for the title bar) and lets
    // it paint before the caller blocks.
    void showWait(const QString& caption);
    void closeWait();

private:
    QLabel* LabelMessage;
};

}  // namespace vm
