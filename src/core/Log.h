#pragma once
// The trace: operations hand their lines (CP932) to one sink. The log window
// becomes the sink once it exists; before that, lines are dropped.
#include <string>

namespace vm {

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void addLog(const std::string& text) = 0;
};

// The sink is not owned. Pass nullptr to drop lines. Lines may come from
// any thread (a job's worker), one at a time; a sink that shows them in a
// window hands them to its own thread.
void SetLogSink(LogSink* sink);
LogSink* CurrentLogSink();

// Never throws: a failing sink loses the line, not the caller's work.
void WriteLog(const std::string& text);

// Mask that stands in for a password in any trace line.
inline constexpr const char* kPasswordMask = "********";

}  // namespace vm
