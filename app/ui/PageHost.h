// What the main window lends every page: the status bar and the one busy state of the line, so that no
// page starts an exchange while an operation of any page (or the archive worker) is running.
#pragma once

#include <QString>

class PageHost {
  public:
    // The simple text of the status bar: every operation's outcome.
    virtual void SetStatus(const QString &text) = 0;
    // An operation is talking to the controller: a page starts none of its own meanwhile.
    virtual bool ExchangeBusy() const = 0;
    virtual void SetExchangeBusy(bool busy) = 0;

  protected:
    ~PageHost() = default;
};

// Marks the line busy for the life of one operation, so a timer tick never starts in the middle of one.
class ExchangeBusyScope {
  public:
    explicit ExchangeBusyScope(PageHost &host) : host_(host) { host_.SetExchangeBusy(true); }
    ~ExchangeBusyScope() { host_.SetExchangeBusy(false); }
    ExchangeBusyScope(const ExchangeBusyScope &) = delete;
    ExchangeBusyScope &operator=(const ExchangeBusyScope &) = delete;

  private:
    PageHost &host_;
};
