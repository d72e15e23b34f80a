// 転送 (tool bar, the list's menu, Ctrl+L): the message the viewer shows goes
// into the compose window as "Fw: " and its subject, with no recipient, the
// short header block of the original above its body, and its downloaded
// attachments as the files the send uploads. An attachment never downloaded
// cannot go with it: the user is asked, naming it, before the window opens.
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "TFormMain.h"
#include "attachfiles/ReceivedFiles.h"
#include "compose/TFormNewMsg.h"
#include "mail/ForwardText.h"
#include "mail/QtCp932.h"
#include "store/MasterTable.h"

namespace vm {

bool TFormMain::forwardWithout(const std::vector<std::string>& missing) {
    if (missing.empty()) return true;
    QStringList names;
    for (const std::string& n : missing) names << QStringLiteral("  ") + FromCp932(n);
    QMessageBox box(
        QMessageBox::Question, windowTitle(),
        QStringLiteral("次の添付ファイルは取得されていないため、転送できません。\n%1\n\n"
                       "これを除いて転送しますか？")
            .arg(names.join(QLatin1Char('\n'))),
        QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("ForwardMissing"));
    QPushButton* go = box.addButton(QStringLiteral("除いて転送"), QMessageBox::AcceptRole);
    QPushButton* stop = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    // Leaving files out is the user's choice, never a key pressed by habit.
    box.setDefaultButton(stop);
    box.setEscapeButton(stop);
    box.exec();
    return box.clickedButton() == go;
}

void TFormMain::MenuTensouClick() {
    WriteLog("Tensou");
    int row = 0;
    if (!GetShownRecord(row) || !newMsg_) return;
    std::vector<std::string> files, missing;
    for (const ReceivedFile& f : ReceivedFiles(startDir_, recordAt(row))) {
        if (f.path.empty())
            missing.push_back(f.name);
        else
            files.push_back(f.path);
    }
    if (!forwardWithout(missing)) return;
    // The question waited on the user: the viewer may show another message now.
    int again = 0;
    if (!GetShownRecord(again) || again != row) return;
    if (!keepComposedMessage()) {
        BtNewClick();
        return;
    }
    // TenpuList holds file-system names; ReceivedFiles gives UTF-8.
    for (std::string& f : files) f = QFile::encodeName(QString::fromStdString(f)).toStdString();
    const RecordView rec = recordAt(row);
    newMsg_->fillForward(ForwardTitle(rec), ForwardBody(rec), std::move(files));
    BtNewClick();
}

}  // namespace vm
