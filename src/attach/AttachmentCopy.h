#pragma once
// Copying an attachment out to a file the user chose. Runs on any thread:
// it touches no widget and writes no log line.
#include <QString>
#include <functional>
#include <stop_token>

namespace vm {

struct CopyOutcome {
    enum class Kind { Done, CannotRead, CannotWrite, Cancelled };
    Kind kind = Kind::Done;
    QString detail;  // the platform's reason, for the log
    bool ok() const { return kind == Kind::Done; }
};

// Called on the copying thread after each block with the bytes copied so far.
using CopyHook = std::function<void(qint64 copied)>;

// Copies `from` to `to`. The copy is written beside `to` and renamed over it
// once complete, so `to` is either the whole new file or what it was before,
// and a failed or cancelled copy leaves no partial file. `cancel` becoming
// true stops it between blocks.
CopyOutcome CopyReplacing(const QString& from, const QString& to, std::stop_token cancel,
                          const CopyHook& hook = {});

}  // namespace vm
