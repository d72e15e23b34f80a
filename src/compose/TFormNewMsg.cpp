// Creation, showing and closing of the compose window, its settings, the
// erase and attachment menu items, and the fields as the operations see them.
#include "TFormNewMsg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "attach/TFormTenpu.h"
#include "core/CodeTables.h"
#include "core/Cp932.h"
#include "mail/AddressBook.h"
#include "mail/QtCp932.h"
#include "widgets/Caption.h"
#include "widgets/JpFonts.h"
#include "widgets/SimpleStatusBar.h"

namespace vm {
namespace {

QString Shown(const std::string& cp932) {
    return FromCp932(cp932);
}

std::string Cp932(const QString& text) {
    return ToCp932(text);
}

}  // namespace

// The order matters. buildWindow makes the widgets that everything after it touches, and
// FormCreate puts in the stored recipients and default choices. Only then are the change signals
// tied to changed_, so these starting values do not count as the user's changes.
TFormNewMsg::TFormNewMsg(SettingsFactory settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("FormNewMsg"));
    setWindowTitle(QStringLiteral("新規メッセージ作成"));
    setFont(PGothicPx(12));
    buildWindow();
    connectHandlers();
    buildAddressCompleter();
    FormCreate();
    for (QLineEdit* e : {EditAtesaki, EditTitle})
        connect(e, &QLineEdit::textChanged, this, [this] { changed_ = true; });
    connect(MemoHonbun, &QPlainTextEdit::textChanged, this, [this] { changed_ = true; });
    for (QComboBox* c : {ComboKankei, ComboShubetsu})
        connect(c, &QComboBox::currentTextChanged, this, [this] { changed_ = true; });
}

// Defined here because the header only forward-declares AddressBook, and the unique_ptr member
// needs the full type to delete it.
TFormNewMsg::~TFormNewMsg() = default;

void TFormNewMsg::link(Links links) {
    links_ = std::move(links);
    // Dropped first, so linking again without a client or a connection leaves no send operations
    // bound to the earlier ones.
    send_.reset();
    if (links_.client && links_.conn)
        send_ = std::make_unique<SendOperations>(*links_.client, *links_.conn);
}

void TFormNewMsg::FormCreate() {
    RestoreGeometry(*this, settings_, settings::kNewMsgGeometry, QRect(188, 130, 514, 365));
    {
        SettingsKey key(settings_);
        EditAtesaki->setText(
            key.readString(settings::kSetting, settings::kNewMsgAtesaki, EditAtesaki->text()));
    }
    MemoHonbun->clear();
    for (const CodePair& p : KankeiTable()) ComboKankei->addItem(Shown(p.text));
    for (const CodePair& p : ShubetsuTable()) ComboShubetsu->addItem(Shown(p.text));
    // Indexes count from 0: the third relationship and the second kind are the defaults, so
    // reordering either code table changes them.
    ComboKankei->setCurrentIndex(2);
    ComboShubetsu->setCurrentIndex(1);
}

void TFormNewMsg::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show by the program refreshes the account and the files.
    if (!e->spontaneous()) FormShow();
}

void TFormNewMsg::FormShow() {
    // Read at each show rather than once in link(), so a changed nickname or site name appears the
    // next time the window opens.
    if (links_.conn) {
        LabelID->setText(Shown(links_.conn->nickname));
        LabelSite->setText(Shown(links_.conn->siteName));
        setWindowTitle(AccountCaption(QStringLiteral("新規メッセージ作成"), links_.conn->nickname,
                                      links_.conn->siteName));
    }
    showTenpuLabel();
}

void TFormNewMsg::closeEvent(QCloseEvent* e) {
    FormClose();
    e->accept();
}

void TFormNewMsg::FormClose() {
    StoreGeometry(*this, settings_, settings::kNewMsgGeometry);
    SettingsKey key(settings_);
    key.writeString(settings::kSetting, settings::kNewMsgAtesaki, EditAtesaki->text());
}

void TFormNewMsg::Close1Click() {
    // Goes through closeEvent, so place, size and recipients are stored just as when the title bar
    // closes the window.
    close();
}

