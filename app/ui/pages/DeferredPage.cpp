#include "pages/DeferredPage.h"

void DeferredPage::MakeControls()
{
    if (hasControls_)
        return;
    hasControls_ = true;
    CreateControls();
}

void DeferredPage::setVisible(bool visible)
{
    if (visible)
        MakeControls();
    QWidget::setVisible(visible);
}

void DeferredPage::AddExchangeControls(std::initializer_list<QWidget *> controls)
{
    exchangeControls_.insert(exchangeControls_.end(), controls);
    for (QWidget *control : controls)
        control->setEnabled(exchangeEnabled_);
}

void DeferredPage::SetExchangeControlsEnabled(bool enabled)
{
    exchangeEnabled_ = enabled;
    for (QWidget *control : exchangeControls_)
        control->setEnabled(enabled);
}
