/*
 * Fills the window's status bar and tells the pages whether the line is free for an exchange. The
 * outcome text is kept by the bar itself, so the entry error logic compares with what the bar
 * shows at that moment. Exchanges go to the guard, whose step texts come back by signal and show
 * beside the message. An archive read is tracked by a flag held here, and that flag counts as busy
 * along with the guard's own state.
 */
#include "shell/StatusArea.h"

#include "shell/ExchangeGuard.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Mnemonic.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <initializer_list>

// The bar is the Qt parent of the five widgets and the window is the parent of this object, so
// nothing here is deleted by hand.
StatusArea::StatusArea(SerialLine &line, ExchangeGuard &guard, QStatusBar &bar, QWidget &window)
    : QObject(&window), line_(line), guard_(guard), bar_(bar), window_(window),
      progressBar_(new QProgressBar(&bar)), timeLeft_(new QLabel(&bar)), handStates_(new ElidedLabel(&bar)),
      exchangeStep_(new QLabel(&bar)),
      cancelRead_(new QPushButton(WithMnemonic(QStringLiteral("Отмена"), u'е'), &bar))
{
    // Beside the message, never over it, and only while a read runs.
    progressBar_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedWidth(160);
    timeLeft_->setObjectName(QStringLiteral("lblTimeLeft"));
    cancelRead_->setObjectName(QStringLiteral("btnCancelRead"));
    connect(cancelRead_, &QPushButton::clicked, this, &StatusArea::CancelReadClicked);
    handStates_->setObjectName(QStringLiteral("lblHandStates"));
    // A slow link is seen working: the step of the engineer's operation under way.
    exchangeStep_->setObjectName(QStringLiteral("lblExchangeStep"));
    exchangeStep_->setAccessibleName(QStringLiteral("Обмен"));
    // An empty step text means no step is under way and hides the label. The description repeats
    // the text for screen readers, since the accessible name stays fixed.
    connect(&guard_, &ExchangeGuard::StepText, this, [this](const QString &text) {
        exchangeStep_->setText(text);
        exchangeStep_->setAccessibleDescription(text);
        exchangeStep_->setVisible(!text.isEmpty());
    });
    // The order of this list is the order of the parts from left to right. Each stays hidden until
    // its own setter or signal shows it.
    for (QWidget *part : std::initializer_list<QWidget *>{exchangeStep_, handStates_, progressBar_, timeLeft_,
                                                          cancelRead_}) {
        bar_.addPermanentWidget(part);
        part->hide();
    }
    // Without the filter the bar's resizes would not reach eventFilter and the labels would keep
    // their old limit.
    bar_.installEventFilter(this);
}

// The labels are looked up on each resize, so an ElidedLabel placed directly on the bar by other
// code is limited too. A bar 900 pixels wide allows 300 to each. The base class result lets the
// bar go on to handle the resize itself.
bool StatusArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &bar_ && event->type() == QEvent::Resize)
        for (ElidedLabel *indicator : bar_.findChildren<ElidedLabel *>(Qt::FindDirectChildrenOnly))
            indicator->setMaximumWidth(bar_.width() / 3);
    return QObject::eventFilter(watched, event);
}

void StatusArea::SetStatus(const QString &text)
{
    bar_.showMessage(text);
    bar_.setToolTip(text); // the whole text, where the window is too narrow for it
}

// An empty error withdraws the last refusal only while it is still on show. If another outcome has
// replaced it since, that outcome stays.
void StatusArea::ShowEntryError(const QString &error)
{
    if (!error.isEmpty())
        SetStatus(error);
    else if (!entryError_.isEmpty() && Status() == entryError_)
        SetStatus({});
    entryError_ = error;
}

QString StatusArea::Status() const
{
    return bar_.currentMessage();
}

// Paints at once instead of waiting for the event loop, so a text set just before blocking work is
// seen.
void StatusArea::RepaintStatus()
{
    bar_.repaint();
}

void StatusArea::SetProgress(int percent)
{
    progressBar_->setValue(percent);
}

void StatusArea::SetTimeLeft(const QString &text)
{
    timeLeft_->setText(text);
}

void StatusArea::SetArchiveReading(bool reading)
{
    archiveReading_ = reading;
    for (QWidget *part : std::initializer_list<QWidget *>{progressBar_, timeLeft_, cancelRead_})
        part->setVisible(reading);
    // Cleared at the start and at the end, so one read's estimate never appears in the next.
    timeLeft_->clear();
}

void StatusArea::ShowHandNotes(const QStringList &notes)
{
    handStates_->setText(notes.join(QStringLiteral("; ")));
    handStates_->setToolTip(handStates_->text());
    handStates_->setVisible(!notes.isEmpty());
}

bool StatusArea::ExchangeBusy() const
{
    return guard_.Running().has_value() || archiveReading_;
}

// During an archive read the guard is not asked at all: the exchange does not run and the caller
// gets false.
bool StatusArea::Run(ExchangeKind kind, const std::function<void()> &exchange)
{
    return !archiveReading_ && guard_.Run(kind, exchange);
}

void StatusArea::StopPolls()
{
    guard_.StopPolls();
}

bool StatusArea::ExchangeStopped() const
{
    return guard_.Stopped();
}

void StatusArea::WhenLineFree(const std::function<void()> &then)
{
    guard_.WhenFree(then);
}
