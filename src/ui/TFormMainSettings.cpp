// The main window's values in the settings: read at creation, written at
// close, and the connection values written by SaveConnectionSettings.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>

#include "TFormMain.h"
#include "core/TextRoutines.h"
#include "mail/MessageListModel.h"

namespace vm {

using namespace settings;

namespace {

constexpr QRect kDesignGeometry(30, 0, 827, 639);
constexpr int kDesignPanelList = 180;
constexpr int kDesignPanelTree = 136;
constexpr int kDesignPanelLeft = 150;
// The right pane's height at the design size, of which the list takes 180.
constexpr int kDesignPanelRight = 580;
const QString kDesignDirectoryHost = QStringLiteral("127.0.0.1:8460");

// Gives the first pane `first` pixels and the other pane the rest.
void SetFirstPane(QSplitter* s, int first) {
    // Example: panes of 500 and 300 with `first` 180 become 180 and 620. If `first` exceeds the
    // total, or there are not exactly two panes, the second gets 1, because a size of 0 would
    // collapse it.
    const QList<int> now = s->sizes();
    const int total = now.size() == 2 ? now[0] + now[1] : 0;
    s->setSizes({first, std::max(total - first, 1)});
}

}  // namespace

void TFormMain::readSettings() {
    SettingsKey key(settings_);
    ApplyGeometry(*this, key.readGeometry(kMainGeometry, kDesignGeometry));
    // No list height kept yet: the list's share of the design height, so a
    // window first opened large shows as many more rows as text.
    paneSizes_ = {key.readInt(kSetting, kPanelList, -1),
                  key.readInt(kSetting, kPanelTree, kDesignPanelTree),
                  key.readInt(kWindow, kSplitterMain, kDesignPanelLeft)};
    applyPaneSizes();
    const int page = key.readInt(kSetting, kPageCon, 0);
    PageCon->setCurrentIndex(page >= 0 && page < PageCon->count() ? page : 0);
    LabelJikoku->setText(key.readString(kSetting, kLabelJikoku));
    conn_.host = key.readCp932(kSetting, kLabelHost);
    conn_.sysUser = key.readCp932(kSetting, kLabelSysUser);
    conn_.dynamic = key.readCp932(kSetting, kLabelDynamic);
    readPassword(key);
    conn_.siteName = key.readCp932(kSetting, kEdSiteName);
    conn_.nickname = key.readCp932(kSetting, kEdNickname);
    EdInterval->setText(key.readString(kSetting, kEdInterval, QStringLiteral("30")));
    CkStop->setChecked(key.readBool(kSetting, kCkStop, true));
    conn_.nokosu = key.readBool(kSetting, kCkNokosu, false);
    CkTsuuchi->setChecked(key.readBool(kSetting, kCkTsuuchi, true));
    showConnection();
    EdDirectoryHost->setText(key.readString(kSetting, kDirectoryHost, kDesignDirectoryHost));
    applyListWidths(key.readString(kSetting, kLViewWidth));
}

void TFormMain::applyPaneSizes() {
    const QList<int> right = SplitterRight->sizes();
    const int rightHeight = right.value(0) + right.value(1);
    SetFirstPane(SplitterRight, paneSizes_[0] >= 0
                                    ? paneSizes_[0]
                                    : std::max(kDesignPanelList,
                                               rightHeight * kDesignPanelList / kDesignPanelRight));
    SetFirstPane(SplitterLeft, paneSizes_[1]);
    SetFirstPane(SplitterMain, paneSizes_[2]);
}

void TFormMain::writeSettings() {
    SettingsKey key(settings_);
    key.writeGeometry(kMainGeometry, *this);
    key.writeInt(kWindow, kSplitterMain, SplitterMain->sizes().value(0));
    key.writeBool(kSetting, kCkStop, CkStop->isChecked());
    key.writeBool(kSetting, kCkNokosu, CkNokosu->isChecked());
    key.writeInt(kSetting, kPanelList, SplitterRight->sizes().value(0));
    key.writeInt(kSetting, kPanelTree, SplitterLeft->sizes().value(0));
    key.writeInt(kSetting, kPageCon, PageCon->currentIndex());
    key.writeString(kSetting, kLViewWidth, listWidths());
    key.writeString(kSetting, kLabelJikoku, LabelJikoku->text());
    key.writeString(kSetting, kEdInterval, EdInterval->text());
    key.writeString(kSetting, kDirectoryHost, EdDirectoryHost->text());
    key.writeBool(kSetting, kCkTsuuchi, CkTsuuchi->isChecked());
}

void TFormMain::SaveConnectionSettings() {
    {
        // The inner block ends the key's lifetime before the status text is cleared.
        SettingsKey key(settings_);
        key.writeBool(kSetting, kCkNokosu, conn_.nokosu);
        key.writeCp932(kSetting, kLabelHost, conn_.host);
        key.writeCp932(kSetting, kEdSiteName, conn_.siteName);
        key.writeCp932(kSetting, kEdNickname, conn_.nickname);
        // Writes the protected form, the kept unopened value, or an empty string when there is no
        // password or protecting it fails.
        writePassword(key);
        key.writeCp932(kSetting, kLabelSysUser, conn_.sysUser);
        key.writeCp932(kSetting, kLabelDynamic, conn_.dynamic);
    }
    setStatusText({});
}

// "80;100;...;" : the n-th piece is the width of column n; a piece that is
// not a number gives 0; pieces past the last column are ignored.
void TFormMain::applyListWidths(const QString& stored) {
    if (stored.isEmpty()) return;
    std::string text = stored.toStdString();
    std::string piece;
    for (int c = 0; c < MessageListModel::kColumns; ++c) {
        GetToken(";", text, piece);
        long width = 0;
        if (!ParseInt(piece, width) || width < 0) width = 0;
        if (c == kColFolder) lastColumnWidth_ = int(width);
        LViewData->header()->resizeSection(c, int(width));
    }
}

QString TFormMain::listWidths() const {
    QString text;
    // The last column stretches to the list's width: what it was given is
    // kept, not what the window's size made of it.
    for (int c = 0; c < MessageListModel::kColumns; ++c)
        text += QString::number(c == kColFolder ? lastColumnWidth_
                                                : LViewData->header()->sectionSize(c)) +
                QLatin1Char(';');
    return text;
}

}  // namespace vm
