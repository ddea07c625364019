// The main window against its screen and its docked traffic window: a size saved on a larger screen is
// cut to the screen the window is on, and the traffic window docked below the pages makes the window
// taller by its own height and gives that height back when it leaves, so the pages keep their size.
#pragma once

#include <QRect>
#include <QSize>

class QDockWidget;
class QMainWindow;
class QWidget;

// The available area of the screen the window is on, or would be at its place before it is shown.
QRect AvailableArea(const QWidget &window);
// What the frame adds to the window's size: nothing until the window has a frame.
QSize FrameExtent(const QWidget &window);
// Cuts the window to the available area of its screen and moves it onto it, so the title bar stays
// where the mouse reaches it. A maximised or full-screen window is left as it is.
void FitToScreen(QWidget &window);

// The height the dock at the bottom of the window added to it.
class DockedHeight {
  public:
    DockedHeight(QMainWindow &window, QDockWidget &dock) : window_(window), dock_(dock) {}

    // The dock's place was restored from the settings file: the saved geometry already holds the height
    // a docked one added.
    void Restored();
    // After the dock was shown, hidden, docked or floated: the window grows or shrinks by the dock.
    void Fit();
    // After the dock has hidden.
    void Hidden();

  private:
    // The view item's check is the intent: its toggle comes before the dock is shown or hidden.
    bool Docked() const;
    int DockHeight() const;

    QMainWindow &window_;
    QDockWidget &dock_;
    int added_ = 0;         // what the docked dock added to the window's height
    int heightWithout_ = 0; // the window's height when the undocked dock last hid
};
