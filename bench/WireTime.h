// The wire time of the exchanges a benchmark made with the simulator, at the simulator's own pace:
// both directions, as a line carries them, and the answers alone, the floor no requester can go below.
#pragma once

#include <km3040/Server.h>

#include <chrono>
#include <cstdint>

class WireTime {
  public:
    explicit WireTime(const km3040::SerialServer &server)
        : server_(server), sentBefore_(server.BytesSent()), receivedBefore_(server.BytesReceived())
    {
    }

    double BothWaysSeconds() const
    {
        return Seconds(server_.BytesSent() - sentBefore_ + server_.BytesReceived() - receivedBefore_);
    }
    double AnswersSeconds() const { return Seconds(server_.BytesSent() - sentBefore_); }

  private:
    double Seconds(std::uint64_t bytes) const
    {
        return static_cast<double>(bytes) * std::chrono::duration<double>(server_.ByteTime()).count();
    }

    const km3040::SerialServer &server_;
    std::uint64_t sentBefore_;
    std::uint64_t receivedBefore_;
};