void TFormNewMsg::A1Click() {
    // What the last message's send said is not about this one.
    setStatus({});
    EditAtesaki->clear();
    EditTitle->clear();
    MemoHonbun->clear();
    // A new message starts without the files of the last one.
    if (links_.tenpuList) links_.tenpuList->clear();
    // -1 means no draft. The relationship and kind boxes keep their choices.
    draftRow_ = -1;
    showTenpuLabel();
}

void TFormNewMsg::H1Click() {
    MemoHonbun->clear();
}

void TFormNewMsg::T2Click() {
    // The label shows the files once the attachment window is closed.
    if (links_.tenpu)
        links_.tenpu->showComposing([self = QPointer<TFormNewMsg>(this)] {
            // The attachment window may outlive this one. The QPointer is then null and the
            // callback does nothing.
            if (self) self->showTenpuLabel();
        });
    else
        showTenpuLabel();
}

void TFormNewMsg::showTenpuLabel() {
    const bool any = links_.tenpuList && !links_.tenpuList->empty();
    LabelTenpu->setVisible(any);
    LabelTenpuNames->setVisible(any);
    QStringList names, paths;
    if (any) {
        for (const std::string& path : *links_.tenpuList) {
            const QString p = QFile::decodeName(QByteArray::fromStdString(path));
            // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name. For
            // "/home/a/b.txt" the last slash is at 7 and mid(8) gives "b.txt".
            names << p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
            paths << p;
        }
    }
    const QString all = names.join(QStringLiteral(", "));
    LabelTenpuNames->setText(
        LabelTenpuNames->fontMetrics().elidedText(all, Qt::ElideRight, LabelTenpuNames->width()));
    // The label may be cut to its width and shows bare names, so the tooltip carries each full
    // path on its own line.
    LabelTenpuNames->setToolTip(paths.join(QLatin1Char('\n')));
}

void TFormNewMsg::fill(const std::string& atesaki, const std::string& title,
                       const std::string& kankei, const std::string& honbun) {
    // Must come before fillText: a changed relationship sets changed_, which fillText clears at
    // its end.
    ComboKankei->setEditText(Shown(kankei));
    fillText(atesaki, title, honbun);
}

void TFormNewMsg::fillForward(const std::string& title, const std::string& honbun,
                              std::vector<std::string> files) {
    if (links_.tenpuList) *links_.tenpuList = std::move(files);
    // The label is built from the list, so it is refreshed after the files are replaced.
    showTenpuLabel();
    fillText({}, title, honbun);
}

void TFormNewMsg::fillText(const std::string& atesaki, const std::string& title,
                           const std::string& honbun) {
    // Every fill forgets the draft, so openedFromDraft has to be called after the fields are
    // filled, not before.
    draftRow_ = -1;
    setStatus({});  // an earlier send's result is not about this message
    EditAtesaki->setText(Shown(atesaki));
    EditTitle->setText(Shown(title));
    QString body = Shown(honbun);
    // The reverse of what fields() does: "a\r\nb" is shown as "a\nb" and leaves again as "a\r\nb".
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    MemoHonbun->setPlainText(body);
    // Filled in, not written: nothing of the user's to keep yet.
    changed_ = false;
}

NewMessage TFormNewMsg::fields() const {
    NewMessage m;
    m.atesaki = Cp932(EditAtesaki->text());
    m.title = Cp932(EditTitle->text());
    // The editor holds line breaks as LF; a message carries CR LF.
    QString body = MemoHonbun->toPlainText();
    body.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    m.honbun = Cp932(body);
    // Takes the box's text, not its index, so a relationship that fill() set and the list does not
    // hold is kept.
    m.kankei = Cp932(ComboKankei->currentText());
    m.shubetsu = Cp932(ComboShubetsu->currentText());
    return m;
}

void TFormNewMsg::setStatus(const std::string& cp932) {
    StatusBar->setCp932(cp932);
}

QString TFormNewMsg::statusText() const {
    return StatusBar->text();
}

}  // namespace vm
