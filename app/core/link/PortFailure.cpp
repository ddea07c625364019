/*
 * Explains to the user why a port failed, along two separate paths. For a local device,
 * PortFailureReason sends the system's error code through ClassifyPortFailure and the resulting
 * PortFailure through PortFailureText. For a network port, NetworkFailureText goes straight from
 * the serial library's reason to a sentence. On both paths an empty string means there is no
 * explanation to give.
 */
#include "PortFailure.h"

#include "PortNames.h"

#include <comframe.h>

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#endif

PortFailure ClassifyPortFailure(int systemError)
{
    // The codes are the platform's own and only one of the two sets is compiled in, so a number
    // must be classified on the system that reported it.
    switch (systemError) {
    case 0: return PortFailure::Unknown;
#ifdef Q_OS_WIN
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED: return PortFailure::Missing;
    // Windows opens a COM port for one handle only: another holder is refused access.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return PortFailure::InUse;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return PortFailure::NotSerial;
    case ERROR_INVALID_PARAMETER: return PortFailure::RateRefused;
#else
    case ENOENT:
    case ENODEV:
    case ENXIO: return PortFailure::Missing;
    // Refused access means missing rights here, while on Windows the same refusal means another
    // holder.
    case EACCES:
    case EPERM: return PortFailure::NotPermitted;
    case EBUSY:
    // EWOULDBLOCK is how a non-blocking lock call such as flock reports a lock held elsewhere.
    case EWOULDBLOCK: return PortFailure::InUse;
    case ENOTTY: return PortFailure::NotSerial;
    case EINVAL: return PortFailure::RateRefused;
#endif
    // A code was reported but has no case: unlike Unknown, this still gives the user a sentence.
    default: return PortFailure::System;
    }
}

QString PortFailureText(PortFailure failure, const QString &device)
{
    switch (failure) {
    case PortFailure::Missing: return QStringLiteral("Устройство %1 не найдено.").arg(device);
    case PortFailure::NotPermitted:
        return QStringLiteral("Нет доступа к устройству %1: пользователь должен входить в группу dialout.")
            .arg(device);
    case PortFailure::InUse: return QStringLiteral("Устройство %1 занято другой программой.").arg(device);
    case PortFailure::NotSerial:
        return QStringLiteral("Устройство %1 не является последовательным портом.").arg(device);
    case PortFailure::RateRefused:
        return QStringLiteral("Устройство %1 не поддерживает выбранную скорость обмена.").arg(device);
    case PortFailure::System: return QStringLiteral("Устройство %1 не открылось: ошибка системы.").arg(device);
    case PortFailure::Unknown: break;
    }
    return {};
}

QString PortFailureReason(const QString &device, int systemError)
{
    // With ENOENT for /dev/ttyUSB0 the result is Missing and then "Устройство /dev/ttyUSB0 не
    // найдено."; with 0 it is an empty string.
    return PortFailureText(ClassifyPortFailure(systemError), device);
}

QString GatewayClosedText(const QString &device, const QString &words)
{
    const QString gateway = NetworkHost(device);
    // Words of nothing but spaces or line ends count as none, so the sentence never ends in a bare
    // colon.
    if (words.trimmed().isEmpty())
        return QStringLiteral("Шлюз %1 закрыл соединение.").arg(gateway);
    // Both values go in with one arg call: a "%1" inside the gateway's words is then left as it
    // is, where chained calls could replace it.
    return QStringLiteral("Шлюз %1 закрыл соединение: %2").arg(gateway, words.trimmed());
}

QString NetworkFailureText(int error, const QString &device)
{
    const QString gateway = NetworkHost(device);
    switch (error) {
    // Shows the name as given, not the shortened gateway, because the scheme in front may be the
    // very part that is wrong.
    case COMFRAME_ERROR_BAD_NAME:
        return QStringLiteral("Адрес шлюза %1 записан неверно: нужен tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ.")
            .arg(device);
    case COMFRAME_ERROR_HOST_UNKNOWN:
        return QStringLiteral("Шлюз %1 не найден: имя узла не известно сети.").arg(gateway);
    case COMFRAME_ERROR_REFUSED: return QStringLiteral("Шлюз %1 не отвечает: соединение отклонено.").arg(gateway);
    case COMFRAME_ERROR_UNREACHABLE: return QStringLiteral("Шлюз %1 недоступен: нет пути к узлу.").arg(gateway);
    case COMFRAME_ERROR_TIMED_OUT:
        return QStringLiteral("Шлюз %1 не отвечает: время ожидания соединения истекло.").arg(gateway);
    // Only the code is known here, so the sentence goes without the gateway's last words.
    case COMFRAME_ERROR_CLOSED: return GatewayClosedText(device, {});
    case COMFRAME_ERROR_NEGOTIATION:
        return QStringLiteral("Шлюз %1 не принял настройку линии (RFC 2217): проверьте режим telnet(rfc2217).")
            .arg(gateway);
    case COMFRAME_ERROR_IN_USE: return QStringLiteral("Шлюз %1 уже занят этой программой.").arg(gateway);
    case COMFRAME_ERROR_UNSUPPORTED: return QStringLiteral("Шлюз %1 не поддерживает эту операцию.").arg(gateway);
    case COMFRAME_ERROR_SYSTEM: return QStringLiteral("Соединение со шлюзом %1 не удалось: ошибка системы.").arg(gateway);
    // Any other reason gives an empty text, which the caller has to be ready for.
    default: break;
    }
    return {};
}
