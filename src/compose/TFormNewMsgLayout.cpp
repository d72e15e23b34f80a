// The compose window's widgets: the button panel, the head with subject,
// recipients, kind and relationship, the body, the menus and the status bar.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "TFormNewMsg.h"
#include "widgets/JpFonts.h"
#include "widgets/Named.h"
#include "widgets/SettingsNames.h"
#include "widgets/SimpleStatusBar.h"

namespace vm {
namespace {

// Makes the label bold and coloured and returns the same pointer, so the call can wrap the
// creation of a label. With pixels at 0 the font size stays as it was. The style sheet is replaced
// whole, so a second call leaves only the last colour.
QLabel* Styled(QLabel* label, const char* colour, int pixels = 0) {
    QFont font = label->font();
    font.setBold(true);
    if (pixels > 0) font.setPixelSize(pixels);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return label;
}

}  // namespace

// Creates the widgets that connectHandlers and buildAddressCompleter connect to, so it has to run
// before both. settings_ must be usable by then, since buildMenus reads the send-later switch from
// it.
void TFormNewMsg::buildWindow() {
    buildMenus();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Both panels come back without a parent. The layout belongs to central, so adding them makes
    // central their owner.
    layout->addWidget(buildPanel1());
    layout->addWidget(buildPanelHead());
    MemoHonbun = Named(new QPlainTextEdit(central), "MemoHonbun");
    MemoHonbun->setFont(MinchoPx(12));
    // A long line is scrolled to, not folded, so each row on screen is one line of the text. With
    // both bars always on, the visible area keeps its size while typing.
    MemoHonbun->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoHonbun->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoHonbun->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab and Shift+Tab go along the tab order below; a body has no use for tabs.
    MemoHonbun->setTabChangesFocus(true);
    // The only stretch in this column: the panels are fixed at 49 and 68 pixels, and the body
    // takes the rest of the height.
    layout->addWidget(MemoHonbun, 1);
    setCentralWidget(central);

    StatusBar = new SimpleStatusBar(this);
    setStatusBar(StatusBar);

    // setTabOrder links only widgets of the same window, so the chain is set once the panels are
    // in place. Each call starts from the widget the previous one ended with; a new field has to
    // be spliced in the same way.
    setTabOrder(MemoHonbun, EditTitle);
    setTabOrder(EditTitle, EditAtesaki);
    setTabOrder(EditAtesaki, ComboShubetsu);
    setTabOrder(ComboShubetsu, ComboKankei);
}

// Placed by fixed coordinates without a layout, so a wider caption does not push its neighbours.
// The buttons end at 8 + 33 = 41, which leaves 8 of the 49 pixels below them, as above.
QWidget* TFormNewMsg::buildPanel1() {
    auto* panel = Named(new QWidget, "Panel1");
    panel->setFixedHeight(49);
    SpeedButton1 = Named(new QPushButton(QStringLiteral("送信(&S)"), panel), "SpeedButton1");
    QFont bold = SpeedButton1->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    SpeedButton1->setFont(bold);
    SpeedButton1->setGeometry(8, 8, 77, 33);
    BtSoukou = Named(new QPushButton(QStringLiteral("草稿に保存"), panel), "BtSoukou");
    BtSoukou->setGeometry(96, 8, 77, 33);

    auto* from = new QLabel(QStringLiteral("送信者"), panel);
    from->setGeometry(188, 8, 60, 16);
    LabelID = Styled(Named(new QLabel(panel), "LabelID"), "blue", 13);
    LabelID->setGeometry(252, 7, 130, 18);
    auto* site = new QLabel(QStringLiteral("送信サイト"), panel);
    site->setGeometry(188, 28, 60, 16);
    LabelSite = Styled(Named(new QLabel(panel), "LabelSite"), "blue");
    LabelSite->setGeometry(252, 27, 130, 18);
    LabelTenpu =
        Styled(Named(new QLabel(QStringLiteral("添付有り"), panel), "LabelTenpu"), "red", 13);
    LabelTenpu->setGeometry(392, 6, 80, 18);
    // Hidden explicitly, because a child that is not would appear together with the window.
    LabelTenpu->setVisible(false);
    // The files that go with the message, seen before 送信 is pressed.
    LabelTenpuNames = Styled(Named(new QLabel(panel), "LabelTenpuNames"), "red");
    LabelTenpuNames->setGeometry(392, 27, 118, 16);
    LabelTenpuNames->setVisible(false);
    return panel;
}

// Two rows of caption and field, twice across. The margins and the gap take 4 + 4 + 4 of the 68
// pixels, leaving 28 for each row. The captions of kind and relationship are members because
// EditAtesakiChange hides them along with their boxes.
QWidget* TFormNewMsg::buildPanelHead() {
    auto* head = Named(new QWidget, "PanelHead");
    head->setFixedHeight(68);
    auto* grid = new QGridLayout(head);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    EditTitle = Named(new QLineEdit(head), "EditTitle");
    EditAtesaki = Named(new QLineEdit(head), "EditAtesaki");
    LabelShu = Named(new QLabel(QStringLiteral("種別"), head), "LabelShu");
    ComboShubetsu = Named(new QComboBox(head), "ComboShubetsu");
    LabelKankei = Named(new QLabel(QStringLiteral("関係"), head), "LabelKankei");
    ComboKankei = Named(new QComboBox(head), "ComboKankei");
    for (QComboBox* box : {ComboShubetsu, ComboKankei}) {
        // Editable, so a text outside the list can stand here; openedFromDraft relies on it when
        // it restores a draft's kind with setEditText. NoInsert keeps Enter from adding the typed
        // text to the list.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMinimumWidth(120);
    }
    grid->addWidget(new QLabel(QStringLiteral("表題"), head), 0, 0);
    grid->addWidget(EditTitle, 0, 1);
    grid->addWidget(LabelShu, 0, 2);
    grid->addWidget(ComboShubetsu, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("宛先"), head), 1, 0);
    grid->addWidget(EditAtesaki, 1, 1);
    grid->addWidget(LabelKankei, 1, 2);
    grid->addWidget(ComboKankei, 1, 3);
    // Spare width goes to the title and recipient fields, including what the boxes free when they
    // are hidden.
    grid->setColumnStretch(1, 1);
    return head;
}

