#include "state/StatePolling.h"

#include "pages/PageHost.h"
#include "pages/UnseenValues.h"
#include "widgets/Mnemonic.h"
#include "widgets/StringGrid.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kPollingPeriodMs = 1000;
constexpr int kStateRowHeight = 18;

// Columns of 200 and 48 pixels, wider where this machine's font needs it.
void SetStateColumns(StringGrid &grid)
{
    grid.SetColWidth(0, kStateCaptionWidth);
    // The sample is measured in the grid's own font, plus 8 pixels: a text 50 wide asks for 58 and
    // replaces a preset of 48, one 30 wide asks for 38 and the preset stands.
    const int widestValue = grid.CellFontMetrics().horizontalAdvance(QStringLiteral("-3276,8")) + 8;
    grid.SetColWidth(1, std::max(kStateValueWidth, widestValue));
    grid.WidenColumnsToTexts();
}

template <std::size_t N> void SetupGrid(StringGrid &grid, const std::array<QString, N> &captions)
{
    if (grid.ColCount() != 2 || grid.RowCount() != static_cast<int>(N))
        grid.SetSize(2, static_cast<int>(N));
    grid.SetRowHeights(kStateRowHeight);
    // The hidden state is set for each row both ways, so a row hidden by a shorter layout returns
    // when a longer one captions it.
    for (std::size_t row = 0; row < N; ++row) {
        grid.SetCells(0, static_cast<int>(row), captions[row]);
        // A kind with fewer fields leaves its last ones without a caption or a value: not shown.
        grid.SetRowHidden(static_cast<int>(row), captions[row].isEmpty());
    }
    SetStateColumns(grid);
}

template <std::size_t N> void ShowValues(StringGrid &grid, const std::array<QString, N> &values)
{
    for (std::size_t row = 0; row < N; ++row)
        grid.SetCells(1, static_cast<int>(row), values[row]);
}

} // namespace

QString PollingCaption(bool polling)
{
    return polling ? QStringLiteral("Закончить опрос") : QStringLiteral("Начать опрос");
}

StatePolling::StatePolling(PageHost &host, QObject *parent)
    : QObject(parent), statePollTimer_(new QTimer(this)), host_(host)
{
    statePollTimer_->setObjectName(QStringLiteral("Timer1"));
    statePollTimer_->setInterval(kPollingPeriodMs);
    connect(statePollTimer_, &QTimer::timeout, this, &StatePolling::OnPollTick);
}

void StatePolling::AddStateGrid(int tag, StringGrid *grid, QPushButton *button)
{
    if (tag < 0 || tag >= kStateGridCount)
        return;
    grids_[static_cast<std::size_t>(tag)] = grid;
    buttons_[static_cast<std::size_t>(tag)] = button;
    grid->setProperty("tag", tag);
    SetupGrid(*grid, StateCaptions(kinds_[static_cast<std::size_t>(tag)])); // as last set up for the loop's kind
}

void StatePolling::SetControlGrid(StringGrid *grid)
{
    controlGrid_ = grid;
}

void StatePolling::SetupStateGrid(int tag, LoopKind loopKind)
{
    if (tag < 0 || tag >= kStateGridCount)
        return;
    const LoopKind kind = KindOfGrid(tag, loopKind);
    kinds_[static_cast<std::size_t>(tag)] = kind;
    if (StringGrid *grid = grids_[static_cast<std::size_t>(tag)])
        SetupGrid(*grid, StateCaptions(kind));
}

void StatePolling::SetupControlGrid()
{
    if (controlGrid_)
        SetupGrid(*controlGrid_, ControlCaptions());
}

bool StatePolling::IsOn() const
{
    return statePollTimer_->isActive();
}

void StatePolling::Toggle(int tag, std::uint8_t loop)
{
    if (IsOn())
        StopFromButton(tag);
    else
        Start(loop, tag);
}

void StatePolling::StopFromButton(int tag)
{
    Stop();
    SetCaption(tag, false);
}

