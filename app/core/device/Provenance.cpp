/*
 * Records for each group of loop and controller data where its current values came from, and turns
 * that into the question asked before a write. Each group has one slot in an array, found through
 * IndexOf; the Mark methods overwrite that slot, while Seen, NotRead and Origin only look at it.
 * Values that were read count only for the connection they were read on, so NewConnection makes
 * them unseen and SetConnectedSerial can bring them back. A caller narrows its groups with
 * UnseenGroups and passes the rest to UnseenWriteQuestion.
 */
#include "Provenance.h"

#include "IniFile.h"
#include "SettingsKeys.h"

#include <algorithm>

namespace {

// A group's name with the words that agree with it: "Расписание контура 1 не считано ...: оно ...".
struct GroupWords {
    QString name;
    QString notRead; // "не считаны"
    QString they;    // "они"
};

// Loops count from 0 in the code and from 1 in the texts, so loop 0 is named "контура 1". The
// three words must agree in gender and number, because UnseenWriteQuestion builds a sentence from
// them.
GroupWords WordsOf(GroupId id)
{
    const QString loop = QString::number(id.loop + 1);
    switch (id.group) {
    case ImageGroup::Identity:
        return {QStringLiteral("Серийный номер, комментарий, пароль, сетевой адрес и часы"), QStringLiteral("не считаны"),
                QStringLiteral("они")};
    case ImageGroup::Holidays:
        return {QStringLiteral("Праздничные дни"), QStringLiteral("не считаны"), QStringLiteral("они")};
    case ImageGroup::Corrections:
        return {QStringLiteral("Корректировки датчиков и масштабы расхода"), QStringLiteral("не считаны"),
                QStringLiteral("они")};
    case ImageGroup::LoopParams:
        return {QStringLiteral("Параметры контура ") + loop, QStringLiteral("не считаны"), QStringLiteral("они")};
    case ImageGroup::LoopCurve:
        return {QStringLiteral("График обратной воды контура ") + loop, QStringLiteral("не считан"),
                QStringLiteral("он")};
    case ImageGroup::LoopSchedule:
        return {QStringLiteral("Расписание контура ") + loop, QStringLiteral("не считано"), QStringLiteral("оно")};
    }
    return {};
}

// The general groups take slots 0 to 2 and each loop the next three, so the curve of loop index 1
// lands at 3 + 3 * 1 + 1 = 7. This relies on LoopParams, LoopCurve and LoopSchedule standing next
// to each other in ImageGroup. A loop index out of range is clamped and shares the slot of the
// nearest loop.
std::size_t IndexOf(GroupId id)
{
    switch (id.group) {
    case ImageGroup::Identity: return 0;
    case ImageGroup::Holidays: return 1;
    case ImageGroup::Corrections: return 2;
    default: break;
    }
    const int part = static_cast<int>(id.group) - static_cast<int>(ImageGroup::LoopParams);
    return static_cast<std::size_t>(3 + 3 * std::clamp(id.loop, 0, kLoopCount - 1) + part);
}

// Whether the settings file holds the group (its first key, or the loop's section).
bool SettingsHold(const IniFile &ini, GroupId id)
{
    // The default passed is a null string, so a null result stands for a missing key; a value that
    // is empty but not null still counts as held.
    const auto has = [&ini](const QString &key) {
        return !ini.ReadString(kGeneralSection, key, QString()).isNull();
    };
    const auto firstOfRow = [](const char *base) { return QString::fromLatin1(base) + u'0'; };
    switch (id.group) {
    case ImageGroup::Identity: return has(kSerialNumberKey);
    case ImageGroup::Holidays: return has(firstOfRow(kHolidayKeyBase));
    case ImageGroup::Corrections:
        return has(firstOfRow(kThermoCorrKeyBase)) || has(firstOfRow(kFlowScaleKeyBase));
    case ImageGroup::LoopParams: return ini.HasSection(LoopSection(id.loop, kLoopParamsKind));
    case ImageGroup::LoopCurve: return ini.HasSection(LoopSection(id.loop, kLoopCurveKind));
    case ImageGroup::LoopSchedule: return ini.HasSection(LoopSection(id.loop, kLoopScheduleKind));
    }
    return false;
}

QString SerialNote(const std::optional<std::uint16_t> &serial)
{
    return serial ? QStringLiteral(" (регулятор %1)").arg(*serial) : QString();
}

} // namespace

