// TCP on the loopback address for tests that play a gateway, the same on POSIX sockets and on Winsock
// (the Windows build runs them under Wine): a listener on a free port and the connections it accepts.
#pragma once

#include <cstdint>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace loopback {

#ifdef _WIN32
using Handle = SOCKET;
inline constexpr Handle kNone = INVALID_SOCKET;
inline void CloseHandle(Handle s)
{
    ::closesocket(s);
}
// Winsock is started once for the test program and left running until it ends.
inline void EnsureSockets()
{
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        throw std::runtime_error("Winsock does not start");
}
#else
using Handle = int;
inline constexpr Handle kNone = -1;
inline void CloseHandle(Handle s)
{
    ::close(s);
}
inline void EnsureSockets() {}
#endif

using Bytes = std::vector<std::uint8_t>;

// True when the socket can be read (data, a close or a connection to accept), or written, within ms.
inline bool Ready(Handle s, bool toWrite, int ms)
{
#ifdef _WIN32
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    return ::select(0, toWrite ? nullptr : &set, toWrite ? &set : nullptr, nullptr, &limit) > 0;
#else
    pollfd p{s, static_cast<short>(toWrite ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, ms) > 0;
#endif
}
inline bool Readable(Handle s, int ms)
{
    return Ready(s, false, ms);
}

// One accepted connection; closed with the object.
class Connection {
  public:
    explicit Connection(Handle s = kNone) : s_(s) {}
    ~Connection() { Close(); }
    Connection(Connection &&other) noexcept : s_(other.s_) { other.s_ = kNone; }
    Connection &operator=(Connection &&other) noexcept
    {
        if (this != &other) {
            Close();
            s_ = other.s_;
            other.s_ = kNone;
        }
        return *this;
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool IsOpen() const { return s_ != kNone; }
    // True when a send would not wait for long (so a flood never blocks its thread for good).
    bool Writable(int ms) const { return IsOpen() && Ready(s_, true, ms); }
    void Close()
    {
        if (s_ != kNone)
            CloseHandle(s_);
        s_ = kNone;
    }
    // The whole buffer, or false when the peer is gone.
    bool Send(const Bytes &bytes)
    {
        std::size_t done = 0;
        while (IsOpen() && done < bytes.size()) {
            const auto sent = ::send(s_, reinterpret_cast<const char *>(bytes.data() + done),
                                     static_cast<int>(bytes.size() - done), kNoSignal);
            if (sent <= 0)
                return false;
            done += static_cast<std::size_t>(sent);
        }
        return done == bytes.size();
    }
    bool Send(const std::string &text) { return Send(Bytes(text.begin(), text.end())); }
    // What arrives within ms: empty when nothing came; the connection closes when the peer did.
    Bytes Receive(int ms)
    {
        if (!IsOpen() || !Readable(s_, ms))
            return {};
        std::uint8_t chunk[1024];
        const auto got = ::recv(s_, reinterpret_cast<char *>(chunk), sizeof chunk, 0);
        if (got <= 0) {
            Close();
            return {};
        }
        return Bytes(chunk, chunk + got);
    }

  private:
#ifdef _WIN32
    static constexpr int kNoSignal = 0;
#else
    static constexpr int kNoSignal = MSG_NOSIGNAL;
#endif
    Handle s_;
};

// A listener on a free port of 127.0.0.1. Connections wait in its backlog until accepted: one that is
// never accepted meets a gateway that connects and stays mute.
class Listener {
  public:
    Listener()
    {
        EnsureSockets();
        s_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (s_ == kNone || ::bind(s_, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(s_, 4) != 0 ||
            ::getsockname(s_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            Close();
            throw std::runtime_error("no loopback listener");
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string &scheme) const { return scheme + "://127.0.0.1:" + std::to_string(port_); }
    // A connection that arrives within ms, or one that is not open (after ms, also once closed).
    Connection Accept(int ms)
    {
        if (s_ == kNone)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (s_ == kNone || !Readable(s_, ms))
            return Connection();
        const Handle client = ::accept(s_, nullptr, nullptr);
        if (client == kNone)
            return Connection();
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
        return Connection(client);
    }
    void Close()
    {
        if (s_ != kNone)
            CloseHandle(s_);
        s_ = kNone;
    }

  private:
    Handle s_ = kNone;
    int port_ = 0;
};

// A loopback port that nothing listens on (taken from the system, then given back).
inline int FreePort()
{
    Listener listener;
    return listener.Port();
}

} // namespace loopback
