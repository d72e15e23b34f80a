#pragma once
// A wait popup that records when it was shown (with its caption), the notes
// it was given, and when it was closed.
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
    void showNote(const std::string& note) override { events << "note:" + B(note); }
    QList<QByteArray> events;
};

}  // namespace vmtest
