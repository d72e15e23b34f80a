// The attachment window's list: adding files for sending, listing a received
// message's attachments, opening, removing and copying them out.
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <memory>

#include "AttachmentCopy.h"
#include "TFormTenpu.h"
#include "attachfiles/AttachIndex.h"
#include "attachfiles/LocalNames.h"
#include "core/Cp932.h"
#include "core/Dbcs.h"
#include "core/Log.h"
#include "core/Record.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "store/MasterStore.h"
#include "transport/JobRunner.h"

namespace vm {

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kReceivedRole = Qt::UserRole + 1;

QString FromFileSystem(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string ToFileSystem(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

void TFormTenpu::addItem(const QString& caption, const QString& path, bool received) {
    auto* item = new QListWidgetItem(caption, LViewTenpu);
    item->setData(kPathRole, path);
    item->setData(kReceivedRole, received);
    item->setToolTip(received ? QStringLiteral("メッセージ") : path);
}

QListWidgetItem* TFormTenpu::firstSelected() const {
    for (int i = 0; i < LViewTenpu->count(); ++i)
        if (LViewTenpu->item(i)->isSelected()) return LViewTenpu->item(i);
    return nullptr;
}

QString TFormTenpu::itemPath(const QListWidgetItem* item) const {
    // A received attachment knows its file; one for sending is looked up in
    // ATTACH by its caption.
    if (item->data(kReceivedRole).toBool()) return item->data(kPathRole).toString();
    return attachPath(item->text());
}

QString TFormTenpu::attachPath(const QString& caption) const {
    if (caption.isEmpty() || caption == QLatin1String(".") || caption == QLatin1String("..") ||
        caption.contains(QLatin1Char('/')))
        return {};
    return FromFileSystem(AttachFolder(startDir_)) + QLatin1Char('/') + caption;
}

void TFormTenpu::SetTenpuFile(const std::string& path) {
    WriteLog("SetTenpuFile");
    const QString p = FromFileSystem(path);
    if (composing_) addItem(p.mid(p.lastIndexOf(QLatin1Char('/')) + 1), p, false);
    tenpuList_->push_back(path);
}

void TFormTenpu::listSendFiles() {
    LViewTenpu->clear();
    for (const std::string& path : *tenpuList_) {
        const QString p = FromFileSystem(path);
        addItem(p.mid(p.lastIndexOf(QLatin1Char('/')) + 1), p, false);
    }
}

void TFormTenpu::takeSendListFromScreen() {
    if (!composing_) return;
    tenpuList_->clear();
    for (int i = 0; i < LViewTenpu->count(); ++i)
        tenpuList_->push_back(ToFileSystem(LViewTenpu->item(i)->data(kPathRole).toString()));
}

void TFormTenpu::ReadTenpu() {
    const QString path = openDialog_ ? openDialog_(this) : QString();
    if (!path.isEmpty()) SetTenpuFile(ToFileSystem(path));
}

bool TFormTenpu::ShowTenpu(int row) {
    WriteLog("ShowTenpu");
    viewedRow_ = row;
    // Open for composing, the list stays the send list; the listing is
    // made again when the window next opens for viewing.
    const bool onScreen = !(composing_ && isVisible());
    if (onScreen) {
        composing_ = false;
        LViewTenpu->clear();
        BtSaishutoku->setVisible(false);
    }
    missing_ = 0;
    int listed = 0;
    if (!store_ || row < 0 || row >= store_->MasterCount()) return false;
    std::string names(store_->at(row)[slot::Tenpu]);
    if (names.empty()) return false;
    const RecordView rec = store_->at(row);
    const AttachIndex index(AttachFolder(startDir_));
    while (!names.empty()) {
        std::string name;
        GetToken(",", names, name);
        // Only the name part: a name from the service never leads out of ATTACH.
        const std::string part = AttachmentNamePart(name);
        // The file the download wrote for this message, whatever its name.
        const std::string path = part.empty() ? std::string()
                                              : index.find(std::string(rec[slot::ToUser]),
                                                           std::string(rec[slot::ToNo]), name);
        WriteLog(
            Utf8ToCp932(path.empty() ? AttachFolder(startDir_) + "/" + Cp932ToUtf8(part) : path));
        if (path.empty() && !(isMissing_ && !part.empty() && isMissing_(row, name))) return false;
        if (path.empty()) {
            // Its download failed: listed, so it can be asked for again.
            if (onScreen) {
                addItem(FromFileSystem(Cp932ToUtf8(part)) + QStringLiteral("（未取得）"), QString(),
                        true);
                BtSaishutoku->setVisible(true);
            }
            ++missing_;
            continue;
        }
        if (onScreen) addItem(FromFileSystem(Cp932ToUtf8(part)), FromFileSystem(path), true);
        ++listed;
    }
    return missing_ == 0 && listed > 0;
}

void TFormTenpu::BtSaishutokuClick() {
    WriteLog("BtSaishutokuClick");
    if (!redownload_ || viewedRow_ < 0 || composing_ || redownloading_) return;
    redownloading_ = true;
    const int row = viewedRow_;
    redownload_(row, [this, row](const std::string& failed) {
        redownloading_ = false;
        // The window may list another message now, or the files to send.
        if (composing_ || viewedRow_ != row || !isVisible()) return;
        ShowTenpu(row);
        if (missing_ == 0)
            setStatus(QStringLiteral("再取得しました"));
        else
            setStatus(QStringLiteral("再取得できませんでした: ") +
                      QString::fromStdString(Cp932ToUtf8(failed)));
    });
}

void TFormTenpu::LViewTenpuDblClick() {
    const QListWidgetItem* item = firstSelected();
    if (!item) return;
    const QString caption = item->text();
    WriteLog("val:" + ToFileSystem(caption));
    const QString path = itemPath(item);
    setStatus(path);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        // The desktop may have no program for it: say so rather than nothing.
        if (opener_ && !opener_(QUrl::fromLocalFile(path)))
            setStatus(QStringLiteral("開けませんでした: ") + path);
    } else {
        setStatus(QStringLiteral("Not Found: ") + path);
    }
}

void TFormTenpu::LViewTenpuSelectItem() {
    if (const QListWidgetItem* item = firstSelected())
        setStatus(item->text());
    else
        WriteLog("LViewTenpuSelectItem");
}

bool TFormTenpu::TenpuSakujo() {
    WriteLog("TenpuSakujo");
    const int before = LViewTenpu->count();
    qDeleteAll(LViewTenpu->selectedItems());
    const bool removed = LViewTenpu->count() != before;
    if (removed) takeSendListFromScreen();
    setStatus({});
    return removed;
}

void TFormTenpu::E1Click() {
    qDeleteAll(LViewTenpu->selectedItems());
    takeSendListFromScreen();
}

void TFormTenpu::Button1Click() {
    LViewTenpu->clear();
    if (composing_) tenpuList_->clear();
}

void TFormTenpu::SaveTenpuAs() {
    // One save at a time; the status shows the one under way.
    if (copying_) return;
    // Nothing to save, or the dialog cancelled: the status says nothing.
    setStatus({});
    const QListWidgetItem* item = firstSelected();
    if (!item || !saveDialog_) return;
    const QString caption = item->text();
    // Taken before the dialog: the list may change while it is open.
    const QString from = itemPath(item);
    const QString to = saveDialog_(this, caption);
    if (to.isEmpty()) return;
    auto out = std::make_shared<CopyOutcome>(CopyOutcome{CopyOutcome::Kind::CannotRead, {}});
    const auto saved = [this, from, to, out] {
        copying_ = false;
        if (!out->ok()) {
            const bool reading = out->kind == CopyOutcome::Kind::CannotRead;
            WriteLog((reading ? texts().cannotRead : texts().cannotWrite) +
                     Utf8ToCp932(ToFileSystem(reading ? from : to)));
            if (!out->detail.isEmpty()) WriteLog(Utf8ToCp932(out->detail.toStdString()));
        }
        setStatus((out->ok() ? QStringLiteral("保存完了:") : QStringLiteral("保存失敗:")) + to);
    };
    if (from.isEmpty()) return saved();
    // A large file takes a while: the copy is a job, and the window keeps working.
    copying_ = true;
    setStatus(QStringLiteral("保存中:") + to);
    copies_->run([from, to, out, stop = stopCopy_.get_token(),
                  hook = copyHook_] { *out = CopyReplacing(from, to, stop, hook); },
                 saved);
}

}  // namespace vm
