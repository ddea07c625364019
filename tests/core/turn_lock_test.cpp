// The line's exchange lock hands on in the order it was asked for: a thread that releases it and asks
// again at once (the agent's poll loop) goes behind the thread already waiting (a client's exchange).
#include "TurnLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(TurnLock, AThreadAskingAgainGoesBehindTheOnesWaiting)
{
    TurnLock lock;
    std::mutex orderMutex;
    std::vector<char> order;
    const auto note = [&](char who) {
        const std::lock_guard guard(orderMutex);
        order.push_back(who);
    };
    std::atomic<int> waiting = 0;

    lock.lock();
    std::vector<std::thread> others;
    for (const char who : {'b', 'c'}) {
        others.emplace_back([&, who] {
            ++waiting;
            const std::lock_guard guard(lock);
            note(who);
        });
        // Each asks before the next one does.
        while (waiting < (who == 'b' ? 1 : 2))
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    note('a');
    lock.unlock();
    lock.lock(); // at once again: behind b and c
    note('a');
    lock.unlock();
    for (std::thread &other : others)
        other.join();
    EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'c', 'a'}));
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
}

} // namespace
