/*
 * Shows a list of attachments in one window that serves two purposes: viewing those of a received
 * message, and collecting files to send. showViewing and showComposing switch between them;
 * composing_ records which one holds and decides whether dropped files are taken. While composing
 * the window is application-modal, and hiding it runs the caller's callback through the hidden
 * signal. link hands over the store, the list of files to send and the start folder.
 */
#include "TFormTenpu.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Log.h"
#include "transport/JobRunner.h"
#include "widgets/JpFonts.h"
#include "widgets/Named.h"
#include "widgets/SimpleStatusBar.h"

namespace vm {

// tenpuList_ points at the window's own list until link replaces it, so it is never null.
// buildWindow must run before connectHandlers, which connects the widgets and actions it creates.
TFormTenpu::TFormTenpu(SettingsFactory settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)), tenpuList_(&ownList_) {
    setObjectName(QStringLiteral("FormTenpu"));
    setWindowTitle(QStringLiteral("添付ファイル"));
    setFont(PGothicPx(12));
    copies_ = new JobRunner(this);
    buildWindow();
    connectHandlers();
    // An empty result means the user cancelled, as with QFileDialog itself; the same holds for the
    // save dialog.
    openDialog_ = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, {}, {}, QStringLiteral("ALL (*)"));
    };
    saveDialog_ = [](QWidget* parent, const QString& name) {
        // The copy replaces an existing file, so the dialog does not ask.
        return QFileDialog::getSaveFileName(parent, {}, name, {}, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    opener_ = [](const QUrl& file) { return QDesktopServices::openUrl(file); };
    // FormCreate: the saved place, and files may be dropped on the window.
    RestoreGeometry(*this, settings_, settings::kTenpuGeometry, QRect(275, 78, 402, 332));
    setAcceptDrops(true);
}

// The store and the list are kept as pointers, so both must outlive their use by this window. The
// start folder is kept by value.
void TFormTenpu::link(const MasterStore& store, std::vector<std::string>& tenpuList,
                      std::string startDir) {
    store_ = &store;
    tenpuList_ = &tenpuList;
    startDir_ = std::move(startDir);
}

void TFormTenpu::buildWindow() {
    Close1 = Named(menuBar()->addAction(QStringLiteral("閉じる(&C)")), "Close1");
    MenuHozon =
        Named(menuBar()->addAction(QStringLiteral("名前をつけて保存する(&A)")), "MenuHozon");

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* panel = Named(new QWidget(central), "Panel1");
    panel->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(8, 8, 8, 8);
    BtRead = Named(new QPushButton(QStringLiteral("読み込む"), panel), "BtRead");
    Button1 = Named(new QPushButton(QStringLiteral("全消去"), panel), "Button1");
    BtSakujo = Named(new QPushButton(QStringLiteral("削除"), panel), "BtSakujo");
    buttons->addWidget(BtRead);
    buttons->addWidget(Button1);
    buttons->addSpacing(40);
    buttons->addWidget(BtSakujo);
    // Viewing a message whose attachments did not all come.
    BtSaishutoku = Named(new QPushButton(QStringLiteral("再取得"), panel), "BtSaishutoku");
    // Starts hidden, as it has a use only for a message with attachments still to fetch.
    BtSaishutoku->setVisible(false);
    buttons->addSpacing(40);
    buttons->addWidget(BtSaishutoku);
    buttons->addStretch(1);
    layout->addWidget(panel);

    // List style: only the captions show, in columns.
    LViewTenpu = Named(new QListWidget(central), "LViewTenpu");
    LViewTenpu->setViewMode(QListView::ListMode);
    // Top to bottom with wrapping fills one column and then starts the next to its right; Adjust
    // lays the columns out again when the window is resized.
    LViewTenpu->setFlow(QListView::TopToBottom);
    LViewTenpu->setWrapping(true);
    LViewTenpu->setResizeMode(QListView::Adjust);
    LViewTenpu->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LViewTenpu->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy the list emits customContextMenuRequested, which connectHandlers answers by
    // opening PmTenpu.
    LViewTenpu->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(LViewTenpu, 1);
    setCentralWidget(central);

    PmTenpu = Named(new QMenu(this), "PmTenpu");
    N85 = Named(PmTenpu->addAction(QStringLiteral("データ登録(&I)")), "N85");
    E1 = Named(PmTenpu->addAction(QStringLiteral("消去(&E)")), "E1");
    PmTenpu->addSeparator();
    J1 = Named(PmTenpu->addAction(QStringLiteral("実行(&J)")), "J1");
    PmTenpu->addSeparator();
    D1 = Named(PmTenpu->addAction(QStringLiteral("ファイル削除(&D)")), "D1");

    StatusBar = new SimpleStatusBar(this);
    setStatusBar(StatusBar);
}

// Several controls share a handler: MenuHozon and N85 both save, BtSakujo and D1 both call
// TenpuSakujo. A change to such a handler affects each of its entries.
void TFormTenpu::connectHandlers() {
    connect(Close1, &QAction::triggered, this, &QWidget::close);
    connect(MenuHozon, &QAction::triggered, this, &TFormTenpu::SaveTenpuAs);
    connect(N85, &QAction::triggered, this, &TFormTenpu::SaveTenpuAs);
    connect(BtRead, &QPushButton::clicked, this, &TFormTenpu::ReadTenpu);
    connect(Button1, &QPushButton::clicked, this, &TFormTenpu::Button1Click);
    // The lambda drops the signal's checked flag, which a direct connection would pass to a slot
    // able to take it.
    connect(BtSakujo, &QPushButton::clicked, this, [this] { TenpuSakujo(); });
    connect(BtSaishutoku, &QPushButton::clicked, this, &TFormTenpu::BtSaishutokuClick);
    connect(D1, &QAction::triggered, this, [this] { TenpuSakujo(); });
    connect(E1, &QAction::triggered, this, &TFormTenpu::E1Click);
    // Qt does not support exceptions leaving a slot into its event loop, so a failure ends here as
    // a log line.
    connect(J1, &QAction::triggered, this, [this] {
        try {
            LViewTenpuDblClick();
        } catch (...) {
            WriteLog("ERROR : J1Click");
        }
    });
    connect(LViewTenpu, &QListWidget::itemDoubleClicked, this, &TFormTenpu::LViewTenpuDblClick);
    connect(LViewTenpu, &QListWidget::itemSelectionChanged, this,
            &TFormTenpu::LViewTenpuSelectItem);
    // The list reports the position in viewport coordinates, hence the mapping through viewport().
    // popup returns at once instead of waiting for a choice.
    connect(LViewTenpu, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PmTenpu->popup(LViewTenpu->viewport()->mapToGlobal(p)); });
}

