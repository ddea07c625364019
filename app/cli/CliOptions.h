// The command line of heatpilot-cli: what the engineer asked for, the usage rules and the help text.
#pragma once

#include "LoopParams.h"
#include "MonitorOutput.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// What the program's exit status says; --help and the README list the same numbers.
enum ExitCode : int {
    kExitOk = 0,       // every step succeeded
    kExitTransfer = 1, // an exchange failed or the controller refused
    kExitUsage = 2,    // the command line is wrong
    kExitPort = 3,     // the port cannot be opened
    kExitFile = 4,     // a file cannot be read or written
    kExitDiffers = 5,  // diff-profile: the profile differs from the controller
    kExitCentre = 6,   // harvest: the centre did not take the archives (they go with the next harvest)
};

enum class CliCommand {
    Help,
    Version,
    ReadProfile,
    WriteProfile,
    Archive,
    State,
    DiffProfile,
    Scan,
    Serve,
    ServeLine, // one line of serve, in a process of its own
    Harvest,
    History,
};

struct CliRequest {
    CliCommand command = CliCommand::Help;
    QString port; // a device path, or COM1..COM12 as the settings file maps them
    int baud = 0;
    int address = 0; // the controller's address on the line; 0 sends no address byte
    bool addressGiven = false; // --address named it (history: which of the controllers of a serial number)
    std::optional<int> linkDelayMs; // --link-delay; none: the settings file's for COM1..COM12, else 0
    OutputFormat format = OutputFormat::Text; // of state and scan
    QString file;                                         // the profile of read-profile, write-profile and diff-profile
    int loop = -1;                                        // index 0..2 of archive and state
    std::array<bool, kLoopCount> loops{true, true, true}; // the loops write-profile writes
    bool loopsGiven = false;                              // --loops named them
    bool general = true;                                  // write-profile writes the general data too
    QString outFolder;                                    // empty: the export folder of the settings file
    // The site agent and its store.
    QString listen = QStringLiteral("127.0.0.1:9840"); // HOST:PORT of serve
    QString site;                                       // the site file
    QString store;                                      // the store's folder; empty: none
    QString webConfig;                                  // serve's TLS and logins; empty: plain HTTP, no login
    QString line; // the site file's line of serve-line, and of history (empty: any)
    QString push; // --push: the centre's VictoriaMetrics; empty: the site file's
    QString mqtt; // --mqtt: the MQTT broker serve publishes to; empty: the site file's MQTT=
    int serial = -1;                                    // the controller of history
    std::optional<QDateTime> from;                      // history from, inclusive
    std::optional<QDateTime> to;                        // history up to, inclusive
    QString outFile;                                    // the workbook of history
};

struct ParsedCommandLine {
    std::optional<CliRequest> request;
    QString error; // why the command line was not understood, when request is empty
};

// Parses the arguments after the program's name. Options may stand before or after the command, as
// "--name value" or "--name=value"; a later one wins over an earlier one of the same name.
ParsedCommandLine ParseCommandLine(const QStringList &arguments);
// Why the arguments as the system gave them cannot be taken: one that is not UTF-8 would reach the
// file system under another name (its bytes replaced). Nothing when all can.
std::optional<QString> ArgumentsNotUtf8(int argc, const char *const *argv);

QString HelpText();
QString VersionText();
