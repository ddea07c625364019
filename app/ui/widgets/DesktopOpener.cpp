#include "widgets/DesktopOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

bool OpenOnDesktop(const QUrl &url, QObject *context, std::function<void()> notOpened)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        // No parent: a program that xdg-open keeps in the foreground (a browser of a bare X session)
        // stays open when the window closes; the process object goes once xdg-open has ended.
        auto *process = new QProcess;
        process->setProgram(opener);
        process->setArguments({url.toString(QUrl::FullyEncoded)});
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::finished, context,
                         [notOpened](int exitCode, QProcess::ExitStatus status) {
                             if (status != QProcess::NormalExit || exitCode != 0)
                                 notOpened();
                         });
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->start();
        if (process->waitForStarted())
            return true;
        delete process;
        return false;
    }
#else
    Q_UNUSED(context);
    Q_UNUSED(notOpened);
#endif
    return QDesktopServices::openUrl(url);
}
