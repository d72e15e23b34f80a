#include "Log.h"

#include <mutex>

namespace vm {
namespace {
LogSink* g_sink = nullptr;
// Jobs log from their workers: one line at a time reaches the sink.
std::recursive_mutex g_mutex;
}  // namespace

void SetLogSink(LogSink* sink) {
    const std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_sink = sink;
}
LogSink* CurrentLogSink() {
    const std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_sink;
}

void WriteLog(const std::string& text) {
    const std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_sink) return;
    try {
        g_sink->addLog(text);
    } catch (...) {
        // The trace is for diagnosis only; losing a line must not stop the work.
    }
}

}  // namespace vm
