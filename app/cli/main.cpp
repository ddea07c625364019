// heatpilot-cli: a КМ-3040 controller's profile, data archive and state from the shell, for work that
// a window makes slow (twenty controllers set up from one profile in a loop).
#include "CNumbers.h"
#include "CliCommands.h"
#include "CliOptions.h"
#include "ComframeTransport.h"
#include "Console.h"
#include "SerialLine.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    KeepCNumberConversions();
    QCoreApplication::setApplicationName(QStringLiteral("heatpilot-cli"));

    ParsedCommandLine parsed;
    if (const std::optional<QString> notUtf8 = ArgumentsNotUtf8(argc, argv))
        parsed.error = *notUtf8;
    else
        parsed = ParseCommandLine(QCoreApplication::arguments().mid(1));
    if (!parsed.request) {
        PrintMessage(QStringLiteral("heatpilot-cli: %1").arg(parsed.error));
        PrintMessage(QStringLiteral("Справка: heatpilot-cli --help"));
        return kExitUsage;
    }
    switch (parsed.request->command) {
    case CliCommand::Help: PrintResult(HelpText()); return kExitOk;
    case CliCommand::Version: PrintResult(VersionText()); return kExitOk;
    default: break;
    }
    ComframeTransport transport;
    SerialLine line(transport);
    return RunControllerCommand(line, *parsed.request);
}
