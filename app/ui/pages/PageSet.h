// The window's pages in tab order, and what the window (and the profiles) ask of all of them at once.
#pragma once

#include "pages/Page.h"

#include <QStringList>
#include <optional>
#include <vector>

class PageSet {
  public:
    void Add(Page *page) { pages_.push_back(page); }
    const std::vector<Page *> &All() const { return pages_; }

    void SetExchangeControlsEnabled(bool enabled);
    void ShowLineBusy(std::optional<PageHost::ExchangeKind> running);
    void PausePolling() { Each(&Page::PausePolling); }
    void TakePendingEntries() { Each(&Page::TakePendingEntry); }
    void DropPendingEntries() { Each(&Page::DropPendingEntry); }
    // Every page shows the data image again, as at start.
    void Refill() { Each(&Page::Refill); }
    void CancelRead() { Each(&Page::CancelRead); }
    void StopReads() { Each(&Page::StopRead); }

    // The state grid tag of the page that holds the widget, or nullopt.
    std::optional<int> StateGridTagOf(const QWidget *widget) const;
    // The pages' notes on what is set by hand, in tab order.
    QStringList HandNotes() const;

  private:
    void Each(void (Page::*ask)());

    std::vector<Page *> pages_;
};
