#include "Profile.h"

#include "GeneralParams.h"
#include "IniFile.h"
#include "LoopParams.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A profile is a few dozen kilobytes. Any file can be chosen in the dialog, and a settings file is read
// whole: a large one (a video, a disk image) would hold the window and its memory for nothing.
constexpr qint64 kMaxProfileBytes = 16 * 1024 * 1024;

bool HoldsControllerData(const IniFile &ini)
{
    if (ini.HasSection(QStringLiteral("General")))
        return true;
    for (int loop = 0; loop < kLoopCount; ++loop)
        if (ini.HasSection(LoopSection(loop, "Params")))
            return true;
    return false;
}

} // namespace

bool LoadProfile(const QString &path, GeneralData &general, std::array<LoopRecord, kLoopCount> &loops,
                 QString &error)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (QFileInfo(path).size() > kMaxProfileBytes) {
        error = QStringLiteral("Файл слишком велик для профиля: %1").arg(shown);
        return false;
    }
    IniFile ini(path);
    if (!ini.Load()) {
        error = QStringLiteral("Профиль не прочитан: %1").arg(shown);
        return false;
    }
    if (!HoldsControllerData(ini)) {
        error = QStringLiteral("В файле нет данных контроллера: %1").arg(shown);
        return false;
    }
    const std::uint16_t guard = general.linkAddrGuard;
    LoadGeneralKeys(ini, general);
    general.linkAddrGuard = guard;
    LoadLoopSections(ini, loops);
    return true;
}

bool SaveProfile(const QString &path, const GeneralData &general,
                 const std::array<LoopRecord, kLoopCount> &loops, QString &error)
{
    IniFile ini(path);
    ini.Load(); // a new profile starts empty
    SaveGeneralKeys(ini, general);
    SaveLoopSections(ini, loops);
    if (ini.Save())
        return true;
    error = QStringLiteral("Профиль не записан: %1").arg(QDir::toNativeSeparators(path));
    return false;
}
