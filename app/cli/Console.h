// Output of heatpilot-cli: results on standard output, messages and progress on standard error, in the
// encoding of the user's terminal. A message never carries control characters to the terminal.
#pragma once

#include <QString>

void PrintResult(const QString &line);
void PrintMessage(const QString &line);
