/*
 * Works out when a page's sending controls can be used. Two inputs are kept, the window's
 * permission and the kind of exchange running; a change of either, like an added control,
 * recomputes the registered controls, so the order of these calls does not matter.
 */
#include "pages/Page.h"

#include <algorithm>

Page::Page(PageHost &host, QWidget *parent) : QWidget(parent), host_(host) {}

void Page::AddExchangeControls(std::initializer_list<QWidget *> controls)
{
    exchangeControls_.insert(exchangeControls_.end(), controls);
    EnableExchangeControls();
}

void Page::AddPollingButton(QWidget *button)
{
    pollingButtons_.push_back(button);
    AddExchangeControls({button});
}

void Page::SetExchangeControlsEnabled(bool enabled)
{
    exchangeEnabled_ = enabled;
    EnableExchangeControls();
}

void Page::ShowLineBusy(std::optional<PageHost::ExchangeKind> running)
{
    lineBusy_ = running;
    EnableExchangeControls();
}

void Page::EnableExchangeControls()
{
    const bool polling = lineBusy_ == PageHost::ExchangeKind::Poll;
    for (QWidget *control : exchangeControls_) {
        // With permission given, a running Poll leaves the polling buttons enabled and disables
        // the rest; a running Operation disables both.
        const bool stopsPoll =
            polling && std::find(pollingButtons_.begin(), pollingButtons_.end(), control) != pollingButtons_.end();
        control->setEnabled(exchangeEnabled_ && (!lineBusy_ || stopsPoll));
    }
}

bool Page::RunExchange(const std::function<void()> &exchange)
{
    return host_.RunExchange(exchange);
}

bool Page::RunPoll(const std::function<void()> &exchange)
{
    return host_.RunPoll(exchange);
}
