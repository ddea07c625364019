// What the window lends the pages and the parts that serve them (the archive panel, the exports, the
// profiles): the line they exchange on, the status bar, the parent of their dialogs, a read's progress,
// and the one busy state of the line, so that no exchange starts while another (the archive worker's
// among them) is running.
#pragma once

#include <QString>
#include <functional>

class QWidget;
class SerialLine;

class PageHost {
  public:
    // What started an exchange: the engineer (an operation) or a timer (a poll).
    enum class ExchangeKind { Operation, Poll };

    // The line every exchange of the pages goes over.
    virtual SerialLine &Line() = 0;

    // The simple text of the status bar: every operation's outcome.
    virtual void SetStatus(const QString &text) = 0;
    // An entry's rule refused it: the reason shows in the status bar. Called with an empty text when an
    // entry was taken: a refusal still showing then goes, since the entry is mended.
    virtual void ShowEntryError(const QString &error)
    {
        if (!error.isEmpty())
            SetStatus(error);
    }
    // Shows the status bar's text at once, before a long operation goes on.
    virtual void RepaintStatus() = 0;
    // The parent of the dialogs and message boxes.
    virtual QWidget *DialogParent() = 0;

    // The progress bar of a read and the estimate of its remaining time beside it.
    virtual void SetProgress(int percent) = 0;
    virtual void SetTimeLeft(const QString &text) = 0;

    // An operation (the data archive read among them) is talking to the controller: nothing else
    // starts an exchange meanwhile.
    virtual bool ExchangeBusy() const = 0;

    // The one rule for every exchange that a button or a timer starts: it runs with the line marked
    // busy, so a timer tick never starts in the middle of it; while the line is busy it runs nothing
    // and answers false. An operation is what the engineer started; a poll is a timer's tick.
    bool RunExchange(const std::function<void()> &exchange) { return Run(ExchangeKind::Operation, exchange); }
    bool RunPoll(const std::function<void()> &exchange) { return Run(ExchangeKind::Poll, exchange); }
    // A poll under way ends after its exchange in progress; an operation goes on.
    virtual void StopPolls() {}
    // The operation or poll under way was stopped before its end: what it read is not shown.
    virtual bool ExchangeStopped() const { return false; }
    // Runs then once the line is free: at once when it is, else when the exchange under way has ended.
    virtual void WhenLineFree(const std::function<void()> &then) { then(); }

  protected:
    // Runs the exchange with the line marked busy and returns when it has ended; while the line is
    // busy it runs nothing and answers false. The window runs it on the line's thread (ExchangeGuard).
    virtual bool Run(ExchangeKind kind, const std::function<void()> &exchange) = 0;

    ~PageHost() = default;
};
