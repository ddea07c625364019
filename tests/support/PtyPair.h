// A pseudo-terminal pair for tests of the serial line: the program side opens slavePath() like a
// serial device, the test plays the far end on the master.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class PtyPair {
  public:
    PtyPair()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slavePath_ = ::ptsname(master_);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() { ::close(master_); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    const std::string &slavePath() const { return slavePath_; }
    int master() const { return master_; }

    // Puts the bytes on the line towards the program side.
    bool send(const Bytes &bytes) const
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (!waitFor(POLLOUT, 1000))
                return false;
        }
        return true;
    }

    // What the program side wrote: reads until atMost bytes came or the line stayed quiet for quietMs.
    Bytes receive(std::size_t atMost, int quietMs = 300) const
    {
        Bytes got;
        std::uint8_t chunk[600];
        while (got.size() < atMost && waitFor(POLLIN, quietMs)) {
            const ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, atMost - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

  private:
    bool waitFor(short events, int ms) const
    {
        pollfd p{master_, events, 0};
        return ::poll(&p, 1, ms) > 0 && (p.revents & events);
    }

    int master_ = -1;
    std::string slavePath_;
};
