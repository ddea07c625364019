// The line's own thread: the window's exchanges run there, one at a time, while the window's event
// loop goes on painting and answering the engineer, so that a slow site never freezes the window.
#pragma once

#include "SerialLine.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>

class LineThread : public QObject, public ExchangeRunner {
    Q_OBJECT

  public:
    // Starts the thread; the caller's thread is the one whose exchanges go over to it.
    explicit LineThread(QObject *parent = nullptr);
    // Waits for an exchange under way, then ends the thread.
    ~LineThread() override;

    // On the owner's thread: runs the exchange on the line's thread and keeps the owner's events
    // flowing until it has run. On any other thread (the archive worker, the search) the exchange runs
    // right there. False, running nothing, while the owner's operation is stopped.
    bool Run(std::uint8_t command, const std::function<void()> &exchange) override;

    // An operation of the owner's begins (its exchanges are counted from 1) or has ended; a stop
    // lasts until then.
    void BeginOperation();
    void EndOperation() { stopped_ = false; }
    // The owner's operation under way ends after its exchange in progress: no further one is sent.
    void StopOperation() { stopped_ = true; }
    bool OperationStopped() const { return stopped_; }
    // Whether an exchange of the owner's is running on the line's thread now.
    bool Running() const { return running_; }

  signals:
    // An exchange of the owner's operation is about to go out: its step in the operation (from 1) and
    // its command.
    void ExchangeStarting(int step, std::uint8_t command);

  private:
    QThread thread_;
    QObject *worker_; // lives on thread_: the exchanges are queued to it
    std::atomic<bool> stopped_ = false;
    bool running_ = false;
    int step_ = 0;
};
