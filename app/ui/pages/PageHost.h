// What the main window lends the pages and the parts that serve them (the archive part, the exports,
// the profiles): the line they exchange on, the status bar, the parent of their dialogs, the read's progress,
// polling, the entries being typed, and the one busy state of the line, so that no page starts an exchange
// while an operation of any page (or the archive worker) is running.
#pragma once

#include <QString>
#include <functional>

class QWidget;
class SerialLine;

class PageHost {
  public:
    // The line every exchange of the pages goes over.
    virtual SerialLine &Line() = 0;

    // The simple text of the status bar: every operation's outcome.
    virtual void SetStatus(const QString &text) = 0;
    // Shows the status bar's text at once, before a long operation goes on.
    virtual void RepaintStatus() = 0;
    // The parent of the dialogs and message boxes.
    virtual QWidget *DialogParent() = 0;

    // The progress bar of a read and the estimate of its remaining time beside it.
    virtual void SetProgress(int percent) = 0;
    virtual void SetTimeLeft(const QString &text) = 0;
    // The data archive is being read: the exchange controls are disabled meanwhile.
    virtual void SetArchReadRun(bool run) = 0;
    // Loop-state and sensor polling stop for the read.
    virtual void StopTimers() = 0;
    // The page-change handling after a read: polling resumes when a state page is shown.
    virtual void ResumePolling() = 0;

    // Entries still being typed go into the image, as when the window closes.
    virtual void TakePendingEntries() = 0;
    // Entries still being typed are dropped: the image is about to be replaced.
    virtual void DropPendingEntries() = 0;
    // Every page shows the image again, as at start.
    virtual void RefillPages() = 0;

    // An operation (the data archive read among them) is talking to the controller: a page starts none
    // of its own meanwhile.
    virtual bool ExchangeBusy() const = 0;
    virtual void SetExchangeBusy(bool busy) = 0;

    // Runs the exchange with the line marked busy, so a timer tick never starts in the middle of it.
    // While the line is busy it runs nothing and answers false.
    bool RunExchange(const std::function<void()> &exchange)
    {
        if (ExchangeBusy())
            return false;
        SetExchangeBusy(true);
        struct Release {
            PageHost &host;
            ~Release() { host.SetExchangeBusy(false); }
        } release{*this};
        exchange();
        return true;
    }

  protected:
    ~PageHost() = default;
};
