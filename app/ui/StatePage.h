// The page "Состояние контура n" of one loop: its live state, manual control and archives.
#pragma once

#include "LoopBoundPage.h"

#include <memory>

namespace Ui {
class StatePage;
}

class StatePage : public LoopBoundPage {
    Q_OBJECT

  public:
    // loop: 0..2.
    explicit StatePage(int loop, QWidget *parent = nullptr);
    ~StatePage() override;

  private:
    std::unique_ptr<Ui::StatePage> ui_;
};
