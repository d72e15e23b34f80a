/*
 * Runs one wait popup for requests that may overlap. showWait and closeWait count them in shown_,
 * and when the count reaches zero the popup hides and drops its stop callbacks, bar and note. A
 * call from another thread queues itself to the popup's thread and returns, so the state is
 * touched on that thread alone and needs no lock. Whenever the bar, the button or the note comes
 * or goes, fitSize works out the height again and centres the popup.
 */
#include "TFormMessage.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <limits>

#include "mail/QtCp932.h"
#include "mail/TransferText.h"
#include "widgets/JpFonts.h"

namespace vm {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 90;
constexpr int kBarHeight = 50;
constexpr int kStopHeight = 36;
constexpr int kNoteHeight = 40;

QString DefaultMessage() {
    return QStringLiteral("しばらく お待ち下さい.．．．．．．");
}

}  // namespace

// These hints leave a title bar without a close button.
TFormMessage::TFormMessage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("FormMessage"));
    setWindowTitle(QStringLiteral("検索実行中"));
    setFont(PGothicPx(12));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 255, 160));
    setPalette(p);

    LabelMessage = new QLabel(DefaultMessage(), this);
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    QFont f = PGothicPt(12);
    f.setBold(true);
    LabelMessage->setFont(f);
    LabelMessage->setStyleSheet(QStringLiteral("color: blue;"));
    LabelMessage->setAlignment(Qt::AlignCenter);
    LabelMessage->setWordWrap(true);
    LabelProgress = new QLabel(this);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    LabelProgress->setAlignment(Qt::AlignCenter);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);  // the label says it, also while the total is unknown
    // An explicit hide makes isVisibleTo(this) answer false even while the popup itself is hidden.
    // showBar, offerStop and fitSize rely on that answer.
    LabelProgress->hide();
    ProgressBar->hide();
    BtStop = new QPushButton(QStringLiteral("中止"), this);
    BtStop->setObjectName(QStringLiteral("BtStop"));
    BtStop->hide();
    connect(BtStop, &QPushButton::clicked, this, &TFormMessage::BtStopClick);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelMessage);
    layout->addWidget(LabelProgress);
    layout->addWidget(ProgressBar);
    layout->addWidget(BtStop, 0, Qt::AlignHCenter);
    setFixedSize(kWidth, kHeight);
    placeCentred();
}

void TFormMessage::placeCentred() {
    // Over the main window, wherever it is; without one, over the screen.
    QPoint centre;
    if (parentWidget())
        centre = parentWidget()->window()->frameGeometry().center();
    else if (QScreen* screen = QApplication::primaryScreen())
        centre = screen->availableGeometry().center();
    // Needs the final size: a centre of (960, 540) and a 320 x 90 popup give (800, 495).
    move(centre.x() - width() / 2, centre.y() - height() / 2);
}

void TFormMessage::showWait(const std::string& captionCp932) {
    // A call from a worker is queued with its own copy of the caption and runs again on the
    // popup's thread, where this test fails and the work is done. The other calls below follow the
    // same pattern.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, captionCp932] { showWait(captionCp932); }, Qt::QueuedConnection);
        return;
    }
    ++shown_;
    setWindowTitle(FromCp932(captionCp932));
    // One popup, in one place: a request started while another waits
    // leaves it where it is.
    if (!isVisible()) placeCentred();
    show();
    raise();
}

void TFormMessage::closeWait() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { closeWait(); }, Qt::QueuedConnection);
        return;
    }
    // Two overlapping requests count 1, 2; the first close leaves 1 and returns, the second
    // reaches 0 and hides. The test keeps a surplus close from making the count negative, which
    // would later hide the popup under a running request.
    if (shown_ > 0) --shown_;
    if (shown_ > 0) return;
    stops_.clear();
    // Hidden before the bar and the note go, so the shrinking is not seen.
    hide();
    showBar(false);
    if (noted_) {
        noted_ = false;
        LabelMessage->setText(DefaultMessage());
        fitSize();
    }
}

void TFormMessage::showNote(const std::string& noteCp932) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, noteCp932] { showNote(noteCp932); }, Qt::QueuedConnection);
        return;
    }
    if (noteCp932.empty()) {
        if (!noted_) return;
        noted_ = false;
        LabelMessage->setText(DefaultMessage());
        fitSize();
        return;
    }
    LabelMessage->setText(FromCp932(noteCp932));
    // Only the first note adds height; a later one just replaces the text.
    if (!noted_) {
        noted_ = true;
        fitSize();
    }
}

void TFormMessage::offerStop(std::function<void()> stop) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, stop] { offerStop(stop); }, Qt::QueuedConnection);
        return;
    }
    // An empty function withdraws the offer, but only when at most one request shows the popup.
    // With shown_ at 2 the list stays, since it may hold the other request's callback.
    if (stop)
        stops_.push_back(std::move(stop));
    else if (shown_ <= 1)
        stops_.clear();
    // A click disables the button, so each later call enables it again for the requests now
    // running.
    BtStop->setEnabled(true);
    const bool offered = !stops_.empty();
    if (BtStop->isVisibleTo(this) == offered) return;
    BtStop->setVisible(offered);
    fitSize();
}

void TFormMessage::BtStopClick() {
    if (stops_.empty()) return;
    BtStop->setEnabled(false);  // stopping: the requests end in a moment
    // A callback must not call closeWait or offerStop directly on this thread: both can change
    // stops_ while the loop walks it.
    for (const auto& stop : stops_) stop();
}

void TFormMessage::showProgress(const TransferProgress& progress) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, progress] { showProgress(progress); }, Qt::QueuedConnection);
        return;
    }
    Q_ASSERT(QThread::currentThread() == thread());
    // The size test only decides whether the bar appears; once it is up, every report updates it.
    if (!ProgressBar->isVisibleTo(this)) {
        if (!IsLargeTransfer(progress)) return;
        showBar(true);
    }
    if (progress.total < 0) {
        ProgressBar->setRange(0, 0);  // busy: how much is coming is not known
    } else {
        // The bar counts in ints; a total beyond them is counted in larger steps.
        const long long step = progress.total / std::numeric_limits<int>::max() + 1;
        // The step keeps both values within int: a total of 5,000,000,000 gives 2 + 1 = 3 and a
        // range of 1,666,666,666, while any total below 2,147,483,647 gives step 1.
        ProgressBar->setRange(0, static_cast<int>(progress.total / step));
        ProgressBar->setValue(static_cast<int>(progress.moved / step));
    }
    LabelProgress->setText(TransferText(progress));
}

void TFormMessage::showBar(bool on) {
    if (ProgressBar->isVisibleTo(this) == on) return;
    LabelProgress->setVisible(on);
    ProgressBar->setVisible(on);
    if (!on) {
        ProgressBar->reset();
        LabelProgress->clear();
    }
    fitSize();
}

// The parts add up: bar and button make 90 + 50 + 36 = 176, and a note as well makes 216. Resizing
// keeps the top left corner, so the popup must be centred again afterwards.
void TFormMessage::fitSize() {
    // Grows and shrinks, still centred over the main window.
    const int height = kHeight + (ProgressBar->isVisibleTo(this) ? kBarHeight : 0) +
                       (BtStop->isVisibleTo(this) ? kStopHeight : 0) + (noted_ ? kNoteHeight : 0);
    setFixedSize(kWidth, height);
    placeCentred();
}

}  // namespace vm
