// Texts of the system in the tests' own source (UTF-8), as QStrings.
#pragma once

#include <QString>

inline QString Q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}
