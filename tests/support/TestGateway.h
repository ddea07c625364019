// A serial gateway of the tests' own in front of a device (the simulator's pseudo-terminal): a raw TCP
// server on a free loopback port that behaves as gateways at real sites do and ser2net cannot be made
// to: a slow link (a delay each way), an RS-485 adapter that echoes every request, a busy gateway
// that accepts, says why it will not serve and closes, and a line that never stops talking. One client at a time; runs on its own thread.
#pragma once

#include "Ser2NetGateway.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace gateway {

struct TestGatewayBehaviour {
    std::chrono::milliseconds delayEachWay{0}; // added to every byte in both directions
    bool echo = false;                         // the client's bytes also come back to it, as sent
    std::optional<std::string> refuseWith;     // accept, send this text, close: a busy gateway
    bool babble = false; // random bytes (frame starts among them) to the client as fast as it takes them
};

class TestGateway {
  public:
    TestGateway(const std::string &device, TestGatewayBehaviour behaviour)
        : behaviour_(std::move(behaviour)), port_(FreeLoopbackPort())
    {
        device_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (device_ < 0)
            throw std::runtime_error("the gateway cannot open " + device);
        termios raw{};
        ::tcgetattr(device_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(device_, TCSANOW, &raw);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0)
            throw std::runtime_error("the gateway cannot listen");
        thread_ = std::thread([this] { Serve(); });
    }
    ~TestGateway()
    {
        stop_ = true;
        thread_.join();
        for (const int fd : {client_, listener_, device_})
            if (fd >= 0)
                ::close(fd);
    }
    TestGateway(const TestGateway &) = delete;
    TestGateway &operator=(const TestGateway &) = delete;

    std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Due {
        Clock::time_point at;
        bool toClient;
        std::vector<std::uint8_t> bytes;
    };

    void Serve()
    {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}, {device_, POLLIN, 0}};
            if (client_ >= 0)
                fds.push_back({client_, POLLIN, 0});
            ::poll(fds.data(), fds.size(), behaviour_.babble && client_ >= 0 ? 0 : WaitMs());
            if (behaviour_.babble)
                Babble();
            if (fds[0].revents & POLLIN)
                Accept();
            if (fds[1].revents & POLLIN)
                Take(device_, true);
            if (client_ >= 0 && fds.size() > 2 && (fds[2].revents & (POLLIN | POLLHUP)))
                Take(client_, false);
            Deliver();
        }
    }

    void Babble()
    {
        if (client_ < 0)
            return;
        std::vector<std::uint8_t> noise(64 * 1024);
        for (std::size_t at = 0; at < noise.size(); ++at) {
            noiseState_ = noiseState_ * 1103515245u + 12345u;
            noise[at] = at % 97 == 0 ? 0xC0 : static_cast<std::uint8_t>(noiseState_ >> 16);
        }
        // As fast as the connection takes them: the client never finds its socket empty.
        pollfd writable{client_, POLLOUT, 0};
        if (::poll(&writable, 1, 10) > 0)
            (void)::send(client_, noise.data(), noise.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    int WaitMs() const
    {
        if (queue_.empty())
            return 10;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue_.front().at - Clock::now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, 10));
    }

    void Accept()
    {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (behaviour_.refuseWith) {
            (void)::send(fd, behaviour_.refuseWith->data(), behaviour_.refuseWith->size(), MSG_NOSIGNAL);
            ::close(fd);
            return;
        }
        if (client_ >= 0)
            ::close(client_);
        client_ = fd;
        const int on = 1;
        ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        queue_.clear();
    }

    // Bytes from one side, due at the other side after the link's delay (the echo too: it comes from
    // the adapter at the far end of the link).
    void Take(int fd, bool fromDevice)
    {
        std::uint8_t chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            if (!fromDevice && got == 0) {
                ::close(client_);
                client_ = -1;
            }
            return;
        }
        const std::vector<std::uint8_t> bytes(chunk, chunk + got);
        const Clock::time_point at = Clock::now() + behaviour_.delayEachWay;
        queue_.push_back({at, fromDevice, bytes});
        if (!fromDevice && behaviour_.echo)
            queue_.push_back({at + behaviour_.delayEachWay, true, bytes});
    }

    void Deliver()
    {
        // Deliveries keep their order per direction; an echo due later waits behind nothing else. One
        // reading of the clock for the whole pass: read again per entry, a pass that is held up between
        // two pieces of one answer would send the later piece first.
        const Clock::time_point now = Clock::now();
        for (auto due = queue_.begin(); due != queue_.end();) {
            if (due->at > now) {
                ++due;
                continue;
            }
            // To a client that has gone, a write would end the test with SIGPIPE: the socket is sent to.
            if (due->toClient && client_ >= 0)
                (void)::send(client_, due->bytes.data(), due->bytes.size(), MSG_NOSIGNAL);
            else if (!due->toClient && device_ >= 0)
                (void)!::write(device_, due->bytes.data(), due->bytes.size());
            due = queue_.erase(due);
        }
    }

    TestGatewayBehaviour behaviour_;
    int port_;
    int device_ = -1;
    int listener_ = -1;
    int client_ = -1;
    std::uint32_t noiseState_ = 40;
    std::deque<Due> queue_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace gateway
