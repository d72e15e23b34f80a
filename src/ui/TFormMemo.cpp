/*
 * Log lines come in through addLog, which passes them to the window's thread, where AddLog stamps
 * each one and stores it twice. The CP932 deque lines_ is what SaveLog writes, while the read-only
 * MemoLog only displays the text, so clearLog has to empty both. The constructor reads the
 * window's geometry and the 抑止 check from the settings, and closeEvent writes them back.
 */
#include "TFormMemo.h"

#include <QCloseEvent>
#include <QFile>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "core/Clock.h"
#include "mail/QtCp932.h"
#include "transport/JobRunner.h"
#include "widgets/JpFonts.h"
#include "widgets/SimpleStatusBar.h"

namespace vm {

// The lambda holds its own copy of the text, because it may run after the caller's string is gone.
void TFormMemo::addLog(const std::string& text) {
    OnThreadOf(this, [this, text] { AddLog(text); });
}

using namespace settings;

TFormMemo::TFormMemo(SettingsFactory settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("FormMemo"));
    setWindowTitle(QStringLiteral("Memo"));
    setFont(PGothicPx(12));

    Close1 = menuBar()->addAction(QStringLiteral("閉じる(&C)"));
    Close1->setObjectName(QStringLiteral("Close1"));
    E1 = menuBar()->addAction(QStringLiteral("消去(&E)"));
    E1->setObjectName(QStringLiteral("E1"));
    S1 = menuBar()->addAction(QStringLiteral("ログ保存(&S)"));
    S1->setObjectName(QStringLiteral("S1"));
    QMenu* L1 = menuBar()->addMenu(QStringLiteral("ログ記録(&L)"));
    L1->setObjectName(QStringLiteral("L1"));
    MenuYokushi = L1->addAction(QStringLiteral("抑止(&Y)"));
    MenuYokushi->setObjectName(QStringLiteral("MenuYokushi"));
    MenuYokushi->setCheckable(true);

    PageCon = new QTabWidget(this);
    PageCon->setObjectName(QStringLiteral("PageCon"));
    auto* TabLog = new QWidget;
    TabLog->setObjectName(QStringLiteral("TabLog"));
    auto* tabLayout = new QVBoxLayout(TabLog);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    MemoLog = new QPlainTextEdit(TabLog);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->setFont(MinchoPx(12));
    // The edit counts blocks and lines_ counts entries: a text with one line break takes two
    // blocks here but one entry there.
    MemoLog->setMaximumBlockCount(kMaxLines);
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    tabLayout->addWidget(MemoLog);
    PageCon->addTab(TabLog, QStringLiteral("LOG"));
    setCentralWidget(PageCon);
    StatusBar = new SimpleStatusBar(this);
    setStatusBar(StatusBar);

    connect(Close1, &QAction::triggered, this, &QWidget::close);
    connect(E1, &QAction::triggered, this, &TFormMemo::clearLog);
    connect(S1, &QAction::triggered, this, &TFormMemo::SaveLog);

    // FormCreate
    SettingsKey key(settings_);
    ApplyGeometry(*this, key.readGeometry(kMemoGeometry, QRect(429, 95, 415, 484)));
    MenuYokushi->setChecked(key.readBool(kSetting, kMemoYokushi, false));
}

TFormMemo::~TFormMemo() {
    // Clears the sink only if it is still this window, so a sink installed later stays in place
    // and no log call reaches a destroyed window.
    if (CurrentLogSink() == this) SetLogSink(nullptr);
}

bool TFormMemo::yokushi() const {
    return MenuYokushi->isChecked();
}

QString TFormMemo::statusText() const {
    return StatusBar->text();
}

void TFormMemo::AddLog(const std::string& text) {
    // A suppressed line is dropped, not held back: unchecking 抑止 later does not bring it up.
    if (MenuYokushi->isChecked()) return;
    const std::tm t = LocalNow();
    char stamp[32];
    // tm_mon counts from 0, hence the + 1: 4 January, 08:24:15 gives "01/04 08:24:15 ", 15
    // characters. The stamp is plain ASCII, so it can go in front of CP932 bytes unconverted.
    std::snprintf(stamp, sizeof stamp, "%02d/%02d %02d:%02d:%02d ", t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    std::string line = stamp + text;
    // The display is fed first because the push below moves line away.
    MemoLog->appendPlainText(FromCp932(line));
    lines_.push_back(std::move(line));
    // One entry goes in per call, so removing one is enough: 100001 entries become 100000.
    if (lines_.size() > size_t(kMaxLines)) lines_.pop_front();
}

void TFormMemo::clearLog() {
    lines_.clear();
    MemoLog->clear();
}

void TFormMemo::SaveLog() {
    const QString name = QString::fromLatin1(kLogFileName);
    QFile file(name);
    // The trace quotes members and their messages: a new file is the user's
    // alone; an existing one keeps its mode.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The first failed or short write clears ok and ends the loop, and the status bar then shows
    // ERR.
    for (auto it = lines_.begin(); ok && it != lines_.end(); ++it) {
        ok = file.write(it->data(), qint64(it->size())) == qint64(it->size()) &&
             file.write("\r\n", 2) == 2;
    }
    // QFile buffers its writes, so the flush brings out a late error, such as a full disk, while
    // it can still change the outcome shown.
    if (ok) ok = file.flush();
    file.close();
    StatusBar->setText((ok ? QStringLiteral("OK ") : QStringLiteral("ERR ")) + name);
}

void TFormMemo::closeEvent(QCloseEvent* e) {
    // The menu's 閉じる also calls close(), so both ways of closing store the values here.
    SettingsKey key(settings_);
    key.writeGeometry(kMemoGeometry, *this);
    key.writeBool(kSetting, kMemoYokushi, MenuYokushi->isChecked());
    e->accept();
}

}  // namespace vm
