// Polling of a loop's live state once a second (its timer "Timer1") into the state grid of the page shown, with the
// controller's control data on the test page; the captions of the four polling buttons follow it.
// The pages hand their grids and buttons over; the handlers of the main window and the pages call in.
#pragma once

#include "LoopState.h"
#include "state/StateGrids.h"

#include <QObject>
#include <array>

class PageHost;
class QPushButton;
class QTimer;
class StringGrid;

class StatePolling : public QObject {
    Q_OBJECT

  public:
    StatePolling(PageHost &host, QObject *parent = nullptr);

    // The grid and the button of a state grid's tag: 0..2 the loops' pages, 3 the test page.
    void AddStateGrid(int tag, StringGrid *grid, QPushButton *button);
    void SetControlGrid(StringGrid *grid);

    // Captions the grid of the tag for its loop's kind and remembers the kind for its decoding.
    void SetupStateGrid(int tag, LoopKind loopKind);
    void SetupControlGrid();

    // Polling is on exactly while its timer runs.
    bool IsOn() const;
    // Polling stops; the buttons keep their captions (the window closes, or the line is lent out).
    void Stop();
    // The line went away: the values shown are the last ones read, no longer live.
    void MarkNotCurrent();

    // A polling button: stops polling when it is on, else starts it for the loop into the tag's grid.
    void Toggle(int tag, std::uint8_t loop);
    // Stops polling from the tag's button: only that button's caption changes.
    void StopFromButton(int tag);
    // The page shown changed to the page of a state grid tag, or to another page (nullopt).
    void PageShown(std::optional<int> tag);
    // Polling stops and every button says it is off (the focus left a state or test page).
    void StopAndResetCaptions();
    void OnPollTick();

  signals:
    // A state read of a loop's page said whether the loop is under manual control.
    void ManualControlRead(int loop, bool manual);

  private:
    // One tick's reads and what they show; polling stops on a failure.
    void PollOnce();
    // Reads the selection into its grid; on success polling runs and the button says so.
    void Start(std::uint8_t loop, int tag);
    void SetCaption(int tag, bool polling);
    void SetAllCaptions(bool polling);
    // Shows a read's outcome: the status text where showText says so, and its values unless the grid
    // keeps its own.
    template <class Read> void Show(const Read &read, StringGrid *grid, bool showText = true);
    // Tells the loop's page what a state read said of manual control.
    void TellManualControl(const StateRead &read, int tag);

    QTimer *statePollTimer_;
    PageHost &host_;
    StatePoller poller_;
    int pollGrid_ = 0; // the tag of the grid that shows the answers
    std::array<LoopKind, kStateGridCount> kinds_{}; // each grid's, as last captioned
    std::array<StringGrid *, kStateGridCount> grids_{};
    std::array<QPushButton *, kStateGridCount> buttons_{};
    StringGrid *controlGrid_ = nullptr;
};

// The polling buttons' captions.
QString PollingCaption(bool polling);
