// A page whose controls are made when it is first shown, or first asked for, rather than with the
// window: start-up makes only the page that shows first. Until then the page is an empty tab, and what
// the window asks of it (a refill, an entry being typed) has nothing to do. The window's word on the
// controls that start an exchange is kept for controls made after it.
#pragma once

#include "pages/Page.h"

class DeferredPage : public Page {
    Q_OBJECT

  public:
    // Makes the controls unless they are there already.
    void MakeControls();
    bool HasControls() const { return hasControls_; }
    // Showing makes the controls first, so that they show with the page.
    void setVisible(bool visible) override;

  protected:
    using Page::Page;
    // The page's own making of its controls; called once.
    virtual void CreateControls() = 0;

  private:
    bool hasControls_ = false;
};
