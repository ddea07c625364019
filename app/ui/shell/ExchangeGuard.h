// The one place where the window's exchanges are run: one operation at a time, on the line's own
// thread, while the window goes on painting and answering. While an operation runs longer than a
// glance the controls that send are disabled (the polling buttons stay, to stop a poll) and the status
// bar names its step; keys typed into the pages meanwhile wait and reach their editors once it has
// ended, after the read has refilled them, so nothing typed is overwritten or taken half-way.
#pragma once

#include "pages/PageHost.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LineThread;
class QEvent;
class QTimer;

class ExchangeGuard : public QObject {
    Q_OBJECT

  public:
    using ExchangeKind = PageHost::ExchangeKind;
    // Shows that the line is busy with an exchange of that kind (nullopt: free again).
    using BusyShower = std::function<void(std::optional<ExchangeKind> running)>;

    // Exchanges go over lineThread; the keys of widgets inside editorsRoot wait during an operation.
    ExchangeGuard(LineThread &lineThread, QWidget &editorsRoot, QObject *parent = nullptr);
    ~ExchangeGuard() override;

    void SetBusyShower(BusyShower shower) { showBusy_ = std::move(shower); }

    // Runs the exchange unless one is running (then false); returns when it has ended.
    bool Run(ExchangeKind kind, const std::function<void()> &exchange);
    std::optional<ExchangeKind> Running() const { return running_; }
    // The poll under way, or whatever runs, ends after its exchange in progress.
    void StopPolls();
    void StopAll();
    bool Stopped() const;
    // Runs then once nothing runs (at once when nothing does).
    void WhenFree(const std::function<void()> &then);

    // How long an exchange runs before the window shows it (a quick one shows nothing).
    static constexpr int kShowBusyAfterMs = 150;

  signals:
    // The step of the operation under way, for the status bar ("" when none is shown).
    void StepText(const QString &text);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void ShowBusy();
    void Release();
    void ReplayHeldKeys();

    LineThread &lineThread_;
    QWidget &editorsRoot_;
    QTimer *showBusyTimer_;
    BusyShower showBusy_;
    std::optional<ExchangeKind> running_;
    bool busyShown_ = false;
    QString step_;
    struct HeldKey {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<HeldKey> heldKeys_;
    std::vector<std::function<void()>> whenFree_;
};

// The step of an operation as the status bar shows it: "Обмен с регулятором: шаг 3 (CMD_SETPOINT_RD)".
QString ExchangeStepText(int step, std::uint8_t command);
