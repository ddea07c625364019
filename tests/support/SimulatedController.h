// The controller simulator on a pseudo-terminal for window tests, held still: its clock and sensors
// change only when a test sets them.
#pragma once

#include "WindowTest.h"
#include "shell/MainWindow.h"

#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class SimulatedController {
  public:
    SimulatedController() : server_(controller_)
    {
        controller_.With([](km3040::State &state) { state.simulate = false; });
    }

    template <class F> auto With(F &&f) { return controller_.With(std::forward<F>(f)); }
    km3040::Controller &Controller() { return controller_; }
    QString Device() const { return QString::fromStdString(server_.DevicePath()); }
    // Bytes and frames that arrived broken (see km3040::SerialServer::LineErrors).
    int LineErrors() const { return server_.LineErrors(); }

    // The command codes received so far, in order.
    std::vector<std::uint8_t> Commands() const
    {
        std::vector<std::uint8_t> commands;
        for (const km3040::Request &request : controller_.Requests())
            commands.push_back(request.command);
        return commands;
    }
    // The data of every request with this command code.
    std::vector<std::vector<std::uint8_t>> Sent(std::uint8_t command) const
    {
        std::vector<std::vector<std::uint8_t>> sent;
        for (const km3040::Request &request : controller_.Requests())
            if (request.command == command)
                sent.push_back(request.data);
        return sent;
    }

  private:
    km3040::Controller controller_;
    km3040::PtyServer server_;
};

// A settings file's [Ports] section: COM1 on the device, the other ports on devices that do not exist.
inline QString PortsSection(const QString &com1)
{
    return PortsSection({{1, com1}});
}

// The window on a settings file with COM1 on the controller (the other ports on missing devices) and
// any further sections, shown. Whether the port opened is the caller's to check.
inline std::unique_ptr<MainWindow> ShowWindowOn(const SimulatedController &controller,
                                            const TempSettings &settings, const QString &sections = {})
{
    settings.Write(QStringLiteral("[General]\nCOM port=1\n") + PortsSection(controller.Device()) + sections);
    auto form = std::make_unique<MainWindow>(settings.Path());
    form->show();
    return form;
}
