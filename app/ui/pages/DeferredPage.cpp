/*
 * Raises the flag before building, so a MakeControls call nested inside CreateControls returns at
 * once.
 */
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
    Page::setVisible(visible);
}
