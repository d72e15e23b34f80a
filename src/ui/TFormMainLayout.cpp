// The main window's widgets: tool bar, left pane (tree and settings tabs),
// right pane (message list and viewer), menus and the list's popup menu.
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Images.h"
#include "TFormMain.h"
#include "mail/MessageListModel.h"
#include "store/MasterTable.h"
#include "widgets/ElidingLabel.h"
#include "widgets/JpFonts.h"
#include "widgets/Named.h"
#include "widgets/SimpleStatusBar.h"

namespace vm {
namespace {

// Builds the widgets of the main window and keeps the ones other code needs in members.
// buildWindow is the entry: it makes the menus and the tool bar, then the two panes inside a
// splitter, then the status bar and the timer, and last runs the steps that hook into those
// widgets. The pane builders return widgets without a parent, which the splitter or tab widget
// they are added to takes over. Object names matter as much as the members, because other methods
// find menus and actions by name.
QLabel* Coloured(QLabel* label, const char* colour, bool bold = false) {
    label->setStyleSheet(QStringLiteral("color: %1;%2")
                             .arg(QLatin1String(colour))
                             .arg(bold ? QStringLiteral(" font-weight: bold;") : QString()));
    return label;
}

// Returns the action so the caller can keep it. Where the result is dropped, as in buildListPopup,
// the action is reached later through its menu or by its object name.
QAction* Item(QMenu* menu, const char* name, const QString& text) {
    return Named(menu->addAction(text), name);
}

}  // namespace

// The order is a dependency chain. buildKeyMenu uses the help menu, the tool-bar buttons, EdSearch
// and LViewData, and buildListPopup connects to LViewData, so the menus, the tool bar and both
// panes have to be complete before them.
void TFormMain::buildWindow() {
    setFont(PGothicPt(9));
    buildMenus();
    buildToolBar();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* strip = Named(new QFrame(central), "Strip");
    strip->setFixedHeight(4);
    strip->setStyleSheet(QStringLiteral("background-color: #2e6f9e;"));
    layout->addWidget(strip);

    SplitterMain = Named(new QSplitter(Qt::Horizontal, central), "SplitterMain");
    SplitterMain->addWidget(buildLeftPane());
    SplitterMain->addWidget(buildRightPane());
    // With stretch 0 the left pane keeps its width when the window grows; the list and the viewer
    // take the extra.
    SplitterMain->setStretchFactor(0, 0);
    SplitterMain->setStretchFactor(1, 1);
    SplitterMain->setSizes({150, 677});
    // The stretch gives the splitter all the height left over by the fixed strip of 4 pixels.
    layout->addWidget(SplitterMain, 1);
    setCentralWidget(central);

    StatusBar = new SimpleStatusBar(this);
    setStatusBar(StatusBar);

    // A new QTimer is stopped; nothing in this method sets its interval or starts it.
    Timer1 = Named(new QTimer(this), "Timer1");
    buildListPopup();
    buildKeyMenu();
    connectDragHandlers();
    buildExportMenu();
    buildPrintMenu();
    connectReadingHandlers();
    connectSearchHandlers();
}

// MenuFile and MenuHelp are looked up by these names in buildExportMenu, buildKeyMenu and keyList,
// which use the result without a null test, so a renamed menu has to be renamed there too. The
// actions are only created here, not connected.
void TFormMain::buildMenus() {
    QMenu* file = Named(menuBar()->addMenu(QStringLiteral("ファイル(&F)")), "MenuFile");
    MenuExit = Item(file, "MenuExit", QStringLiteral("終了(&X)"));
    MenuNoSave = Item(file, "MenuNoSave", QStringLiteral("保存しないで終了(&C)"));
    QMenu* body = Named(menuBar()->addMenu(QStringLiteral("本文(&M)")), "MenuHonbun");
    U1 = Item(body, "U1", QStringLiteral("変更(&U)"));
    E1 = Item(body, "E1", QStringLiteral("消去(&E)"));
    QMenu* sites = Named(menuBar()->addMenu(QStringLiteral("サイト一覧(&S)")), "MenuSite");
    MenuSiteGet = Item(sites, "MenuSiteGet", QStringLiteral("取得(&G)"));
    QMenu* help = Named(menuBar()->addMenu(QStringLiteral("ヘルプ(&H)")), "MenuHelp");
    MenuVersion = Item(help, "MenuVersion", QStringLiteral("バージョン情報(&V)"));
    MenuDebug = Item(help, "MenuDebug", QStringLiteral("デバッグ情報(&G)"));
}

// buildKeyMenu hands these button pointers to its menu items, which click them later. The buttons
// must therefore exist before that call and stay the same objects as long as the menu does.
void TFormMain::buildToolBar() {
    QToolBar* bar = Named(addToolBar(QStringLiteral("ToolBar")), "ToolBar1");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(24, 24));
    // The bar is the parent of each button, so the members filled from this lambda do not own what
    // they point to.
    auto add = [&](const char* name, const QString& text, ToolImage image) {
        auto* b = Named(new QToolButton(bar), name);
        b->setText(text);
        b->setIcon(ToolBarIcon(image));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    BtNew = add("BtNew", QStringLiteral("送信画面(&N)"), ToolImage::New);
    BtNew->setToolTip(QStringLiteral("新しいデータを登録します"));
    BtHenshin = add("BtHenshin", QStringLiteral("返信(&R)"), ToolImage::Reply);
    BtAll = add("BtAll", QStringLiteral("全員に返信"), ToolImage::ReplyAll);
    // The tag chooses the addressees of a reply: 1 means everybody.
    BtHenshin->setProperty("tag", 16);
    BtAll->setProperty("tag", 1);
    BtTensou = add("BtTensou", QStringLiteral("転送"), ToolImage::Forward);
    BtSakujo = add("BtSakujo", QStringLiteral("削除(&D)"), ToolImage::Delete);
    BtGet = add("BtGet", QStringLiteral("最新取得(&G)"), ToolImage::Fetch);
    BtClaim = add("BtClaim", QStringLiteral("ｸﾚｰﾑ報告"), ToolImage::Claim);
}

QWidget* TFormMain::buildLeftPane() {
    SplitterLeft = Named(new QSplitter(Qt::Vertical), "SplitterLeft");
    PanelTree = Named(new QWidget, "PanelTree");
    auto* treeLayout = new QVBoxLayout(PanelTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    TreeV = Named(new QTreeWidget(PanelTree), "TreeV");
    TreeV->setHeaderHidden(true);
    TreeV->setFont(PMinchoPt(9));
    TreeV->setIndentation(19);
    TreeV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Indexed by node number, so the order must follow the folder constants. A constant added
    // without a caption would leave a null entry and a node with no text.
    static const char* captions[kFolderCount] = {
        "メッセージ", "受信箱(未読)", "既読", "送信箱", "草稿", "重要", "削除済み", "送信待ち"};
    auto* root = new QTreeWidgetItem(TreeV, {QString::fromUtf8(captions[kRoot])});
    root->setIcon(0, TreeNodeIcon(kRoot));
    // The children are added in number order, so the child at position i of the root is node
    // kInbox + i.
    for (int n = kInbox; n < kFolderCount; ++n) {
        auto* item = new QTreeWidgetItem(root, {QString::fromUtf8(captions[n])});
        item->setIcon(0, TreeNodeIcon(n));
    }
    treeLayout->addWidget(TreeV);
    // Every node in view whatever the pane was given: the tree asks for the
    // height of its rows, which the splitter never takes from it.
    TreeV->expandAll();
    // A horizontal scroll bar would take its height from the rows and hide the last node, which
    // the minimum height below does not allow for.
    TreeV->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Measured only now because the row height depends on the font and the icons set above, and
    // row 0 has to exist. With eight nodes, rows of 17 pixels and a frame of 1, this is 8 * 17 + 2
    // * 1 = 138.
    PanelTree->setMinimumHeight(kFolderCount * TreeV->sizeHintForRow(0) + 2 * TreeV->frameWidth());

    PageCon = Named(new QTabWidget, "PageCon");
    PageCon->addTab(buildSettingsTab(), QStringLiteral("設定"));
    PageCon->addTab(buildFetchTab(), QStringLiteral("取得"));
    PageCon->addTab(buildCountsTab(), QStringLiteral("件数"));

    SplitterLeft->addWidget(PanelTree);
    SplitterLeft->addWidget(PageCon);
    // Extra height goes to the tabs; the tree needs no more than its rows.
    SplitterLeft->setStretchFactor(0, 0);
    SplitterLeft->setStretchFactor(1, 1);
    SplitterLeft->setSizes({136, 400});
    return SplitterLeft;
}

QWidget* TFormMain::buildSettingsTab() {
    auto* page = Named(new QWidget, "TabSettei");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    // Close enough that the tab and all seven tree nodes fit the design height.
    layout->setSpacing(2);
    auto* group = Named(new QGroupBox(QStringLiteral("レジオン設定"), page), "GroupRegion");
    auto* g = new QVBoxLayout(group);
    g->setContentsMargins(4, 4, 4, 4);
    g->setSpacing(2);
    EdSiteName = Named(new QLineEdit(group), "EdSiteName");
    EdNickname = Named(new QLineEdit(group), "EdNickname");
    EdPassword = Named(new QLineEdit(group), "EdPassword");
    // Masks only what is drawn: text() still returns the password as typed.
    EdPassword->setEchoMode(QLineEdit::Password);
    g->addWidget(new QLabel(QStringLiteral("サイト名"), group));
    g->addWidget(EdSiteName);
    g->addWidget(new QLabel(QStringLiteral("ニックネーム"), group));
    g->addWidget(EdNickname);
    g->addWidget(new QLabel(QStringLiteral("パスワード"), group));
    g->addWidget(EdPassword);
    BtSetsuzoku = Named(new QPushButton(QStringLiteral("接続確認"), group), "BtSetsuzoku");
    // Beside 接続確認, so the tab still fits the design height.
    BtForgetKey = Named(new QPushButton(QStringLiteral("鍵を忘れる"), group), "BtForgetKey");
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    // The stretch lets 接続確認 take the spare width while 鍵を忘れる stays at its natural size.
    buttons->addWidget(BtSetsuzoku, 1);
    buttons->addWidget(BtForgetKey);
    g->addLayout(buttons);
    layout->addWidget(group);

    LabelHost = Coloured(Named(new ElidingLabel(page), "LabelHost"), "red");
    LabelSysUser = Coloured(Named(new ElidingLabel(page), "LabelSysUser"), "red");
    LabelDynamic = Coloured(Named(new ElidingLabel(page), "LabelDynamic"), "green");
    layout->addWidget(LabelHost);
    layout->addWidget(LabelSysUser);
    // The connection's protection shares the dynamic host's line (most
    // accounts have none), so the tab still fits the design height.
    LabelAngou = Named(new ElidingLabel(page), "LabelAngou");
    auto* dynamicRow = new QHBoxLayout;
    // The two labels share the spare width 1 to 2: of 120 pixels the dynamic host gets about 40
    // and the protection about 80.
    dynamicRow->addWidget(LabelDynamic, 1);
    dynamicRow->addWidget(LabelAngou, 2);
    layout->addLayout(dynamicRow);
    layout->addWidget(new QLabel(QStringLiteral("ディレクトリサーバー"), page));
    EdDirectoryHost = Named(new QLineEdit(page), "EdDirectoryHost");
    layout->addWidget(EdDirectoryHost);
    CkTsuuchi =
        Named(new QCheckBox(QStringLiteral("新着をデスクトップに通知する"), page), "CkTsuuchi");
    // Notices are on unless the box is cleared. noticeNewMessages and flushOutbox read the box
    // when they are about to notify, so a change counts from the next notice without a restart.
    CkTsuuchi->setChecked(true);
    layout->addWidget(CkTsuuchi);
    layout->addStretch(1);
    return page;
}

QWidget* TFormMain::buildFetchTab() {
    auto* page = Named(new QWidget, "TabShutoku");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new QLabel(QStringLiteral("最終チェック時刻"), page));
    LabelJikoku = Coloured(Named(new QLabel(page), "LabelJikoku"), "blue");
    layout->addWidget(LabelJikoku);

    auto* group = Named(new QGroupBox(QStringLiteral("タイマー取得"), page), "GroupTimer");
    auto* g = new QVBoxLayout(group);
    CkStop = Named(new QCheckBox(QStringLiteral("停止"), group), "CkStop");
    // Starts checked, so fetching by timer is off until the user or other code clears the box.
    CkStop->setChecked(true);
    g->addWidget(CkStop);
    auto* row = new QHBoxLayout;
    // The interval in minutes is held as text, so whoever reads it has to convert it and deal with
    // an empty field.
    EdInterval = Named(new QLineEdit(QStringLiteral("30"), group), "EdInterval");
    EdInterval->setMaximumWidth(48);
    row->addWidget(EdInterval);
    row->addWidget(new QLabel(QStringLiteral("分置き"), group));
    row->addStretch(1);
    g->addLayout(row);
    layout->addWidget(group);

    layout->addWidget(new QLabel(QStringLiteral("取得時にメッセージを"), page));
    CkNokosu = Named(new QCheckBox(QStringLiteral("サイトに残す"), page), "CkNokosu");
    layout->addWidget(CkNokosu);
    layout->addStretch(1);
    return page;
}

// Only the frame of the table is made here: two columns and no rows.
QWidget* TFormMain::buildCountsTab() {
    auto* page = Named(new QWidget, "TabKensuu");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    ListV = Named(new QTreeWidget(page), "ListV");
    ListV->setRootIsDecorated(false);
    ListV->setColumnCount(2);
    ListV->setHeaderLabels({QStringLiteral("フォルダー"), QStringLiteral("件数")});
    // Otherwise the count column would stretch and its right-aligned numbers would drift away from
    // the folder names. The fixed widths, 70 + 60 = 130, fit the 150 pixels the left pane starts
    // with.
    ListV->header()->setStretchLastSection(false);
    ListV->header()->resizeSection(0, 70);
    ListV->header()->resizeSection(1, 60);
    // Aligns the caption only; the items of the rows carry their own alignment.
    ListV->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(ListV);
    return page;
}

QWidget* TFormMain::buildRightPane() {
    SplitterRight = Named(new QSplitter(Qt::Vertical), "SplitterRight");
    PanelList = Named(new QWidget, "PanelList");
    auto* listLayout = new QVBoxLayout(PanelList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    // The captions name the columns searched, as the list heads them.
    EdSearch = Named(new QLineEdit(PanelList), "EdSearch");
    EdSearch->setPlaceholderText(QStringLiteral("送信者・表題・本文を検索"));
    EdSearch->setClearButtonEnabled(true);
    listLayout->addWidget(EdSearch);
    LViewData = Named(new QTreeView(PanelList), "LViewData");
    // The model reads the window's own store_ and is owned by the window, since a view does not
    // take ownership of its model.
    listModel_ = new MessageListModel(store_, this);
    {
        // Only the weight is set: the list's own font gives the rest.
        QFont bold;
        bold.setBold(true);
        listModel_->setUnreadFont(bold);
    }
    LViewData->setModel(listModel_);
    LViewData->setRootIsDecorated(false);
    LViewData->setItemsExpandable(false);
    // Lets the view measure one row and use that height for the rest, which keeps long folders
    // quick. It holds only while every row has the same height, so a delegate or font that makes
    // some rows taller would break the layout.
    LViewData->setUniformRowHeights(true);
    LViewData->setAllColumnsShowFocus(true);
    // A selection is made of whole messages, never single cells, and the extended mode below lets
    // several be picked for actions such as the export of selected messages.
    LViewData->setSelectionBehavior(QAbstractItemView::SelectRows);
    LViewData->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LViewData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Reachable with Tab as well: the list is worked with the keyboard too.
    LViewData->setFocusPolicy(Qt::StrongFocus);
    // Makes the list emit customContextMenuRequested, the signal buildListPopup connects to; with
    // the default policy the popup would never open.
    LViewData->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = LViewData->header();
    // The last column takes what the others leave, so a wide window shows
    // no empty band beside the list.
    header->setStretchLastSection(true);
    // Without this the style's own minimum could widen a column beyond its design width or stop
    // the user from narrowing it.
    header->setMinimumSectionSize(0);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    // Has to follow setModel, because the header has no sections to size before it has a model.
    // DesignWidths must hold at least kColumns entries. The width given to the last column yields
    // to the stretching set above.
    for (int c = 0; c < MessageListModel::kColumns; ++c)
        header->resizeSection(c, MessageListModel::DesignWidths()[c]);
    listLayout->addWidget(LViewData);

    SplitterRight->addWidget(PanelList);
    SplitterRight->addWidget(buildViewer());
    // A taller window shows more rows as well as more text: both grow.
    SplitterRight->setStretchFactor(0, 1);
    SplitterRight->setStretchFactor(1, 1);
    SplitterRight->setSizes({180, 400});
    return SplitterRight;
}

// A grid of captions and values above the body. The values start empty; the method only lays them
// out.
QWidget* TFormMain::buildViewer() {
    auto* viewer = Named(new QWidget, "PanelViewer");
    auto* layout = new QVBoxLayout(viewer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* head = Named(new QWidget(viewer), "PanelHead");
    auto* grid = new QGridLayout(head);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    // The values can be selected with the mouse, so a name or a subject can be copied out of the
    // header.
    auto value = [&](const char* name, bool bold = false) {
        auto* l = Coloured(Named(new ElidingLabel(head), name), "blue", bold);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    // Puts the caption in col and the value in the column after it. The title is put at column 2
    // with span 3, so its caption is in column 2 and its value covers columns 3 to 5, above the
    // sent and confirmed times of the next row.
    auto put = [&](int row, int col, const char* caption, QLabel* label, int span = 1) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), head), row, col);
        grid->addWidget(label, row, col + 1, 1, span);
    };
    LabelFromID = value("LabelFromID", true);
    LabelTitle = value("LabelTitle");
    LabelToName = value("LabelToName");
    LabelFromDate = value("LabelFromDate");
    LabelUptime = value("LabelUptime");
    LabelFolder = value("LabelFolder");
    LabelCC = value("LabelCC");
    LabelBcc = value("LabelBcc");
    put(0, 0, "送信者", LabelFromID);
    put(0, 2, "表題", LabelTitle, 3);
    put(1, 0, "送信先", LabelToName);
    put(1, 2, "送信時刻", LabelFromDate);
    put(1, 4, "確認時刻", LabelUptime);
    put(2, 0, "フォルダー", LabelFolder);
    put(2, 2, "CC:", LabelCC);
    put(2, 4, "Bcc:", LabelBcc);
    BtTenpu = Named(new QPushButton(QStringLiteral("添付ﾌｧｲﾙ"), head), "BtTenpu");
    // A hidden widget takes no room in the grid, so the values use the full width until the button
    // is shown. It then stands in column 6 beside all three rows.
    BtTenpu->setVisible(false);
    grid->addWidget(BtTenpu, 0, 6, 3, 1);
    // Only the value columns 1, 3 and 5 stretch, in equal shares; the captions between them keep
    // their natural width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(5, 1);
    layout->addWidget(head);

