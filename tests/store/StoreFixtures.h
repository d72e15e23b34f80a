#pragma once
// Fixtures for the store tests: a recording view of the windows, a
// recording trace, and small record and file helpers.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Record.h"
#include "core/Texts.h"
#include "store/MasterStore.h"
#include "support/AvailableMemory.h"
#include "support/Bytes.h"
#include "support/RecordingLogSink.h"

namespace vmtest {
using namespace vm;

inline QByteArray Bytes(std::string_view s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string Str(const QByteArray& b) {
    return std::string(b.constData(), b.size());
}

// Printable forms of number lists, so failed comparisons show the values.
template <typename Ints>
QByteArray List(const Ints& v) {
    QByteArray r;
    for (int x : v) r += (r.isEmpty() ? "" : ",") + QByteArray::number(x);
    return "[" + r + "]";
}

inline const std::string& Folder(FolderId i) {
    return texts().folderNames[i];
}

// Collects every trace line while it lives.
struct RecordingLog : RecordingLogSink {
    bool has(const std::string& line) const { return contains(line); }
};

// The windows as the store sees them, recording what the store tells them.
class RecordingView : public StoreView {
  public:
    void masterLoaded(const std::string& msg) override { loaded.push_back(msg); }
    void countsChanged(const FolderCounts& c) override { counts.push_back(c); }
    void changeNotJournalled(const std::string& msg) override { notJournalled.push_back(msg); }

    std::vector<std::string> loaded;
    std::vector<FolderCounts> counts;
    std::vector<std::string> notJournalled;
};

// A store wired to a recording view and trace, as the main window wires it.
struct StoreRig {
    explicit StoreRig(const std::string& startDir) : store(startDir) { store.setView(&view); }
    RecordingLog log;
    RecordingView view;
    MasterStore store;
};

// A fetched-looking record; every slot 2..23 filled except where given.
inline TArMastData MakeRecord(const std::string& fromDate, const std::string& fromName,
                              const std::string& folder) {
    TArMastData r;
    for (int i = slot::First + 1; i <= slot::Last; ++i) r.set(i, "s" + std::to_string(i));
    r.set(slot::FromDate, fromDate);
    r.set(slot::FromName, fromName);
    r.set(slot::Folder, folder);
    return r;
}

inline std::string Stamp(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2024/01/01 %02d:%02d:%02d", n / 3600 % 24, n / 60 % 60, n % 60);
    return std::string(buf) + "#" + std::to_string(n);
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
    return f.readAll();
}

inline bool WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

}  // namespace vmtest
