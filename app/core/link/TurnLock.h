// A lock that is handed on in the order it was asked for: a thread that releases it and asks again
// at once queues behind those already waiting. The line's exchange lock is one, so that the site
// agent's polls, its harvest and the engineer's exchanges through a shared line take turns instead of
// one of them holding the line while the others wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TurnLock {
  public:
    void lock()
    {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = nextTicket_++;
        turnChanged_.wait(guard, [&] { return serving_ == ticket; });
    }
    bool try_lock()
    {
        const std::lock_guard guard(mutex_);
        if (serving_ != nextTicket_)
            return false;
        ++nextTicket_;
        return true;
    }
    void unlock()
    {
        {
            const std::lock_guard guard(mutex_);
            ++serving_;
        }
        turnChanged_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable turnChanged_;
    std::uint64_t nextTicket_ = 0; // the ticket the next asker takes
    std::uint64_t serving_ = 0;    // the ticket that holds the lock (or is next to)
};