void TFormTenpu::showViewing() {
    // The message shown in the viewer, never files collected for sending.
    composing_ = false;
    LViewTenpu->clear();
    setStatus({});
    // A negative row means no message is being viewed; the list then stays empty as just cleared.
    if (viewedRow_ >= 0) ShowTenpu(viewedRow_);
    MenuHozon->setEnabled(true);
    BtRead->setEnabled(false);
    // A changed modality takes effect only when the window is next shown, so a visible window is
    // left as it is.
    if (!isVisible()) setWindowModality(Qt::NonModal);
    show();
    raise();
    activateWindow();
}

// QObject deletes the children after this body has run, so the stop request comes before the
// runner's wait.
TFormTenpu::~TFormTenpu() {
    // The runner, a child, waits for the copy when it goes.
    stopCopy_.request_stop();
}

void TFormTenpu::showComposing(std::function<void()> closed) {
    composing_ = true;
    listSendFiles();
    setStatus({});
    MenuHozon->setEnabled(false);
    BtRead->setEnabled(true);
    // An earlier viewing may have left this button visible.
    BtSaishutoku->setVisible(false);
    hide();  // modality changes only while hidden
    setWindowModality(Qt::ApplicationModal);
    // Connected only after hide() above: that call emits hidden if the window was open, which
    // would otherwise use up this single-shot connection and run `closed` at once.
    connect(
        this, &TFormTenpu::hidden, this,
        [this, closed = std::move(closed)] {
            // The window is hidden at this moment, so the change holds from the next show on.
            setWindowModality(Qt::NonModal);
            if (closed) closed();
        },
        Qt::SingleShotConnection);
    show();
}

// The geometry is stored on closing, not on a plain hide. The accepted close then hides the
// window, which leads to hideEvent.
void TFormTenpu::closeEvent(QCloseEvent* e) {
    StoreGeometry(*this, settings_, settings::kTenpuGeometry);
    e->accept();
}

// Closing and hide() both pass through here, so one signal ends a showComposing session either
// way.
void TFormTenpu::hideEvent(QHideEvent* e) {
    QMainWindow::hideEvent(e);
    // Minimising hides too, but leaves the window visible.
    if (!isVisible()) emit hidden();
}

// Only the kind of data is checked here; dropEvent decides whether the current list takes files.
void TFormTenpu::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TFormTenpu::dropEvent(QDropEvent* e) {
    WriteLog("WMDropFiles ");
    // A received message's list takes no files for sending.
    if (!composing_) return;
    // Only the first of several dropped files is taken.
    const QList<QUrl> urls = e->mimeData()->urls();
    // toLocalFile gives an empty string for a URL that is not a local file, such as a web link,
    // and the drop is then ignored.
    const QString path = urls.isEmpty() ? QString() : urls.first().toLocalFile();
    if (path.isEmpty()) return;
    e->acceptProposedAction();
    setStatus(path);
    // encodeName gives the byte form the file system uses, since the path is handed on as a
    // std::string.
    SetTenpuFile(QFile::encodeName(path).toStdString());
}

void TFormTenpu::setStatus(const QString& text) {
    StatusBar->setText(text);
}

QString TFormTenpu::statusText() const {
    return StatusBar->text();
}

}  // namespace vm
