// The compose window from the main window: a new message, a reply to the
// sender or to all, a stored message loaded again for resending, and the
// sent folder after a send.
#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "TFormMain.h"
#include "attach/TFormTenpu.h"
#include "compose/TFormNewMsg.h"
#include "core/JString.h"
#include "core/Log.h"
#include "core/Record.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "mail/ConvInyou.h"
#include "mail/ForwardText.h"
#include "mail/SetToName.h"
#include "protocol/HostOperations.h"
#include "protocol/Recipients.h"
#include "protocol/ServiceClient.h"
#include "store/MasterTable.h"
#include "store/Outbox.h"

namespace vm {
namespace {

constexpr int kReply = 1;
constexpr int kResend = 0;
constexpr int kToAllTag = 1;

// ASCII letters without regard to case, as the service's member lookup and
// SetToName's merge compare nicknames.
bool SameAddress(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Everybody the message went to, and its sender, each written in full, each
// once, without the user: a bare nickname in the original's lists names a
// member of the sender's site, the one the service delivered it to.
std::string ReplyToAll(RecordView rec, const std::string& self) {
    const std::string site(rec[slot::FromSite]);
    std::string others;
    SetToName(std::string(rec[slot::ToName]), std::string(rec[slot::ToList]), others);
    others = WriteInFull(others, site);
    std::vector<std::string> taken;
    const auto add = [&](const std::string& address) {
        if (address.empty() || SameAddress(address, self)) return;
        for (const std::string& t : taken)
            if (SameAddress(t, address)) return;
        taken.push_back(address);
    };
    add(SenderAddress(rec));
    while (!others.empty()) {
        std::string entry;
        GetToken(",", others, entry);
        add(entry);
    }
    std::string all;
    for (const std::string& t : taken) all += (all.empty() ? "" : ",") + t;
    return all;
}

// The compose window comes to the front and takes the keys, wherever it was.
void BringUp(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

void TFormMain::connectReplyHandlers() {
    connect(BtNew, &QToolButton::clicked, this, &TFormMain::BtNewClick);
    connect(BtHenshin, &QToolButton::clicked, this, [this] { BtHenshinClick(BtHenshin); });
    connect(BtAll, &QToolButton::clicked, this, [this] { BtHenshinClick(BtAll); });
    QAction* reply = PMenuFolder->findChild<QAction*>(QStringLiteral("MenuHenshin"));
    QAction* resend = PMenuFolder->findChild<QAction*>(QStringLiteral("MenuSaisoushin"));
    connect(reply, &QAction::triggered, this, &TFormMain::MenuHenshinClick);
    connect(resend, &QAction::triggered, this, [this, resend] { MenuSaisoushinClick(resend); });
    connect(BtTensou, &QToolButton::clicked, this, &TFormMain::MenuTensouClick);
    connect(PMenuFolder->findChild<QAction*>(QStringLiteral("MenuTensou")), &QAction::triggered,
            this, &TFormMain::MenuTensouClick);
    connect(LViewData, &QTreeView::doubleClicked, this, &TFormMain::LViewDataDblClick);
}

void TFormMain::linkNewMsg() {
    if (!newMsg_) return;
    TFormNewMsg::Links links;
    links.store = &store_;
    links.tenpuList = &tenpuList_;
    links.conn = &conn_;
    links.client = client_.get();
    links.jobs = jobs_.get();
    links.tenpu = tenpu_;
    links.showSent = [this](const std::string& msg) { ShowSent(msg); };
    links.showQueued = [this](const std::string& msg) {
        store_.CountKensuu();
        if (selectedTreeNode() == kOutbox || selectedTreeNode() == kRoot) ShowListMessages();
        setStatusText(msg);
    };
    newMsg_->link(std::move(links));
}

void TFormMain::BtNewClick() {
    if (newMsg_) BringUp(newMsg_);
}

void TFormMain::Henshin(QObject* sender, int mode) {
    static const std::string kRe = "Re:";
    WriteLog("Henshin");
    const auto* button = qobject_cast<QToolButton*>(sender);
    const int tag = button ? button->property("tag").toInt() : 0;
    int row = 0;
    if (!GetShownRecord(row) || !newMsg_) return;
    if (!keepComposedMessage()) {
        BringUp(newMsg_);
        return;
    }
    const RecordView rec = recordAt(row);
    const std::string body(rec[slot::Honbun]);
    if (mode == kReply) {
        const std::string atesaki = tag == kToAllTag
                                        ? ReplyToAll(rec, conn_.nickname + "%" + conn_.siteName)
                                        : SenderAddress(rec);
        const std::string title(rec[slot::Title]);
        std::string quoted;
        ConvInyou(body, ">", quoted);
        newMsg_->fill(atesaki, jPos(kRe, title) > 0 ? title : "Re: " + title,
                      std::string(rec[slot::Kankei]), quoted);
    } else {
        newMsg_->fill(std::string(rec[slot::ToName]), std::string(rec[slot::Title]),
                      std::string(rec[slot::Kankei]), body);
        if (rec[slot::Folder] == texts().folderNames[kDraft]) newMsg_->openedFromDraft(row);
    }
    BringUp(newMsg_);
}

bool TFormMain::keepComposedMessage() {
    static const std::string kKept = jp("書きかけのメッセージを草稿に保存しました : ");
    static const std::string kSending = jp("送信中のメッセージがあるため、まだ書き換えられません");
    static const std::string kNotKept =
        jp("書きかけのメッセージを草稿に保存できないため、そのままにしてあります");
    // A message on its way must stay as it went out, to know its answer.
    if (newMsg_->sending()) {
        setStatusText(kSending);
        return false;
    }
    if (!newMsg_->hasUnsentChanges()) return true;
    std::string stamp;
    bool onDisk = true;
    if (!newMsg_->KeepUnsentAsDraft(stamp, &onDisk)) {
        setStatusText(kNotKept);
        return false;
    }
    WriteLog("Henshin : unsent message kept in drafts " + stamp);
    store_.CountKensuu();
    std::string told = kKept + stamp;
    if (!onDisk) told += " | " + texts().cannotWrite + store_.journalPath();
    setStatusText(told);
    return true;
}

void TFormMain::BtHenshinClick(QObject* sender) {
    setStatusText({});
    Henshin(sender, kReply);
}

void TFormMain::MenuHenshinClick() {
    BtHenshinClick(nullptr);
}

void TFormMain::MenuSaisoushinClick(QObject* sender) {
    Henshin(sender, kResend);
}

void TFormMain::LViewDataDblClick() {
    LViewDataClick();
    int row = 0;
    if (!GetSelectedIndex(row) || row >= store_.MasterCount()) return;
    // A waiting message opened to be changed leaves the queue: it becomes a
    // draft under its stamp (sent unchanged, a repeat the service knows; any
    // change makes it a new message with a new stamp), its files the copies
    // of the queue, which stay while the draft names them.
    const bool waiting = store_.folderOf(row) == kOutbox;
    if (waiting) {
        if (!newMsg_ || !keepComposedMessage()) return;
        Outbox outbox(store_);
        tenpuList_ = outbox.files(store_.at(row));
        outbox.ToDraft(row);
    }
    // A draft opens in the compose window, as 再送信 does.
    if (store_.at(row)[slot::Folder] == texts().folderNames[kDraft]) Henshin(nullptr, kResend);
    if (waiting) {
        store_.CountKensuu();
        ShowListMessages();
    }
}

void TFormMain::ShowSent(const std::string& msg) {
    // A send through a dynamic host may have moved it.
    showConnection();
    selectTreeNode(kSent);
    TreeVClick();
    setStatusText(msg);
    store_.CountKensuu();
}

}  // namespace vm
