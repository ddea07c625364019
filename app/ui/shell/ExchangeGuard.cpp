/*
 * Lets one exchange run at a time and keeps what has to wait for it. Run marks the line as taken,
 * starts the timer that delays the busy display, and runs the exchange; Release undoes this and
 * hands held keys and waiting callbacks to the event loop. The methods share running_: while it is
 * set, a further Run is refused and WhenFree queues.
 */
#include "shell/ExchangeGuard.h"

#include "LineThread.h"
#include "WakeCodes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QTimer>
#include <QWidget>

QString ExchangeStepText(int step, std::uint8_t command)
{
    const char *name = WakeCommandName(command);
    return QStringLiteral("Обмен с регулятором: шаг %1 (%2)")
        .arg(QLocale().toString(step), name ? QString::fromLatin1(name) : QString::number(command));
}

ExchangeGuard::ExchangeGuard(LineThread &lineThread, QWidget &editorsRoot, QObject *parent)
    : QObject(parent), lineThread_(lineThread), editorsRoot_(editorsRoot), showBusyTimer_(new QTimer(this))
{
    showBusyTimer_->setSingleShot(true);
    showBusyTimer_->setInterval(kShowBusyAfterMs);
    connect(showBusyTimer_, &QTimer::timeout, this, &ExchangeGuard::ShowBusy);
    connect(&lineThread_, &LineThread::ExchangeStarting, this, [this](int step, std::uint8_t command) {
        if (running_ != ExchangeKind::Operation)
            return; // a poll's ticks are the line indicator's news
        // Kept even while nothing is shown yet, so that ShowBusy can name the current step at once
        // when the timer fires.
        step_ = ExchangeStepText(step, command);
        if (busyShown_)
            emit StepText(step_);
    });
}

ExchangeGuard::~ExchangeGuard()
{
    qApp->removeEventFilter(this);
}

bool ExchangeGuard::Run(ExchangeKind kind, const std::function<void()> &exchange)
{
    if (running_)
        return false;
    running_ = kind;
    lineThread_.BeginOperation();
    showBusyTimer_->start();
    // Keys are held only during an operation; during a poll they reach the editors as usual.
    if (kind == ExchangeKind::Operation)
        qApp->installEventFilter(this);
    // Released by a destructor, so the line is freed also when the exchange throws.
    struct Released {
        ExchangeGuard &guard;
        ~Released() { guard.Release(); }
    } released{*this};
    exchange();
    return true;
}

void ExchangeGuard::ShowBusy()
{
    if (!running_ || busyShown_)
        return;
    busyShown_ = true;
    if (showBusy_)
        showBusy_(running_);
    if (!step_.isEmpty())
        emit StepText(step_);
}

void ExchangeGuard::Release()
{
    const bool wasOperation = running_ == ExchangeKind::Operation;
    running_.reset();
    lineThread_.EndOperation();
    showBusyTimer_->stop();
    step_.clear();
    if (busyShown_) {
        busyShown_ = false;
        if (showBusy_)
            showBusy_(std::nullopt);
        emit StepText(QString());
    }
    if (wasOperation) {
        // The filter goes first: with it still installed, the replayed keys would be held again on
        // delivery.
        qApp->removeEventFilter(this);
        ReplayHeldKeys();
    }
    // What waited for the line runs from the event loop, after the caller has seen the outcome.
    std::vector<std::function<void()>> waiting;
    waiting.swap(whenFree_);
    // Each callback goes through WhenFree again: if the first of two starts an exchange that is
    // still running when the second's turn comes, the second is queued for the next release.
    for (auto &then : waiting)
        QTimer::singleShot(0, this, [this, then = std::move(then)] { WhenFree(then); });
}

void ExchangeGuard::StopPolls()
{
    if (running_ == ExchangeKind::Poll)
        lineThread_.StopOperation();
}

void ExchangeGuard::StopAll()
{
    if (running_)
        lineThread_.StopOperation();
}

bool ExchangeGuard::Stopped() const
{
    return running_ && lineThread_.OperationStopped();
}

void ExchangeGuard::WhenFree(const std::function<void()> &then)
{
    if (running_)
        whenFree_.push_back(then);
    else
        then();
}

bool ExchangeGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::InputMethod)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Buttons answer at once (a polling button stops its poll); the pages' editors wait.
    if (!widget || qobject_cast<QAbstractButton *>(widget) || !editorsRoot_.isAncestorOf(widget))
        return false;
    // The event is Qt's and does not outlast this delivery, so a copy is kept; answering true
    // keeps the original from the editor.
    heldKeys_.push_back({widget, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

void ExchangeGuard::ReplayHeldKeys()
{
    std::vector<HeldKey> held;
    held.swap(heldKeys_);
    // Keys are posted in the order typed. One whose editor was deleted meanwhile is dropped; for
    // the others postEvent takes ownership, hence release.
    for (HeldKey &key : held)
        if (key.receiver)
            QCoreApplication::postEvent(key.receiver, key.event.release());
}
