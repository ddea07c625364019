#include "Profile.h"

#include "GeneralParams.h"
#include "IniFile.h"
#include "LoopGrids.h"
#include "LoopParams.h"
#include "SettingsKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace {

// A profile is a few dozen kilobytes. Any file can be chosen in the dialog, and a settings file is read
// whole: a large one (a video, a disk image) would hold the window and its memory for nothing.
constexpr qint64 kMaxProfileBytes = 16 * 1024 * 1024;

const char *const kLoopKinds[] = {kLoopParamsKind, kLoopCurveKind, kLoopScheduleKind};

// The keys of section "General" come in groups: one key ("SerNumber") or an indexed row ("Holiday0" to
// "Holiday15"). A loop section is one group.
QString GroupOf(const QString &section, const QString &key)
{
    if (section.compare(kGeneralSection, Qt::CaseInsensitive) != 0)
        return section;
    qsizetype end = key.size();
    while (end > 0 && key[end - 1].isDigit())
        --end;
    return key.first(end);
}

// Notes a group taken over: a general group by its name, a loop section by its loop and kind.
void Record(ProfileContents &contents, const QString &section, const QString &group)
{
    if (section.compare(kGeneralSection, Qt::CaseInsensitive) == 0) {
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
    for (const QString &section : image.SectionNames()) {
        if (!profile.HasSection(section))
            continue;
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
            const auto held = std::count_if(keys.begin(), keys.end(), [&](const QString &key) {
                return !profile.ReadString(section, key, QString()).isNull();
            });
            if (held == 0)
                continue;
            for (const QString &key : keys) {
                const QString value = profile.ReadString(section, key, QString());
                bool integer = false;
                value.toLongLong(&integer, 10);
                if (value.isNull()) {
                    error = QStringLiteral("Раздел [%1] профиля неполон: нет ключа %2").arg(section, key);
                    return false;
                }
                if (!integer) {
                    error =
                        QStringLiteral("Раздел [%1] профиля: значение ключа %2 не число").arg(section, key);
                    return false;
                }
                image.WriteString(section, key, value);
            }
            Record(contents, section, group);
        }
    }
    return true;
}

// The group of the data image a key of the profile belongs to.
std::optional<GroupId> GroupOfKey(const QString &section, const QString &key)
{
    if (section.compare(kGeneralSection, Qt::CaseInsensitive) == 0) {
        const GeneralKeyGroup *group = FindGeneralKeyGroup(GroupOf(section, key));
        if (!group)
            return std::nullopt;
        return GroupId{group->group};
    }
    for (int loop = 0; loop < kLoopCount; ++loop) {
        const std::array<GroupId, 3> groups = LoopGroups(loop);
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (section.compare(LoopSection(loop, kLoopKinds[i]), Qt::CaseInsensitive) == 0)
                return groups[i];
    }
    return std::nullopt;
}

} // namespace

bool LoadProfile(const QString &path, GeneralData &general, std::array<LoopRecord, kLoopCount> &loops,
                 QString &error, ProfileContents *contents)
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
    // The data image as it is, with what the profile holds laid over it, read back as at start.
    IniFile image{QString()};
    SaveGeneralKeys(image, general);
    SaveLoopSections(image, loops);
    ProfileContents taken;
    if (!Overlay(ini, image, taken, error)) {
        error += QStringLiteral(": %1").arg(shown);
        return false;
    }
    if (taken.generalGroups.isEmpty() && std::none_of(taken.loopSections.begin(), taken.loopSections.end(),
                                                      [](const QStringList &s) { return !s.isEmpty(); })) {
        error = QStringLiteral("В файле нет данных контроллера: %1").arg(shown);
        return false;
    }
    const std::uint16_t guard = general.linkAddrGuard;
    LoadGeneralKeys(image, general);
    general.linkAddrGuard = guard;
    LoadLoopSections(image, loops);
    if (contents)
        *contents = taken;
    return true;
}

bool SaveProfile(const QString &path, const GeneralData &general,
                 const std::array<LoopRecord, kLoopCount> &loops, QString &error,
                 const std::vector<GroupId> *groups)
{
    IniFile ini(path);
    ini.Load(); // a new profile starts empty
    IniFile all{QString()};
    SaveGeneralKeys(all, general);
    SaveLoopSections(all, loops);
    for (const QString &section : all.SectionNames())
        for (const QString &key : all.Keys(section)) {
            const std::optional<GroupId> group = GroupOfKey(section, key);
            if (!groups || (group && Contains(*groups, *group)))
                ini.WriteString(section, key, all.ReadString(section, key, QString()));
            else
                ini.DeleteKey(section, key);
        }
    if (ini.Save())
        return true;
    error = QStringLiteral("Профиль не записан: %1").arg(QDir::toNativeSeparators(path));
    return false;
}

