// A line's transport whose far end is a script, for exchange tests that need no port: each frame sent
// goes to the script, and the line bytes it answers with are what the next receive decodes, byte by
// byte as the serial library decodes them. A receive after the answer has been taken finds nothing.
#pragma once

#include "LineTransport.h"
#include "ScriptedPeer.h"

#include <wake_codec.h>

#include <algorithm>
#include <utility>

class ScriptedTransport final : public LineTransport {
  public:
    explicit ScriptedTransport(ScriptedPeer::Script script) : script_(std::move(script)) {}

    const std::vector<Request> &Requests() const { return requests_; }

    bool Open(const QString &, int) override { return true; }
    void Close() override {}
    bool Probe(const QString &) override { return true; }
    bool Send(std::uint8_t, std::uint8_t command, const std::uint8_t *data, std::uint8_t length) override
    {
        requests_.push_back({command, Bytes(data, data + length)});
        waiting_ = script_(requests_.back());
        return true;
    }
    FrameArrival Receive(std::uint32_t, std::uint8_t &from, WakeAnswer &frame) override
    {
        const Bytes bytes = std::exchange(waiting_, {});
        const auto start = std::find(bytes.begin(), bytes.end(), std::uint8_t{WAKE_FEND});
        if (start == bytes.end())
            return FrameArrival::Nothing;
        std::uint8_t data[WAKE_MAX_DATA];
        wake_decoder decoder;
        wake_decoder_start(&decoder, data, sizeof data);
        wake_status status = WAKE_MORE;
        for (auto byte = start + 1; byte != bytes.end() && status == WAKE_MORE; ++byte)
            status = wake_decoder_feed(&decoder, *byte);
        from = decoder.addr;
        frame.command = decoder.cmd;
        frame.length = decoder.len;
        std::copy_n(data, std::min<std::size_t>({decoder.received, WAKE_BUFFER_SIZE}), frame.data);
        return status == WAKE_DONE && decoder.len <= WAKE_BUFFER_SIZE ? FrameArrival::Whole
                                                                      : FrameArrival::Cut;
    }
    bool Purge() override
    {
        waiting_.clear();
        return true;
    }
    QString OpenFailureText(const QString &) const override { return {}; }
    std::optional<QString> LostLineText(const QString &) const override { return std::nullopt; }

  private:
    ScriptedPeer::Script script_;
    std::vector<Request> requests_;
    Bytes waiting_;
};
