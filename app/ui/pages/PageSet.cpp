/*
 * Passes the window's requests on to the pages in the order they were added, and gathers their
 * answers.
 */
#include "pages/PageSet.h"

#include "pages/Page.h"

void PageSet::SetExchangeControlsEnabled(bool enabled)
{
    for (Page *page : pages_)
        page->SetExchangeControlsEnabled(enabled);
}

void PageSet::ShowLineBusy(std::optional<PageHost::ExchangeKind> running)
{
    for (Page *page : pages_)
        page->ShowLineBusy(running);
}

void PageSet::Each(void (Page::*ask)())
{
    for (Page *page : pages_)
        (page->*ask)();
}

std::optional<int> PageSet::StateGridTagOf(const QWidget *widget) const
{
    if (!widget)
        return std::nullopt;
    // The widget may be the page itself or nested at any depth in it; the first match decides,
    // even when that page answers nullopt.
    for (const Page *page : pages_)
        if (widget == page || page->isAncestorOf(widget))
            return page->StateGridTag();
    return std::nullopt;
}

QStringList PageSet::HandNotes() const
{
    QStringList notes;
    for (const Page *page : pages_)
        if (const QString note = page->HandNote(); !note.isEmpty())
            notes << note;
    return notes;
}
