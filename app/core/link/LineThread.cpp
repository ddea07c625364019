#include "LineThread.h"

#include <QEventLoop>

LineThread::LineThread(QObject *parent) : QObject(parent), worker_(new QObject)
{
    thread_.setObjectName(QStringLiteral("line"));
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

LineThread::~LineThread()
{
    thread_.quit();
    thread_.wait();
}

void LineThread::BeginOperation()
{
    stopped_ = false;
    step_ = 0;
}

bool LineThread::Run(std::uint8_t command, const std::function<void()> &exchange)
{
    if (QThread::currentThread() != thread()) {
        exchange();
        return true;
    }
    if (stopped_)
        return false;
    emit ExchangeStarting(++step_, command);
    // The end is reported through the owner's event queue, behind what the exchange itself posted
    // there (the line's status changes), so that all of it is handled before the caller goes on.
    QEventLoop wait;
    bool done = false;
    running_ = true;
    QMetaObject::invokeMethod(worker_, [this, &exchange, &wait, &done] {
        exchange();
        QMetaObject::invokeMethod(
            this,
            [&wait, &done] {
                done = true;
                wait.quit();
            },
            Qt::QueuedConnection);
    });
    while (!done)
        wait.exec();
    running_ = false;
    return true;
}
