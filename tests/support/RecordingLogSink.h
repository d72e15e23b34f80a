#pragma once
// Collects trace lines while it lives, so tests can check what was logged.
// An "ERROR" line the test did not take is reported to EndOfTest when the
// sink ends.
#include <string>
#include <vector>

#include "core/Log.h"
#include "support/EndOfTest.h"

namespace vmtest {

class RecordingLogSink : public vm::LogSink {
  public:
    RecordingLogSink() : previous_(vm::CurrentLogSink()) { vm::SetLogSink(this); }
    ~RecordingLogSink() override {
        vm::SetLogSink(previous_);
        int seen = 0;
        for (const std::string& l : lines)
            if (IsError(l) && ++seen > taken_) EndOfTest::report("log: " + l);
    }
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
            if (IsError(l)) ++n;
        return n;
    }
    // The error lines not taken before, now expected by the test: compare
    // them with the count it provoked.
    int takeErrorLines() {
        const int fresh = errorLines() - taken_;
        taken_ += fresh;
        return fresh;
    }

    std::vector<std::string> lines;

  private:
    static bool IsError(const std::string& line) { return line.rfind("ERROR", 0) == 0; }

    vm::LogSink* previous_;
    int taken_ = 0;
};

}  // namespace vmtest
