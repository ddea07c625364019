// The far end of the line for exchange tests: takes each request frame off the pseudo-terminal's
// master and answers it with whatever the script says.
#pragma once

#include "PtyPair.h"

#include <wake_codec.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

struct Request {
    std::uint8_t command = 0;
    Bytes data;
};

// The bytes of a frame as they go on the line.
inline Bytes Frame(std::uint8_t command, const Bytes &data)
{
    Bytes line(WAKE_MAX_FRAME);
    line.resize(wake_encode(0, command, static_cast<std::uint8_t>(data.size()), data.data(), line.data()));
    return line;
}

class ScriptedPeer {
  public:
    // The line bytes to answer a request with; none for no answer.
    using Script = std::function<Bytes(const Request &)>;

    ScriptedPeer(const PtyPair &pty, Script script, int answerDelayMs = 0)
        : pty_(pty), script_(std::move(script)), delayMs_(answerDelayMs), thread_([this] { run(); })
    {
    }
    ~ScriptedPeer()
    {
        stop_ = true;
        thread_.join();
    }

    std::vector<Request> requests() const
    {
        std::lock_guard guard(mutex_);
        return requests_;
    }
    // A second request came in before the first one was answered.
    bool overlapped() const { return overlapped_; }

  private:
    void run()
    {
        std::uint8_t data[WAKE_MAX_DATA];
        wake_decoder decoder;
        bool inFrame = false;
        while (!stop_) {
            pollfd p{pty_.master(), POLLIN, 0};
            std::uint8_t byte = 0;
            if (::poll(&p, 1, 10) <= 0 || ::read(pty_.master(), &byte, 1) != 1)
                continue;
            if (!inFrame) {
                inFrame = byte == WAKE_FEND;
                wake_decoder_start(&decoder, data, sizeof data);
                continue;
            }
            const wake_status status = wake_decoder_feed(&decoder, byte);
            if (status == WAKE_MORE)
                continue;
            inFrame = false;
            if (status == WAKE_DONE)
                answer({decoder.cmd, Bytes(data, data + decoder.len)});
        }
    }

    void answer(const Request &request)
    {
        {
            std::lock_guard guard(mutex_);
            requests_.push_back(request);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        pollfd p{pty_.master(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0)
            overlapped_ = true;
        pty_.send(script_(request));
    }

    const PtyPair &pty_;
    Script script_;
    int delayMs_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::atomic<bool> overlapped_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
