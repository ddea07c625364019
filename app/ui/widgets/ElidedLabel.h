// A one-line label that shows as much of its text as fits, ending in "…": a long text (the line's
// state, the notes on what is set by hand) never pushes its neighbours in the status bar out of view.
// text() stays the whole text; the owner puts it in the tool tip where it may not fit.
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT

  public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
};
