#pragma once

#include <QString>

// The engineer's manual that "Помощь" -> "Руководство" opens for the program in programDir: the
// installed HTML beside an install, else the HTML of the build tree, else the Markdown of the sources;
// empty when none of them exists.
QString GuidePath(const QString &programDir);
