#pragma once
// The log window: the trace of what the program does, kept in memory, shown
// on demand and saved to Logfile.log when the user asks.
#include <QMainWindow>
#include <deque>
#include <string>

#include "core/Log.h"
#include "widgets/SettingsKey.h"

class QAction;
class QPlainTextEdit;
class QTabWidget;

namespace vm {

class SimpleStatusBar;

class TFormMemo : public QMainWindow, public LogSink {
    Q_OBJECT
  public:
    // The trace keeps at most this many lines; the oldest go first, so a long
    // run does not slow the window down.
    static constexpr int kMaxLines = 100000;
    static constexpr const char* kLogFileName = "Logfile.log";

    explicit TFormMemo(SettingsFactory settings, QWidget* parent = nullptr);
    ~TFormMemo() override;

    // Appends "mm/dd hh:nn:ss " and the text (CP932) unless 抑止 is checked.
    void AddLog(const std::string& text);
    // From a job's worker the line is queued to the window's thread.
    void addLog(const std::string& text) override;
    // Writes the trace to Logfile.log in the current directory (CP932, CR LF),
    // replacing it; the outcome goes to the status bar.
    void SaveLog();
    void clearLog();

    bool yokushi() const;
    // The trace as the program holds it (CP932), oldest first.
    const std::deque<std::string>& lines() const { return lines_; }
    QString statusText() const;

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    SettingsFactory settings_;
    std::deque<std::string> lines_;
    QAction *Close1, *E1, *S1, *MenuYokushi;
    QTabWidget* PageCon;
    QPlainTextEdit* MemoLog;
    SimpleStatusBar* StatusBar;
};

}  // namespace vm
