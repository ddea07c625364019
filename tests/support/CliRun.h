// How a run of heatpilot-cli ended, for tests that start it as a process.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <string>

struct CliRun {
    int code = -1; // -1: it crashed or was killed
    QString out;
    QString err;
    std::string Shown() const
    {
        return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(code).arg(out, err).toStdString();
    }
};

// Waits for the started process (up to the time) and takes what it wrote.
inline CliRun FinishCli(QProcess &process, int milliseconds = 60000)
{
    EXPECT_TRUE(process.waitForFinished(milliseconds)) << "heatpilot-cli did not end";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}
