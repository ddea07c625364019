#include "shell/WindowFit.h"

#include <QAction>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>

#include <algorithm>

QRect AvailableArea(const QWidget &window)
{
    const QScreen *at = QGuiApplication::screenAt(window.frameGeometry().center());
    return (at ? at : window.screen())->availableGeometry();
}

QSize FrameExtent(const QWidget &window)
{
    return window.frameGeometry().size() - window.size();
}

void FitToScreen(QWidget &window)
{
    if (window.isMaximized() || window.isFullScreen())
        return;
    const QRect area = AvailableArea(window);
    const QSize fitted = window.size().boundedTo(area.size() - FrameExtent(window));
    if (fitted != window.size())
        window.resize(fitted);
    const QSize outer = window.frameGeometry().size();
    const QPoint place(
        std::clamp(window.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
        std::clamp(window.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
    if (place != window.pos())
        window.move(place);
}

void DockedHeight::Restored()
{
    if (Docked())
        added_ = DockHeight();
}

void DockedHeight::Hidden()
{
    Fit();
    if (added_ == 0)
        heightWithout_ = window_.height();
}

bool DockedHeight::Docked() const
{
    return dock_.toggleViewAction()->isChecked() && !dock_.isFloating();
}

int DockedHeight::DockHeight() const
{
    return dock_.sizeHint().height() +
           window_.style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, &window_);
}

void DockedHeight::Fit()
{
    // A maximised window keeps its size.
    const int wanted = Docked() ? DockHeight() : 0;
    if (wanted == added_ || window_.isMaximized() || window_.isFullScreen())
        return;
    if (wanted < added_) {
        // While the dock is there the window cannot be smaller: the height goes back once it has hidden.
        if (dock_.isVisible())
            return;
        window_.layout()->invalidate();
        window_.layout()->activate(); // the minimum without the dock
    }
    // Docked from floating, it has already grown the window to the new minimum: the height it is
    // added to is the one the window had when the dock left its place.
    const bool grownAlready = added_ == 0 && dock_.isVisible() && heightWithout_ > 0;
    const int withoutDock = grownAlready ? heightWithout_ : window_.height() - added_;
    // Never past the screen: what does not fit is taken from the pages.
    const int tallest =
        std::max(AvailableArea(window_).height() - FrameExtent(window_).height(), withoutDock);
    const int fitted = std::min(withoutDock + wanted, tallest);
    window_.resize(window_.width(), fitted);
    added_ = fitted - withoutDock;
}