std::array<GroupId, 3> LoopGroups(int loop)
{
    return {GroupId{ImageGroup::LoopParams, loop}, GroupId{ImageGroup::LoopCurve, loop},
            GroupId{ImageGroup::LoopSchedule, loop}};
}

std::vector<GroupId> AllGroups()
{
    // The order matches the slots of IndexOf: three general groups, then parameters, curve and
    // schedule loop by loop.
    std::vector<GroupId> groups{{ImageGroup::Identity}, {ImageGroup::Holidays}, {ImageGroup::Corrections}};
    for (int loop = 0; loop < kLoopCount; ++loop)
        for (const GroupId id : LoopGroups(loop))
            groups.push_back(id);
    return groups;
}

QString GroupName(GroupId id)
{
    return WordsOf(id).name;
}

ImageProvenance::ImageProvenance() = default;

ImageProvenance::GroupOrigin &ImageProvenance::At(GroupId id)
{
    return groups_[IndexOf(id)];
}

const ImageProvenance::GroupOrigin &ImageProvenance::At(GroupId id) const
{
    return groups_[IndexOf(id)];
}

void ImageProvenance::CarryFromSettings(const IniFile &ini)
{
    const QString serial = ini.ReadString(kGeneralSection, kSerialNumberKey, QString());
    bool isNumber = false;
    const int number = serial.toInt(&isNumber);
    for (const GroupId id : AllGroups()) {
        GroupOrigin &origin = At(id);
        // Resetting first drops any earlier mark, so a group the file lacks ends as Defaults, with
        // no serial number and no failed read.
        origin = {};
        if (!SettingsHold(ini, id))
            continue;
        origin.source = ValueSource::SettingsFile;
        if (isNumber)
            origin.serial = static_cast<std::uint16_t>(number);
    }
}

// Slots are left untouched: raising the counter is enough to make earlier reads unseen, and their
// stored line and serial number are still needed by SetConnectedSerial. The serial number is
// forgotten until it is read again on the new connection.
void ImageProvenance::NewConnection(const QString &line)
{
    ++connection_;
    line_ = line;
    connectedSerial_.reset();
}

void ImageProvenance::SetConnectedSerial(std::uint16_t serial)
{
    connectedSerial_ = serial;
    for (GroupOrigin &origin : groups_) {
        if (origin.source != ValueSource::Read)
            continue;
        // A group read before the serial number was known gets it now. One read on connection 1
        // from controller 500 moves to connection 2 if 500 answers there on the same line; with
        // another serial number or line it stays unseen.
        if (origin.connection == connection_)
            origin.serial = serial;
        else if (origin.serial == serial && origin.line == line_)
            origin.connection = connection_; // the same controller, reached again
    }
}

void ImageProvenance::Set(GroupId id, ValueSource source)
{
    // Replacing the whole slot also clears the failed-read mark. Only a read takes the connected
    // serial number, which may still be empty at this point; entered and opened values belong to
    // no controller.
    At(id) = {source, source == ValueSource::Read ? connectedSerial_ : std::nullopt, connection_, line_, false};
}

void ImageProvenance::MarkRead(GroupId id)
{
    Set(id, ValueSource::Read);
}

void ImageProvenance::MarkReadFailed(GroupId id)
{
    // The source stays as it was, so a group already read on this connection remains seen even
    // though NotRead now answers true.
    At(id).readFailed = true;
}

