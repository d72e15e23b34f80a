#pragma once
// Collects trace lines while it lives, so tests can check what was logged.
#include <string>
#include <vector>

#include "core/Log.h"

namespace vmtest {

class RecordingLogSink : public vm::LogSink {
  public:
    RecordingLogSink() : previous_(vm::CurrentLogSink()) { vm::SetLogSink(this); }
    ~RecordingLogSink() override { vm::SetLogSink(previous_); }
    RecordingLogSink(const RecordingLogSink&) = delete;
    RecordingLogSink& operator=(const RecordingLogSink&) = delete;

    void addLog(const std::string& text) override { lines.push_back(text); }

    bool contains(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    bool anyLineHolds(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    // Lines that report a failure ("ERROR", "ERROR : ..."): a test expects
    // none unless it provokes one.
    int errorLines() const {
        int n = 0;
        for (const std::string& l : lines)
            if (l.rfind("ERROR", 0) == 0) ++n;
        return n;
    }

    std::vector<std::string> lines;

  private:
    vm::LogSink* previous_;
};

}  // namespace vmtest
