// The page "Состояние контура n" of one loop: its live state, manual control and archives. One form
// serves the three loops; each instance names its controls for its loop.
#pragma once

#include "StateArchive.h"

#include <QWidget>
#include <memory>

namespace Ui {
class StatePage;
}

class StatePage : public QWidget {
    Q_OBJECT

  public:
    // loop: 0..2.
    explicit StatePage(int loop, QWidget *parent = nullptr);
    ~StatePage() override;

    int LoopIndex() const { return loop_; }
    QString Caption() const;
    // The controls that start an exchange with the controller.
    void SetExchangeControlsEnabled(bool enabled);
    // The archive grids and buttons, which the window's archive part drives.
    ArchiveControls Archive() const;

  private:
    std::unique_ptr<Ui::StatePage> ui_;
    const int loop_;
};
