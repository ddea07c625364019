// The line's transport over the serial library: serial devices and, on POSIX systems, network
// gateways. The library holds one port per process, so a process has one of these in use at a time.
#pragma once

#include "LineTransport.h"

class ComframeTransport final : public LineTransport {
  public:
    bool Open(const QString &device, int baud) override;
    void Close() override;
    bool Probe(const QString &device) override;
    bool Send(std::uint8_t address, std::uint8_t command, const std::uint8_t *data,
              std::uint8_t length) override;
    FrameArrival Receive(std::uint32_t timeoutMs, std::uint8_t &from, WakeAnswer &frame) override;
    bool Purge() override;
    QString OpenFailureText(const QString &device) const override;
    std::optional<QString> LostLineText(const QString &device) const override;
};
