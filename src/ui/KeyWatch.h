#pragma once
// Hands the events of one widget to a handler without subclassing it; the
// widget still gets every event.
#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

namespace vm {

class KeyWatch : public QObject {
  public:
    using Handler = std::function<void(QEvent*)>;
    // Owned by `watched`.
    KeyWatch(QObject* watched, Handler handler) : QObject(watched), handler_(std::move(handler)) {
        watched->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        handler_(e);
        return false;
    }

  private:
    Handler handler_;
};

}  // namespace vm
