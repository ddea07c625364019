// The hidden page "TabTesting": simulated temperatures for the controller's 14 sensors, their hand-back,
// and one loop's state with the controller's control data. Shown only when the settings file asks for
// it. Its controls are made when the page is first shown or asked for.
#pragma once

#include "LoopState.h"
#include "state/StateGrids.h"
#include "TestMode.h"
#include "pages/DeferredPage.h"

#include <array>
#include <memory>

class QLineEdit;
class StatePolling;

namespace Ui {
class TestPage;
}

class TestPage : public DeferredPage {
    Q_OBJECT

  public:
    // The page hands its state grid, control-data grid and polling button to polling; it sets and
    // resets the test temperatures over the host's line.
    TestPage(PageHost &host, StatePolling &polling, QWidget *parent = nullptr);
    ~TestPage() override;

    // The tag of its state grid, after the three loops' grids.
    static constexpr int kStateGridTag = kTestingGridTag;

    QString Caption() const override { return QStringLiteral("TabTesting"); }
    std::optional<int> StateGridTag() const override { return kStateGridTag; }
    // While the controller runs on the page's test temperatures (set and not yet restored).
    QString HandMark() const override;
    QString HandNote() const override;

  protected:
    void CreateControls() override;

  private:
    void CreateTemperatureFields();
    void SendTestTemperatures();
    void SetOnTestTemperatures(bool on);
    void ResetTestTemperatures();
    void ToggleTestPolling();
    void ShowError(const QString &text);

    std::unique_ptr<Ui::TestPage> ui_;
    StatePolling &polling_;
    std::array<QLineEdit *, kTestTempCount> tempFields_{};
    bool onTestTemperatures_ = false;
};