    MemoHonbun = Named(new QPlainTextEdit(viewer), "MemoHonbun");
    MemoHonbun->setFont(MinchoPx(12));
    // Tab and Shift+Tab move on instead of typing into a stored message.
    MemoHonbun->setTabChangesFocus(true);
    // The body takes the height the header leaves, so a taller viewer shows more text.
    layout->addWidget(MemoHonbun, 1);
    return viewer;
}

void TFormMain::buildListPopup() {
    PMenuFolder = Named(new QMenu(this), "PMenuFolder");
    Item(PMenuFolder, "N3", QStringLiteral("削除"));
    PMenuFolder->addSeparator();
    Item(PMenuFolder, "MenuHenshin", QStringLiteral("返信する"));
    Item(PMenuFolder, "MenuSaisoushin", QStringLiteral("再送信"));
    Item(PMenuFolder, "MenuTensou", QStringLiteral("転送"));
    QMenu* change = Named(PMenuFolder->addMenu(QStringLiteral("フォルダ変更")), "N7");
    // Runs parallel to the folder constants from kInbox to kImportant, and the loop subtracts
    // kInbox to find the caption: tag kInbox reads entry 0. Deleted and waiting messages lie
    // outside that range, so they are no targets here. The captions repeat those of the tree and
    // should change together with them.
    static const char* folders[] = {"受信箱(未読)", "既読", "送信箱", "草稿", "重要"};
    for (int tag = kInbox; tag <= kImportant; ++tag) {
        QAction* a = change->addAction(QString::fromUtf8(folders[tag - kInbox]));
        a->setObjectName(QStringLiteral("PMenuJushin%1").arg(tag));
        // The action carries the number of its target folder, so a handler can read it from data()
        // instead of taking the object name apart.
        a->setData(tag);
    }
    PMenuFolder->addSeparator();
    Item(PMenuFolder, "N9", QStringLiteral("クレーム報告"));
    // The position arrives in coordinates of the viewport, not of the whole view. Mapping it from
    // LViewData itself would put the menu too high by the height of the header. popup() returns at
    // once, so nothing here waits for the choice.
    connect(LViewData, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PMenuFolder->popup(LViewData->viewport()->mapToGlobal(p)); });
}

}  // namespace vm
