/*
 * Keeps the exchange controls beside their last enabled state, and hands exchanges to the host.
 */
#include "pages/Page.h"

#include "pages/PageHost.h"

Page::Page(PageHost &host, QWidget *parent) : QWidget(parent), host_(host) {}

void Page::AddExchangeControls(std::initializer_list<QWidget *> controls)
{
    exchangeControls_.insert(exchangeControls_.end(), controls);
    for (QWidget *control : controls)
        control->setEnabled(exchangeEnabled_);
}

void Page::SetExchangeControlsEnabled(bool enabled)
{
    // Stored even while the list is empty, so AddExchangeControls can apply it to controls that
    // come later.
    exchangeEnabled_ = enabled;
    for (QWidget *control : exchangeControls_)
        control->setEnabled(enabled);
}

bool Page::RunExchange(const std::function<void()> &exchange)
{
    return host_.RunExchange(exchange);
}
