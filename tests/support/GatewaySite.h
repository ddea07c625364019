// A site as the engineer meets it: several controllers on one line (addresses 1..N, serial numbers
// 3125, 3126, ...) served by the simulator on a pseudo-terminal, with Debian's ser2net in front as the
// serial gateway on a free loopback port, or the tests' own gateway where a site's misbehaviour is wanted.
#pragma once

#include "Ser2NetGateway.h"
#include "SimulatedLine.h"
#include "TestGateway.h"

#include <QString>
#include <memory>
#include <vector>

class GatewaySite {
  public:
    explicit GatewaySite(gateway::Ser2Net::Mode mode, int controllers = 3) : mode_(mode), line_(controllers)
    {
        gateway_ = std::make_unique<gateway::Ser2Net>(line_.SlavePath(), mode);
    }
    // The same line behind the tests' own gateway: a slow link, an echoing adapter, a busy gateway.
    explicit GatewaySite(const gateway::TestGatewayBehaviour &behaviour, int controllers = 3) : line_(controllers)
    {
        testGateway_ = std::make_unique<gateway::TestGateway>(line_.SlavePath(), behaviour);
    }

    // The controller at address 1..N.
    km3040::Controller &At(int address) { return line_.At(address); }
    // The port name to open: tcp://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT.
    QString Url() const { return QString::fromStdString(gateway_ ? gateway_->Url() : testGateway_->Url()); }
    // The gateway goes away (its process ends), the controllers stay.
    void StopGateway() { gateway_->Stop(); }
    // A gateway again in front of the same line, on the same host and port.
    void RestartGateway()
    {
        const int port = gateway_->Port();
        gateway_.reset();
        gateway_ = std::make_unique<gateway::Ser2Net>(line_.SlavePath(), mode_, 115200, port);
    }

  private:
    gateway::Ser2Net::Mode mode_ = gateway::Ser2Net::Mode::Raw;
    SimulatedLine line_;
    std::unique_ptr<gateway::Ser2Net> gateway_;
    std::unique_ptr<gateway::TestGateway> testGateway_;
};
