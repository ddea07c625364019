// The program's title: the window caption, the title of its message boxes and the first line of
// "О программе".
#pragma once

#include <QString>

inline QString ApplicationTitle()
{
    return QStringLiteral("Управление КМ-3040");
}
