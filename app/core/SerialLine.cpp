#include "SerialLine.h"

#include "PortFailure.h"
#include "PortNames.h"

#include <comframe.h>

#include <cerrno>

namespace {

// A late answer and a frame's tail are all a drain should meet; a line that keeps babbling is cut off
// after this many frames and purged.
constexpr int kMostStaleFrames = 8;
// Addresses are 7-bit: this one marks a receive that found no start byte.
constexpr std::uint8_t kNoStartByte = 0xFF;

// The device is gone: a USB adapter pulled, a pseudo-terminal whose other end closed.
bool DeviceWentAway()
{
#ifdef Q_OS_WIN
    return false;
#else
    return errno == EIO || errno == ENXIO || errno == ENODEV;
#endif
}

} // namespace

QString LineIndicatorText(const LineStatus &status)
{
    const QString port = status.portNumber != 0 ? PortName(status.portNumber) : status.device;
    const QString closed = QStringLiteral("Порт закрыт");
    if (status.state == LineState::Closed)
        return port.isEmpty() ? closed : QStringLiteral("%1: %2").arg(port, closed);
    QString line = QStringLiteral("%1 @ %2").arg(port).arg(status.baud);
    if (status.address != 0)
        line += QStringLiteral(", адрес %1").arg(status.address);
    switch (status.state) {
    case LineState::Answering: return QStringLiteral("%1: Связь есть").arg(line);
    case LineState::NotAnswering: return QStringLiteral("%1: Нет ответа (%2)").arg(line).arg(status.failuresInRow);
    default: return line;
    }
}

SerialLine &SerialLine::Instance()
{
    static SerialLine line;
    return line;
}

bool SerialLine::OpenNumber(const IniFile &ini, int number, int baud)
{
    const std::lock_guard line(ExchangeLock());
    if (number < 1 || number > kPortCount) {
        CloseLocked();
        failureReason_.clear();
        return false;
    }
    return OpenLocked(PortDevice(ini, number), number, baud);
}

bool SerialLine::OpenDevice(const QString &device, int baud)
{
    const std::lock_guard line(ExchangeLock());
    return OpenLocked(device, 0, baud);
}

bool SerialLine::OpenLocked(const QString &device, int number, int baud)
{
    CloseLocked();
    failureReason_.clear();
    if (!OpenCOM(device.toLocal8Bit().constData(), static_cast<std::uint32_t>(baud))) {
        // For a local device the library only says that the open failed, and the device path tells why.
        failureReason_ =
            IsNetworkPort(device) ? NetworkFailureText(LastErrorCOM(), device) : PortFailureReason(device);
        return false;
    }
    answerMayFollow_ = false;
    deviceGone_ = false;
    SetStatus({LineState::Open, device, number, baud, address_, 0, false});
    return true;
}

void SerialLine::Close()
{
    const std::lock_guard line(ExchangeLock());
    CloseLocked();
}

void SerialLine::CloseLocked()
{
    if (!IsOpen())
        return;
    CloseCOM(); // a failed close is not reported: the port counts as closed
    LineStatus status = Status();
    status.state = LineState::Closed;
    status.vanished = false;
    SetStatus(status);
}

bool SerialLine::Probe(const QString &device) const
{
    const LineStatus status = Status();
    if (status.state != LineState::Closed && status.device == device)
        return true; // held by this program: usable, and choosing it again reconnects
    if (IsNetworkPort(device))
        return true;
    return AccessCOM(device.toLocal8Bit().constData()) != 0;
}

bool SerialLine::SetAddress(int address)
{
    if (address < 0 || address > kHighestLineAddress)
        return false;
    const std::lock_guard line(ExchangeLock());
    address_ = static_cast<std::uint8_t>(address);
    LineStatus status = Status();
    status.address = address;
    SetStatus(status);
    return true;
}

QString SerialLine::FailureReason() const
{
    const std::lock_guard guard(statusMutex_);
    return failureReason_;
}

LineStatus SerialLine::Status() const
{
    const std::lock_guard guard(statusMutex_);
    return status_;
}

