// What every page of the page control is to the window. The window lists its pages once and loops over
// them: it enables and disables their controls that send to the controller, takes or drops the entries
// being typed, refills them from the data image, asks which state grid a page polls into and which
// hand-set states it marks. A page talks up by signals and uses the services the window lends (PageHost).
//
// The exchange rule: every button that sends to the controller runs its exchange through RunExchange,
// so that no exchange starts while another (a poll tick, an archive read, another page's transfer) holds
// the line.
#pragma once

#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "pages/PageHost.h"

class Page : public QWidget {
    Q_OBJECT

  public:
    // The tab's caption, without the hand-state mark.
    virtual QString Caption() const = 0;

    // Enables or disables the page's controls that start an exchange with the controller, also those
    // made later.
    virtual void SetExchangeControlsEnabled(bool enabled);
    // An exchange of the kind is running (nullopt: none): the controls that send wait for it, except
    // the polling buttons while a poll runs, which stop it.
    void ShowLineBusy(std::optional<PageHost::ExchangeKind> running);
    // The page's own polling pauses (the line is lent to a read or a scan, or the window closes); its
    // button keeps its caption, so a click starts it again.
    virtual void PausePolling() {}
    // An entry still being typed is taken when its rule accepts it (the window closes, a profile is
    // saved); a refused one leaves the image as it was.
    virtual void TakePendingEntry() {}
    // An entry still being typed is dropped: the image is about to be replaced.
    virtual void DropPendingEntry() {}
    // The page shows the data image again, as at start.
    virtual void Refill() {}
    // A read the page runs on a worker ends after its block in progress ("Отмена"), or stops and is
    // waited for before the window and the port go away.
    virtual void CancelRead() {}
    virtual void StopRead() {}

    // The tag of the state grid that polling fills while the page is shown; nullopt when it has none.
    virtual std::optional<int> StateGridTag() const { return std::nullopt; }
    // What the engineer set by hand through this page and the controller keeps (a loop under manual
    // control, test temperatures): the tab caption's mark and the status bar's note, empty when nothing.
    virtual QString HandMark() const { return {}; }
    virtual QString HandNote() const { return {}; }

  signals:
    // HandMark and HandNote have changed.
    void HandStateChanged();
    // A read of the page's runs on a worker (true) or has ended (false): the line is the read's
    // meanwhile.
    void ReadRunning(bool running);

  protected:
    Page(PageHost &host, QWidget *parent);
    // The controls that SetExchangeControlsEnabled serves; they start as it last set them.
    void AddExchangeControls(std::initializer_list<QWidget *> controls);
    // The polling button of the page: an exchange control that stays usable while a poll runs.
    void AddPollingButton(QWidget *button);
    // Runs the exchange with the line marked busy; while the line is busy it sends nothing and answers
    // false. RunPoll runs a timer's tick the same way.
    bool RunExchange(const std::function<void()> &exchange);
    bool RunPoll(const std::function<void()> &exchange);

    PageHost &host_;

  private:
    void EnableExchangeControls();

    std::vector<QWidget *> exchangeControls_;
    std::vector<QWidget *> pollingButtons_;
    bool exchangeEnabled_ = true;
    std::optional<PageHost::ExchangeKind> lineBusy_;
};