bool ProfileContents::HasLoopSection(int loop, const char *kind) const
{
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

std::vector<GroupId> ProfileContents::Groups() const
{
    std::vector<GroupId> groups;
    for (const GeneralKeyGroup &general : GeneralKeyGroups()) // in the order of the image groups
        if (HasGeneral(general.key) && !Contains(groups, {general.group}))
            groups.push_back({general.group});
    for (int loop = 0; loop < kLoopCount; ++loop) {
        const std::array<GroupId, 3> loopGroups = LoopGroups(loop); // in the order of kLoopKinds
        for (std::size_t i = 0; i < loopGroups.size(); ++i)
            if (HasLoopSection(loop, kLoopKinds[i]))
                groups.push_back(loopGroups[i]);
    }
    return groups;
}

namespace {

// Where the key is there and its integer lies outside min..max, the key, its value and the range.
void CheckKey(const IniFile &ini, const QString &section, const QString &key, qint64 min, qint64 max,
              QStringList &out)
{
    const QString text = ini.ReadString(section, key, QString());
    bool integer = false;
    const qint64 value = text.toLongLong(&integer, 10);
    if (integer && (value < min || value > max))
        out << QStringLiteral("[%1] %2=%3: допустимо %4..%5").arg(section, key, text).arg(min).arg(max);
}

// A holiday in range whose day or month no date has.
void CheckHolidayDates(const IniFile &ini, const GeneralKeyGroup &holidays, QStringList &out)
{
    for (int i = 0; i < holidays.count; ++i) {
        const QString key = holidays.KeyAt(i);
        const int value = ini.ReadInteger(kGeneralSection, key, kHolidayEmpty);
        if (value >= holidays.range.min && value <= holidays.range.max &&
            ((value & 0xFF) > 31 || (value >> 8) > 12))
            out << QStringLiteral("[%1] %2=%3: допустимо месяц × 256 + день, день 0..31, месяц 0..12")
                       .arg(kGeneralSection, key)
                       .arg(value);
    }
}

void CheckGeneral(const IniFile &ini, const std::vector<GroupId> &groups, QStringList &out)
{
    for (const GeneralKeyGroup &general : GeneralKeyGroups()) {
        if (!Contains(groups, {general.group}))
            continue;
        for (int i = 0; i < general.count; ++i)
            CheckKey(ini, kGeneralSection, general.KeyAt(i), general.range.min, general.range.max, out);
        if (general.group == ImageGroup::Holidays)
            CheckHolidayDates(ini, general, out);
    }
}

void CheckLoop(const IniFile &ini, int loop, const std::vector<GroupId> &groups, QStringList &out)
{
    LoopRecord record;
    LoadLoopSection(ini, loop, record);
    const LoopKind type = LoopKindOf(loop, record.params);
    const auto [params, curve, schedule] = LoopGroups(loop);
    if (Contains(groups, params) && ini.HasSection(LoopSection(loop, kLoopParamsKind))) {
        const QString section = LoopSection(loop, kLoopParamsKind);
        QStringList cut; // a value wider than its field would reach the controller cut to another
        for (const LoopField &field : LoopFields()) {
            const bool u8 = std::holds_alternative<U8Member>(field.member);
            const bool s16 = std::holds_alternative<S16Member>(field.member);
            CheckKey(ini, section, QLatin1String(field.key), s16 ? -32768 : 0, u8 ? 255 : s16 ? 32767 : 65535, cut);
        }
        out << cut;
        if (cut.isEmpty()) {
            for (const QString &key : KeysOutOfRange(record.params, type))
                out << QStringLiteral("[%1] %2").arg(section, key);
            CheckKey(ini, section, QLatin1String(LoopFields()[kParamFlowLimit].key), 1, 1250, out);
            CheckKey(ini, section, QLatin1String(LoopFields()[kParamFlowMode].key), 0,
                     FlowModeItems().size() - 1, out);
        }
    }
    if (Contains(groups, curve) && ini.HasSection(LoopSection(loop, kLoopCurveKind))) {
        const auto [low, high] = CurveLimits(type);
        for (int j = 0; j < kCurvePoints; ++j)
            CheckKey(ini, LoopSection(loop, kLoopCurveKind), CurveKey(j), low, high, out);
    }
}

} // namespace

QStringList ProfileValuesOutOfRange(const QString &path, const std::vector<GroupId> &groups)
{
    IniFile ini(path);
    if (!ini.Load())
        return {};
    QStringList out;
    CheckGeneral(ini, groups, out);
    for (int loop = 0; loop < kLoopCount; ++loop)
        CheckLoop(ini, loop, groups, out);
    return out;
}
