// The system's reason for a failed call, in one language: the C library's words, in the user's
// language. Qt's file classes name a few codes (a full disk, a missing file) in English of their own
// unless a translation is loaded, which mixed two languages in one message.
#pragma once

#include <QString>

class QFileDevice;

// The C library's text for an errno value.
QString SystemErrorText(int systemError);
// Why an operation on the file failed: the system's text for the errno that the failing call left
// (clear errno before the call), else the file's own text where the failure was none of the system's.
QString FileErrorText(const QFileDevice &file, int systemError);
