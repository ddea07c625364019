// A page of the page control whose controls are made when it is first shown, or first asked for, rather
// than with the window: start-up makes only the page that shows first. Until then the page is an empty
// tab, and what the window asks of it (a refill, an entry being typed) has nothing to do.
#pragma once

#include <QWidget>

class DeferredPage : public QWidget {
    Q_OBJECT

  public:
    // Makes the controls unless they are there already.
    void MakeControls();
    bool HasControls() const { return hasControls_; }
    // Showing makes the controls first, so that they show with the page.
    void setVisible(bool visible) override;

  protected:
    using QWidget::QWidget;
    // The page's own making of its controls; called once.
    virtual void CreateControls() = 0;

  private:
    bool hasControls_ = false;
};