void StatePolling::PageShown(std::optional<int> tag)
{
    Stop();
    if (!tag || *tag < 0 || *tag >= kStateGridCount) {
        host_.SetStatus(QString());
        return;
    }
    SetAllCaptions(false);
    if (host_.ExchangeBusy()) // the data archive is being read: polling stays off
        return;
    const std::uint8_t loop = *tag == kTestingGridTag ? std::uint8_t{kTestingPollLoop} : std::uint8_t(*tag);
    host_.RunExchange([&] { Start(loop, *tag); });
}

void StatePolling::StopAndResetCaptions()
{
    Stop();
    SetAllCaptions(false);
}

void StatePolling::OnPollTick()
{
    // While another operation holds the line the tick reads nothing; the next one reads.
    host_.RunPoll([this] { PollOnce(); });
}

void StatePolling::PollOnce()
{
    // A tick's news is the line indicator's (it follows every exchange): the status text keeps the
    // outcome of the engineer's last action, and only a failure that stops polling replaces it.
    const PollTick tick = poller_.Tick(host_.Line());
    if (host_.ExchangeStopped())
        return; // polling stopped half-way through the tick: what it read is not shown
    Show(tick.state, grids_[static_cast<std::size_t>(pollGrid_)], !tick.state.ok);
    TellManualControl(tick.state, pollGrid_);
    if (!tick.state.ok) {
        Stop();
        SetAllCaptions(false);
    }
    if (tick.control) {
        Show(*tick.control, controlGrid_, !tick.control->ok);
        if (!tick.control->ok) {
            Stop();
            SetCaption(kTestingGridTag, false);
        }
    }
}

void StatePolling::Start(std::uint8_t loop, int tag)
{
    if (tag < 0 || tag >= kStateGridCount)
        return;
    poller_.Select(loop, kinds_[static_cast<std::size_t>(tag)], tag == kTestingGridTag);
    pollGrid_ = tag;
    const StateRead read = poller_.ReadState(host_.Line());
    Show(read, grids_[static_cast<std::size_t>(tag)]);
    TellManualControl(read, tag);
    if (read.ok)
        statePollTimer_->start(kPollingPeriodMs);
    else
        Stop();
    SetCaption(tag, read.ok);
}

void StatePolling::Stop()
{
    statePollTimer_->stop();
    host_.StopPolls(); // a tick under way ends after its exchange in progress
}

void StatePolling::SetCaption(int tag, bool polling)
{
    // The new text replaces the old mnemonic too, so it is added each time; its letter occurs in
    // both captions.
    if (tag >= 0 && tag < kStateGridCount)
        if (QPushButton *button = buttons_[static_cast<std::size_t>(tag)])
            button->setText(WithMnemonic(PollingCaption(polling), u'о'));
}

void StatePolling::SetAllCaptions(bool polling)
{
    for (int tag = 0; tag < kStateGridCount; ++tag)
        SetCaption(tag, polling);
}

template <class Read> void StatePolling::Show(const Read &read, StringGrid *grid, bool showText)
{
    if (showText)
        host_.SetStatus(read.text);
    // Without a grid the status text has still been set; only the values are dropped.
    if (!grid)
        return;
    if (read.values)
        ShowValues(*grid, *read.values);
    // What a failed read did not refresh stays in view, marked as old.
    MarkCells(grid, 1, 0, grid->RowCount(), !read.values, NotCurrentReason());
}

void StatePolling::TellManualControl(const StateRead &read, int tag)
{
    if (!read.ok || !read.answer || tag < 0 || tag >= kLoopCount)
        return; // the test page's selector may be any loop's
    if (const std::optional<bool> manual = ManualControlOf(*read.answer))
        emit ManualControlRead(tag, *manual);
}

// Marks every registered grid, not just the one polled last, and leaves the timer alone: ending
// the polling is up to Stop.
void StatePolling::MarkNotCurrent()
{
    for (StringGrid *grid : grids_)
        if (grid)
            MarkCells(grid, 1, 0, grid->RowCount(), true, NotCurrentReason());
    if (controlGrid_)
        MarkCells(controlGrid_, 1, 0, controlGrid_->RowCount(), true, NotCurrentReason());
}