bool SerialLine::IsOpen() const
{
    return Status().state != LineState::Closed;
}

int SerialLine::PortNumber() const
{
    const LineStatus status = Status();
    return status.state == LineState::Closed ? 0 : status.portNumber;
}

void SerialLine::SetStatus(const LineStatus &status)
{
    {
        const std::lock_guard guard(statusMutex_);
        if (status_ == status)
            return;
        status_ = status;
    }
    emit StatusChanged();
}

bool SerialLine::ReadFrame(std::uint32_t timeoutMs, WakeAnswer &frame, bool &whole, std::uint8_t &address)
{
    address = kNoStartByte;
    frame = WakeAnswer{};
    whole = RxFrame(timeoutMs, &address, &frame.command, &frame.length, frame.data) != 0;
    // A frame cut short keeps what arrived of it; its length may announce more than that.
    return whole || address != kNoStartByte;
}

bool SerialLine::ReadFrameFrom(std::uint8_t address, std::uint32_t timeoutMs, WakeAnswer &frame, bool &whole,
                               std::vector<WakeAnswer> &foreign)
{
    std::uint8_t from = kNoStartByte;
    bool started = ReadFrame(timeoutMs, frame, whole, from);
    // Another controller's answer on a shared line (or a stray frame) is never taken for this one's.
    for (int passed = 0; address != 0 && whole && from != address && passed < kMostStaleFrames; ++passed) {
        foreign.push_back(frame);
        started = ReadFrame(timeoutMs, frame, whole, from);
    }
    if (address != 0 && whole && from != address) {
        foreign.push_back(frame);
        whole = false;
        started = false;
    }
    return started;
}

std::vector<WakeAnswer> SerialLine::DrainStaleInput()
{
    std::vector<WakeAnswer> stale;
    WakeAnswer frame;
    bool whole = false;
    bool cut = false;
    std::uint8_t from = 0;
    while (static_cast<int>(stale.size()) < kMostStaleFrames && ReadFrame(0, frame, whole, from)) {
        stale.push_back(frame);
        cut = cut || !whole;
    }
    if (cut || static_cast<int>(stale.size()) == kMostStaleFrames)
        PurgeCOM(); // the rest of a frame that is still arriving, or a line that will not stop
    if (!stale.empty())
        answerMayFollow_ = false; // the late answer has come and gone
    return stale;
}

bool SerialLine::SendFrame(std::uint8_t address, std::uint8_t command, const WakeRequest &request)
{
    errno = 0;
    const bool sent = TxFrame(address, command, request.length, request.data) != 0;
    deviceGone_ = !sent && DeviceWentAway();
    return sent;
}

bool SerialLine::ReceiveFrame(std::uint8_t address, std::uint32_t timeoutMs, WakeAnswer &answer,
                              std::vector<WakeAnswer> &discarded)
{
    errno = 0;
    bool whole = false;
    ReadFrameFrom(address, timeoutMs, answer, whole, discarded);
    deviceGone_ = !whole && DeviceWentAway();
    if (whole && answerMayFollow_) {
        // The previous request's answer may be this one, with ours right behind it.
        WakeAnswer next;
        bool nextWhole = false;
        if (ReadFrameFrom(address, timeoutMs, next, nextWhole, discarded)) {
            discarded.push_back(answer);
            answer = next;
            whole = nextWhole;
        }
    }
    answerMayFollow_ = !whole;
    return whole;
}

void SerialLine::NoteExchange(bool answered)
{
    LineStatus status = Status();
    if (status.state == LineState::Closed)
        return; // opened behind the line's back (tests) or not at all: nothing to show
    if (deviceGone_) {
        CloseCOM();
        deviceGone_ = false;
        answerMayFollow_ = false;
        status.state = LineState::Closed;
        status.vanished = true;
    } else if (answered) {
        status.state = LineState::Answering;
        status.failuresInRow = 0;
    } else {
        status.state = LineState::NotAnswering;
        ++status.failuresInRow;
    }
    SetStatus(status);
}
