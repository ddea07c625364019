// Opening a file or an address with the desktop's program for it (the manual in a browser).
#pragma once

#include <QUrl>

#include <functional>

class QObject;

// Starts the desktop's program for the address. On Linux that is xdg-open, which finds out only after
// it started that no program takes the address (a desktop without any browser) and then ends with an
// error: notOpened is called then, on the context's thread and never after the context has gone.
// Answers false where nothing could be started at all (notOpened is not called then).
bool OpenOnDesktop(const QUrl &url, QObject *context, std::function<void()> notOpened);
