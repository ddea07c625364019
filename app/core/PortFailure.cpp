/*
 * Finds out why a device would not open by checking its path, then turns the finding into a
 * sentence for the user. PortFailureReason runs the three steps in order: probe, classify, word.
 * On Windows the probe is empty and the reason too.
 */
#include "PortFailure.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

DeviceProbe ProbeDevice(const QString &device)
{
#ifdef Q_OS_WIN
    Q_UNUSED(device);
    return {};
#else
    const QByteArray path = device.toLocal8Bit();
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0)
        return {};
    return {true, ::access(path.constData(), R_OK | W_OK) == 0};
#endif
}

PortFailure ClassifyPortFailure(const DeviceProbe &probe)
{
#ifdef Q_OS_WIN
    Q_UNUSED(probe);
    return PortFailure::Unknown;
#else
    // Existence comes first, because a failed probe also has permitted false and would pass for a
    // lack of rights.
    if (!probe.exists)
        return PortFailure::Missing;
    // InUse is reached by elimination: the device is there and may be read and written, yet
    // nothing here tests whether another program holds it.
    return probe.permitted ? PortFailure::InUse : PortFailure::NotPermitted;
#endif
}

QString PortFailureText(PortFailure failure, const QString &device)
{
    switch (failure) {
    case PortFailure::Missing: return QStringLiteral("Устройство %1 не найдено.").arg(device);
    case PortFailure::NotPermitted:
        return QStringLiteral("Нет доступа к устройству %1: пользователь должен входить в группу dialout.")
            .arg(device);
    case PortFailure::InUse: return QStringLiteral("Устройство %1 занято другой программой.").arg(device);
    case PortFailure::Unknown: break;
    }
    return {};
}

QString PortFailureReason(const QString &device)
{
    return PortFailureText(ClassifyPortFailure(ProbeDevice(device)), device);
}
