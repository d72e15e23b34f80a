#include "Log.h"

namespace vm {
namespace {
LogSink* g_sink = nullptr;
}

void SetLogSink(LogSink* sink) {
    g_sink = sink;
}
LogSink* CurrentLogSink() {
    return g_sink;
}

void WriteLog(const std::string& text) {
    if (!g_sink) return;
    try {
        g_sink->addLog(text);
    } catch (...) {
        // The trace is for diagnosis only; losing a line must not stop the work.
    }
}

}  // namespace vm
