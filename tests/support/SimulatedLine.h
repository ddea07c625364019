// Several simulated controllers on one line (addresses 1..N, serial numbers 3125, 3126, ...), served on
// a pseudo-terminal at the pace of a 115200-baud line, as controllers on a real RS-485 line answer.
#pragma once

#include "km3040/Controller.h"
#include "km3040/Server.h"

#include <memory>
#include <string>
#include <vector>

class SimulatedLine {
  public:
    explicit SimulatedLine(int controllers)
    {
        for (int i = 0; i < controllers; ++i) {
            auto &controller = *controllers_.emplace_back(std::make_unique<km3040::Controller>());
            controller.With([i](km3040::State &state) {
                state.simulate = false;
                state.linkAddr = static_cast<std::uint8_t>(i + 1);
                state.serial = static_cast<std::uint16_t>(3125 + i);
            });
            line_.push_back(&controller);
        }
        server_ = std::make_unique<km3040::PtyServer>(line_, std::string{}, km3040::ServeOptions{115200, false});
    }

    // The controller at address 1..N.
    km3040::Controller &At(int address) { return *controllers_.at(static_cast<std::size_t>(address - 1)); }
    int Count() const { return static_cast<int>(controllers_.size()); }
    const std::string &SlavePath() const { return server_->SlavePath(); }

  private:
    std::vector<std::unique_ptr<km3040::Controller>> controllers_;
    std::vector<km3040::Controller *> line_;
    std::unique_ptr<km3040::PtyServer> server_;
};