void TFormNewMsg::buildMenus() {
    Close1 = Named(menuBar()->addAction(QStringLiteral("閉じる(&C)")), "Close1");
    QMenu* option = Named(menuBar()->addMenu(QStringLiteral("オプション(&O)")), "O1");
    T2 = Named(option->addAction(QStringLiteral("添付ファイル(&T)")), "T2");
    // Read at each send that found no connection (sendLater), so it is
    // written as soon as it changes.
    QAction* later =
        Named(option->addAction(QStringLiteral("接続できないときは後で送信(&W)")), "SendLater");
    later->setCheckable(true);
    // Set before toggled is connected, so restoring the stored value does not write it back.
    // sendLater reads the same key with the same default of false; the two must stay alike.
    later->setChecked(
        SettingsKey(settings_).readBool(settings::kSetting, settings::kNewMsgSendLater, false));
    connect(later, &QAction::toggled, this, [this](bool on) {
        SettingsKey(settings_).writeBool(settings::kSetting, settings::kNewMsgSendLater, on);
    });
    QMenu* erase = Named(menuBar()->addMenu(QStringLiteral("消去(&L)")), "L1");
    A1 = Named(erase->addAction(QStringLiteral("全消去(&A)")), "A1");
    H1 = Named(erase->addAction(QStringLiteral("本文のみ(&H)")), "H1");
}

void TFormNewMsg::connectHandlers() {
    connect(SpeedButton1, &QPushButton::clicked, this, &TFormNewMsg::SpeedButton1Click);
    connect(BtSoukou, &QPushButton::clicked, this, &TFormNewMsg::BtSoukouClick);
    connect(Close1, &QAction::triggered, this, &TFormNewMsg::Close1Click);
    connect(T2, &QAction::triggered, this, &TFormNewMsg::T2Click);
    connect(A1, &QAction::triggered, this, &TFormNewMsg::A1Click);
    connect(H1, &QAction::triggered, this, &TFormNewMsg::H1Click);
    // textChanged also fires on setText, unlike the textEdited used for completion. An address put
    // in by completeAddress therefore hides or shows the boxes just as a typed one does.
    connect(EditAtesaki, &QLineEdit::textChanged, this, &TFormNewMsg::EditAtesakiChange);
    connectKeys();
}

void TFormNewMsg::connectKeys() {
    // Ctrl+Enter sends and Ctrl+S saves a draft, as the buttons do: nothing
    // while a button is off (a send under way) or a modal dialog is up (the
    // attachment window, a question before a send).
    const auto key = [this](const char* name, QPushButton* button, const QList<QKeySequence>& keys,
                            const QString& shown) {
        auto* a = Named(new QAction(this), name);
        a->setShortcuts(keys);
        // A shortcut works only once its action is attached to a widget; being a child of the
        // window is not enough.
        addAction(a);
        button->setToolTip(shown);
        // The button is captured by value, since the parameter is gone when the key is pressed.
        // click() emits clicked, so the key runs the same handler as the mouse.
        connect(a, &QAction::triggered, this, [button] {
            if (!QApplication::activeModalWidget() && button->isEnabled()) button->click();
        });
    };
    // Key_Return is the main Enter key and Key_Enter the one on the keypad; both send.
    key("KeySend", SpeedButton1,
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
        QStringLiteral("送信 (Ctrl+Enter)"));
    key("KeyDraft", BtSoukou, {QKeySequence(Qt::CTRL | Qt::Key_S)},
        QStringLiteral("草稿に保存 (Ctrl+S)"));
}

}  // namespace vm
