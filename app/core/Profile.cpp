#include "Profile.h"

#include "GeneralParams.h"
#include "IniFile.h"
#include "LoopParams.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace {

// A profile is a few dozen kilobytes. Any file can be chosen in the dialog, and a settings file is read
// whole: a large one (a video, a disk image) would hold the window and its memory for nothing.
constexpr qint64 kMaxProfileBytes = 16 * 1024 * 1024;

const QString kGeneral = QStringLiteral("General");
const char *const kLoopKinds[] = {"Params", "BackWater", "Schedule"};

// The keys of section "General" come in groups: one key ("SerNumber") or an indexed row ("Holiday0" to
// "Holiday15"). A loop section is one group.
QString GroupOf(const QString &section, const QString &key)
{
    if (section.compare(kGeneral, Qt::CaseInsensitive) != 0)
        return section;
    qsizetype end = key.size();
    while (end > 0 && key[end - 1].isDigit())
        --end;
    return key.first(end);
}

// Notes a group taken over: a general group by its name, a loop section by its loop and kind.
void Record(ProfileContents &contents, const QString &section, const QString &group)
{
    if (section.compare(kGeneral, Qt::CaseInsensitive) == 0) {
        contents.generalGroups.append(group);
        return;
    }
    for (int loop = 0; loop < kLoopCount; ++loop)
        for (const char *kind : kLoopKinds)
            if (section.compare(LoopSection(loop, kind), Qt::CaseInsensitive) == 0)
                contents.loopSections[static_cast<std::size_t>(loop)].append(QLatin1String(kind));
}

// Copies into image every group the profile holds whole; the first group it holds in part is the
// error. image holds every key the program keeps, so its keys are the list of what a group must hold.
bool Overlay(const IniFile &profile, IniFile &image, ProfileContents &contents, QString &error)
{
    // The walk follows the image's keys, not the profile's, so sections and keys that the program
    // does not know are passed over without an error.
    for (const QString &section : image.SectionNames()) {
        if (!profile.HasSection(section))
            continue;
        // A QHash has no fixed order. This list keeps the order of the keys, so a profile with
        // several faults gives the same first error each time.
        QStringList groupOrder;
        QHash<QString, QStringList> groups;
        for (const QString &key : image.Keys(section)) {
            const QString group = GroupOf(section, key);
            if (!groups.contains(group))
                groupOrder.append(group);
            groups[group].append(key);
        }
        for (const QString &group : groupOrder) {
            const QStringList &keys = groups[group];
            // The default handed over is a null string, so a null result is read as a missing key.
            // Testing for an empty one would not tell the two apart.
            const auto held = std::count_if(keys.begin(), keys.end(), [&](const QString &key) {
                return !profile.ReadString(section, key, QString()).isNull();
            });
            // A group that is wholly absent is no error: the image keeps the caller's current
            // values for it.
            if (held == 0)
                continue;
            for (const QString &key : keys) {
                const QString value = profile.ReadString(section, key, QString());
                bool integer = false;
                value.toLongLong(&integer, 10);
                // Tested before the integer check, because a null string does not convert either
                // and would be reported as a value that is no number.
                if (value.isNull()) {
                    error = QStringLiteral("Раздел [%1] профиля неполон: нет ключа %2").arg(section, key);
                    return false;
                }
                // Only decimal integers pass: "12.5" and "0x1F" both refuse the profile.
                if (!integer) {
                    error =
                        QStringLiteral("Раздел [%1] профиля: значение ключа %2 не число").arg(section, key);
                    return false;
                }
                // A later key may still fail and leave the image half overlaid. That does no harm,
                // as LoadProfile then drops the image without reading it back.
                image.WriteString(section, key, value);
            }
            Record(contents, section, group);
        }
    }
    return true;
}

} // namespace

bool LoadProfile(const QString &path, GeneralData &general, std::array<LoopRecord, kLoopCount> &loops,
                 QString &error, ProfileContents *contents)
{
    const QString shown = QDir::toNativeSeparators(path);
    // The size is asked before Load, which would read the whole file. A missing file has size 0
    // here and is reported by the failed Load below.
    if (QFileInfo(path).size() > kMaxProfileBytes) {
        error = QStringLiteral("Файл слишком велик для профиля: %1").arg(shown);
        return false;
    }
    IniFile ini(path);
    if (!ini.Load()) {
        error = QStringLiteral("Профиль не прочитан: %1").arg(shown);
        return false;
    }
    // The data image as it is, with what the profile holds laid over it, read back as at start.
    IniFile image{QString()};
    // The current data must go in first: it supplies the list of keys that Overlay checks against,
    // and the values of the groups that the profile lacks.
    SaveGeneralKeys(image, general);
    SaveLoopSections(image, loops);
    ProfileContents taken;
    if (!Overlay(ini, image, taken, error)) {
        error += QStringLiteral(": %1").arg(shown);
        return false;
    }
    // A readable file with none of the known groups, such as another program's settings, would
    // otherwise count as a successful load that changed nothing.
    if (taken.generalGroups.isEmpty() && std::none_of(taken.loopSections.begin(), taken.loopSections.end(),
                                                      [](const QStringList &s) { return !s.isEmpty(); })) {
        error = QStringLiteral("В файле нет данных контроллера: %1").arg(shown);
        return false;
    }
    // All refusals lie above this point, and general and loops are first written below it. A new
    // check that can fail belongs above, or a refused profile would leave them half changed.
    const std::uint16_t guard = general.linkAddrGuard;
    LoadGeneralKeys(image, general);
    general.linkAddrGuard = guard;
    LoadLoopSections(image, loops);
    // Filled only on success; after a failure the caller's contents are as they were.
    if (contents)
        *contents = taken;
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

bool ProfileContents::HasLoopSection(int loop, const char *kind) const
{
    // The loop is not checked and must be within 0..kLoopCount-1. The kind must be spelled as in
    // kLoopKinds, since this comparison heeds case.
    return loopSections[static_cast<std::size_t>(loop)].contains(QLatin1String(kind));
}

QString ProfileContents::Summary() const
{
    QStringList parts;
    if (!generalGroups.isEmpty())
        parts.append(QStringLiteral("общие данные"));
    for (int loop = 0; loop < kLoopCount; ++loop)
        if (HasLoop(loop))
            parts.append(QStringLiteral("контур %1").arg(loop + 1));
    return parts.join(QStringLiteral(", "));
}