void ImageProvenance::MarkEntered(GroupId id)
{
    // Values entered over a read that failed are still mixed with ones not read: the mark stays.
    const bool readFailed = At(id).readFailed;
    Set(id, ValueSource::Entered);
    At(id).readFailed = readFailed;
}

void ImageProvenance::MarkCarried(GroupId id)
{
    // The serial number survives only while the slot still says SettingsFile. Once the group has
    // been read, entered or opened, that number is gone from the slot, and a restored group is
    // shown without one.
    const std::optional<std::uint16_t> serial = At(id).source == ValueSource::SettingsFile ? At(id).serial
                                                                                            : std::nullopt;
    At(id) = {ValueSource::SettingsFile, serial, connection_, line_, false};
}

void ImageProvenance::MarkOpened(const std::vector<GroupId> &groups)
{
    for (const GroupId id : groups)
        Set(id, ValueSource::Opened);
}

bool ImageProvenance::Seen(GroupId id) const
{
    const GroupOrigin &origin = At(id);
    switch (origin.source) {
    // Entered and opened values stay seen across a new connection; read ones do not.
    case ValueSource::Read: return origin.connection == connection_;
    case ValueSource::Entered:
    case ValueSource::Opened: return true;
    default: return false;
    }
}

bool ImageProvenance::NotRead(GroupId id) const
{
    return At(id).readFailed;
}

// The wording for Read supposes a group from an earlier connection, so it suits groups that Seen
// has turned down; one read on the present connection would get the same words.
QString ImageProvenance::Origin(GroupId id) const
{
    const GroupOrigin &origin = At(id);
    QString text;
    switch (origin.source) {
    case ValueSource::Defaults: text = QStringLiteral("из значений программы по умолчанию"); break;
    case ValueSource::SettingsFile: text = QStringLiteral("из файла настроек") + SerialNote(origin.serial); break;
    case ValueSource::Read:
        text = QStringLiteral("считаны до переподключения порта") + SerialNote(origin.serial);
        break;
    case ValueSource::Entered: text = QStringLiteral("введены"); break;
    case ValueSource::Opened: text = QStringLiteral("из профиля"); break;
    }
    if (origin.readFailed)
        text += QStringLiteral(", последнее чтение не удалось");
    return text;
}

std::vector<GroupId> UnseenGroups(const ImageProvenance &provenance, const std::vector<GroupId> &groups)
{
    std::vector<GroupId> unseen;
    std::copy_if(groups.begin(), groups.end(), std::back_inserter(unseen),
                 [&provenance](GroupId id) { return !provenance.Seen(id); });
    return unseen;
}

QString UnseenWriteQuestion(const ImageProvenance &provenance, const std::vector<GroupId> &unseen)
{
    QStringList lines;
    for (const GroupId id : unseen) {
        const GroupWords words = WordsOf(id);
        // The arg overload taking several strings fills the places in one pass, so a percent sign
        // inside an inserted text is not taken for a place marker.
        lines << QStringLiteral("%1 %2 из этого регулятора: %3 %4.")
                     .arg(words.name, words.notRead, words.they, provenance.Origin(id));
    }
    // With one group the closing question follows on the same line; with several it gets a line of
    // its own.
    return lines.join(QLatin1Char('\n')) + (lines.size() > 1 ? QStringLiteral("\n") : QStringLiteral(" ")) +
           QStringLiteral("Записать?");
}

QString GroupList(const std::vector<GroupId> &groups)
{
    QStringList names;
    for (const GroupId id : groups)
        names << GroupName(id);
    // The name of the Identity group contains commas itself, so semicolons keep the borders
    // between groups visible.
    return names.join(QStringLiteral("; "));
}

bool Contains(const std::vector<GroupId> &groups, GroupId id)
{
    // Equality compares the loop as well, so a general group must carry loop 0 to be found,
    // although IndexOf ignores the loop for it.
    return std::find(groups.begin(), groups.end(), id) != groups.end();
}
