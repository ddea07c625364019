#include "ComframeTransport.h"

#include "PortFailure.h"
#include "PortNames.h"

#include <comframe.h>

#include <QtGlobal>
#include <cerrno>

namespace {

// Addresses are 7-bit: this one marks a receive that found no start byte.
constexpr std::uint8_t kNoStartByte = 0xFF;

// The last send or receive found the device gone: a USB adapter pulled, a pseudo-terminal whose other
// end closed.
bool DeviceWentAway()
{
#ifdef Q_OS_WIN
    return false;
#else
    const int error = LastSystemErrorCOM();
    return error == EIO || error == ENXIO || error == ENODEV;
#endif
}

// What a gateway said before it closed the connection, if anything.
QString GatewayWords()
{
    char said[81] = {};
    return ClosedTextCOM(said, sizeof said) ? QString::fromLatin1(said) : QString();
}

// Why a network port did not open; a gateway that closed at once is named with its words.
QString NetworkOpenFailure(const QString &device)
{
    const int error = LastErrorCOM();
    return error == COMFRAME_ERROR_CLOSED ? GatewayClosedText(device, GatewayWords())
                                          : NetworkFailureText(error, device);
}

} // namespace

bool ComframeTransport::Open(const QString &device, int baud)
{
    return OpenCOM(device.toLocal8Bit().constData(), static_cast<std::uint32_t>(baud)) != 0;
}

void ComframeTransport::Close()
{
    CloseCOM(); // a failed close is not reported: the port counts as closed
}

bool ComframeTransport::Probe(const QString &device)
{
    return AccessCOM(device.toLocal8Bit().constData()) != 0;
}

bool ComframeTransport::Send(std::uint8_t address, std::uint8_t command, const std::uint8_t *data,
                             std::uint8_t length)
{
    return TxFrame(address, command, length, data) != 0;
}

FrameArrival ComframeTransport::Receive(std::uint32_t timeoutMs, std::uint8_t &from, WakeAnswer &frame)
{
    std::uint8_t address = kNoStartByte;
    WakeAnswer read;
    const bool whole = RxFrame(timeoutMs, &address, &read.command, &read.length, read.data) != 0;
    if (!whole && address == kNoStartByte)
        return FrameArrival::Nothing;
    from = address;
    frame = read;
    return whole ? FrameArrival::Whole : FrameArrival::Cut;
}

bool ComframeTransport::Purge()
{
    return PurgeCOM() != 0 || LastErrorCOM() != COMFRAME_ERROR_BUSY;
}

QString ComframeTransport::OpenFailureText(const QString &device) const
{
    return IsNetworkPort(device) ? NetworkOpenFailure(device)
                                 : PortFailureReason(device, LastSystemErrorCOM());
}

std::optional<QString> ComframeTransport::LostLineText(const QString &device) const
{
    if (LastErrorCOM() == COMFRAME_ERROR_CLOSED)
        return GatewayClosedText(device, GatewayWords());
    if (DeviceWentAway())
        return QStringLiteral("Устройство %1 пропало.").arg(device);
    return std::nullopt;
}
