/*
 * Tries three paths in a fixed order, the first under programDir and the others from macros, and
 * returns the first that is a file.
 */
#include "Guide.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFileInfo>

QString GuidePath(const QString &programDir)
{
    const QString candidates[] = {
        QDir(programDir).filePath(QStringLiteral(HEATPILOT_INSTALLED_GUIDE)),
        QStringLiteral(HEATPILOT_BUILD_GUIDE),
        QStringLiteral(HEATPILOT_SOURCE_GUIDE),
    };
    for (const QString &path : candidates)
        if (QFileInfo(path).isFile())
            return QFileInfo(path).absoluteFilePath();
    return {};
}
