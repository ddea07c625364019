// The line's own thread: an exchange of the window's thread runs there while the window's events go
// on; an operation that was stopped sends nothing more; other threads exchange where they are.
#include "ExchangeWording.h"
#include "LineThread.h"
#include "ScriptedTransport.h"
#include "SerialLine.h"
#include "Wake.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Answers every password read after a pause, as a far site does, and notes the thread it ran on.
class SlowTransport final : public LineTransport {
  public:
    bool Open(const QString &, int) override { return true; }
    void Close() override {}
    bool Probe(const QString &) override { return true; }
    bool Send(std::uint8_t address, std::uint8_t command, const std::uint8_t *data, std::uint8_t length) override
    {
        sendThread = QThread::currentThread();
        ++sent;
        return script_.Send(address, command, data, length);
    }
    FrameArrival Receive(std::uint32_t timeoutMs, std::uint8_t &from, WakeAnswer &frame) override
    {
        if (timeoutMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return script_.Receive(timeoutMs, from, frame);
    }
    bool Purge() override { return script_.Purge(); }
    QString OpenFailureText(const QString &) const override { return {}; }
    std::optional<QString> LostLineText(const QString &) const override { return std::nullopt; }

    std::atomic<QThread *> sendThread = nullptr;
    std::atomic<int> sent = 0;

  private:
    ScriptedTransport script_{[](const Request &) { return Frame(CMD_PASSWORD_RD, {0x3B, 0x17}); }};
};

class LineThreadTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        line_.OpenDevice(QStringLiteral("slow"), 115200);
        line_.SetExchangeRunner(&thread_);
    }
    ExchangeResult ReadPassword() { return Exchange(line_, CMD_PASSWORD_RD, WakeRequest{}); }

    SlowTransport transport_;
    SerialLine line_{transport_};
    LineThread thread_;
};

TEST_F(LineThreadTest, TheCallersEventsGoOnWhileTheExchangeRunsOnTheLinesThread)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    const ExchangeResult result = ReadPassword();
    EXPECT_TRUE(result.ok) << ExchangeText(result).toStdString();
    EXPECT_EQ(result.answer.UwordAt(0), 5947);
    EXPECT_NE(transport_.sendThread.load(), QThread::currentThread());
    EXPECT_GT(ticks, 0); // the timer was served while the answer was on its way
    EXPECT_EQ(line_.Status().state, LineState::Answering);
}

TEST_F(LineThreadTest, AStoppedOperationSendsNothingMoreUntilTheNextOne)
{
    std::vector<int> steps;
    QObject::connect(&thread_, &LineThread::ExchangeStarting, [&](int step, std::uint8_t) { steps.push_back(step); });
    thread_.BeginOperation();
    EXPECT_TRUE(ReadPassword().ok);
    thread_.StopOperation();
    const ExchangeResult stopped = ReadPassword();
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.code, ExchangeFault::Stopped);
    EXPECT_EQ(stopped.failedAt, ExchangeStep::Sent);
    EXPECT_EQ(transport_.sent, 1);
    // A stopped exchange is not the controller's failure: the indicator keeps its last state.
    EXPECT_EQ(line_.Status().state, LineState::Answering);

    thread_.EndOperation();
    thread_.BeginOperation();
    EXPECT_TRUE(ReadPassword().ok);
    EXPECT_EQ(transport_.sent, 2);
    EXPECT_EQ(steps, (std::vector<int>{1, 1}));
}

TEST_F(LineThreadTest, AnotherThreadExchangesWhereItIsAndIsNeverStopped)
{
    thread_.StopOperation(); // the window's operation: the archive worker's exchanges go on
    std::atomic<bool> ok = false;
    QThread *worker = nullptr;
    std::thread([&] {
        ok = ReadPassword().ok;
        worker = QThread::currentThread();
    }).join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(transport_.sendThread.load(), worker);
}

} // namespace
