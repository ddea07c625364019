// A page of the page control whose controls are made when it is first shown, or first asked for, rather
// than with the window: start-up makes only the page that shows first. Until then the page is an empty
// tab, and what the window asks of it (a refill, an entry being typed) has nothing to do. The window's
// word on the controls that start an exchange is kept for controls made after it.
#pragma once

#include <QWidget>
#include <initializer_list>
#include <vector>

class DeferredPage : public QWidget {
    Q_OBJECT

  public:
    // Makes the controls unless they are there already.
    void MakeControls();
    bool HasControls() const { return hasControls_; }
    // Showing makes the controls first, so that they show with the page.
    void setVisible(bool visible) override;
    // Enables or disables the page's controls that start an exchange with the controller, also those
    // made later.
    void SetExchangeControlsEnabled(bool enabled);

  protected:
    using QWidget::QWidget;
    // The page's own making of its controls; called once.
    virtual void CreateControls() = 0;
    // The controls that SetExchangeControlsEnabled serves; they start as it last set them.
    void AddExchangeControls(std::initializer_list<QWidget *> controls);

  private:
    bool hasControls_ = false;
    std::vector<QWidget *> exchangeControls_;
    bool exchangeEnabled_ = true;
};
