// The settings file the window benchmarks start on.
#pragma once

#include <QFile>
#include <QString>

// COM1 on the simulator's terminal, the other ports on paths that do not exist; `generalKeys` are further
// "Key=Value" lines of section General.
inline bool WriteSettings(const QString &path, const QString &device, const QString &generalKeys = {})
{
    QString text =
        QStringLiteral("[General]\nCOM port=1\n") + generalKeys + QStringLiteral("[Ports]\nCOM1=") + device + QLatin1Char('\n');
    for (int n = 2; n <= 12; ++n)
        text += QStringLiteral("COM%1=/dev/heatpilot-bench-missing-%1\n").arg(n);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0;
}
