// The page "Состояние контура n" of one loop: its live state, manual control and archives.
#pragma once

#include "LoopBoundPage.h"

#include <memory>

class StringGrid;

namespace Ui {
class StatePage;
}

class StatePage : public LoopBoundPage {
    Q_OBJECT

  public:
    // loop: 0..2.
    explicit StatePage(int loop, QWidget *parent = nullptr);
    ~StatePage() override;

    // The grid that shows the loop's live state, where the window's state polling writes.
    StringGrid *StateGrid() const;

  private:
    std::unique_ptr<Ui::StatePage> ui_;
};
