// The hidden page "TabTesting": simulated temperatures and one loop's state with the controller's
// control data. Shown only when the settings file asks for it.
#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TestPage;
}

class TestPage : public QWidget {
    Q_OBJECT

  public:
    explicit TestPage(QWidget *parent = nullptr);
    ~TestPage() override;

    // The tag of its state grid, after the three loops' grids.
    static constexpr int kStateGridTag = 3;

    QString Caption() const { return QStringLiteral("TabTesting"); }
    // The controls that start an exchange with the controller.
    void SetExchangeControlsEnabled(bool enabled);

  private:
    std::unique_ptr<Ui::TestPage> ui_;
};
