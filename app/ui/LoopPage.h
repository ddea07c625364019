// The page "Контур n" of one loop: its parameter set, relay settings, return-water curve and weekly
// schedule. One form serves the three loops; each instance names its controls for its loop.
#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class LoopPage;
}

class LoopPage : public QWidget {
    Q_OBJECT

  public:
    // loop: 0..2.
    explicit LoopPage(int loop, QWidget *parent = nullptr);
    ~LoopPage() override;

    int LoopIndex() const { return loop_; }
    // The tab's caption (the first one has two blanks before the digit).
    QString Caption() const;
    // The controls that start an exchange with the controller.
    void SetExchangeControlsEnabled(bool enabled);

  private:
    std::unique_ptr<Ui::LoopPage> ui_;
    const int loop_;
};
