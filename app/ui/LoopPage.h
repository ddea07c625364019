// The page "Контур n" of one loop: its parameter set, relay settings, return-water curve and weekly
// schedule.
#pragma once

#include "LoopBoundPage.h"

#include <memory>

namespace Ui {
class LoopPage;
}

class LoopPage : public LoopBoundPage {
    Q_OBJECT

  public:
    // loop: 0..2.
    explicit LoopPage(int loop, QWidget *parent = nullptr);
    ~LoopPage() override;

  private:
    std::unique_ptr<Ui::LoopPage> ui_;
};
