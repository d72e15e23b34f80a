#pragma once
// A wait popup that records when it was shown (with its caption) and closed.
#include <QByteArray>
#include <QList>
#include <string>

#include "protocol/ServiceClient.h"
#include "support/Bytes.h"

namespace vmtest {

class RecordingWait : public vm::WaitIndicator {
  public:
    void showWait(const std::string& caption) override { events << "show:" + B(caption); }
    void closeWait() override { events << "close"; }
    QList<QByteArray> events;
};

}  // namespace vmtest
