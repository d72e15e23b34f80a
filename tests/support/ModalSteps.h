#pragma once
// Drives modal dialogs from a test: each step waits until a visible modal
// widget of its type is up (exec() has started), then runs once. A step may
// queue the next one before it opens a further modal widget.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace vmtest {

class ModalSteps : public QObject {
  public:
    int ran = 0;

    template <typename T>
    void when(std::function<void(T*)> step) {
        auto* timer = new QTimer(this);
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, this, [this, timer, step] {
            auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible()) return;
            timer->stop();
            ++ran;
            step(modal);
        });
        timer->start();
    }

    // Presses the button of that caption in the next message box.
    void press(const QString& button) {
        when<QMessageBox>([button](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) b->click();
        });
    }
};

}  // namespace vmtest
