#pragma once
// Collects trace lines while it lives, so tests can check what was logged.
#include <string>
#include <vector>

#include "core/Log.h"

namespace vm {

class RecordingLogSink : public LogSink {
  public:
    RecordingLogSink() : previous_(CurrentLogSink()) { SetLogSink(this); }
    ~RecordingLogSink() override { SetLogSink(previous_); }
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

    std::vector<std::string> lines;

  private:
    LogSink* previous_;
};

}  // namespace vm
