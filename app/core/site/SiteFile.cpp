/*
 * Turns the text of a site file into serial lines and the site's identity, or into one Russian
 * message telling why it was refused. ReadSiteFile bounds the size and hands the bytes to
 * ParseSiteFile, which first looks for repeated line sections, then goes through the sections in
 * turn, giving [Site] to TakeSite and the keys of a line to TakeKey. These helpers return nothing
 * on success and a message otherwise, and the first message ends the parse. Site and lines may by
 * then hold what was taken earlier, so a caller has to look at error before using them.
 */
#include "SiteFile.h"

#include "IniFile.h"
#include "PortNames.h"
#include "SerialLine.h"
#include "SystemError.h"

#include <QFile>
#include <QSet>
#include <QUrl>

#include <cerrno>
#include <limits>

namespace {

// These names are matched without regard to case; the spelling here matters where one is put into
// a message, as kPortKey is for a line without a port.
const QString kPortKey = QStringLiteral("Port");
const QString kAddressesKey = QStringLiteral("Addresses");
const QString kBaudKey = QStringLiteral("Baud");
const QString kPollKey = QStringLiteral("Poll");
const QString kLinkDelayKey = QStringLiteral("LinkDelay");
const QString kHarvestKey = QStringLiteral("Harvest");
const QString kSiteSection = QStringLiteral("Site");
const QString kNameKey = QStringLiteral("Name");
const QString kPushKey = QStringLiteral("Push");
const QString kMqttKey = QStringLiteral("MQTT");
const QString kShareKey = QStringLiteral("Share");
const QString kShareAllowKey = QStringLiteral("ShareAllow");
const QString kShareIdleKey = QStringLiteral("ShareIdle");

// A site of many lines takes a few kilobytes; anything near this is no site file.
constexpr qint64 kLargestSiteFile = 1024 * 1024;

// A day is as long as any of the periods may sensibly be.
constexpr int kLongestPeriodSeconds = 24 * 3600;

// The value without a trailing comment: "30 ; seconds" is 30.
QString WithoutComment(const QString &value)
{
    // A semicolon opens a comment at the start of the value or after a space, so "a;b ; c" gives
    // "a;b" and "; c" gives an empty value.
    for (qsizetype at = value.indexOf(QLatin1Char(';')); at >= 0; at = value.indexOf(QLatin1Char(';'), at + 1))
        if (at == 0 || value[at - 1].isSpace())
            return value.left(at).trimmed();
    return value.trimmed();
}

// Both bounds are included. The text is parsed as 64 bits and checked before the cast, so a number
// too large for int is refused and not wrapped; empty text is refused too.
std::optional<int> WholeNumber(const QString &text, int lowest, int highest)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return static_cast<int>(value);
}

// "1,2,3"; empty or "0" is one controller without an address byte.
std::optional<QString> TakeAddresses(const QString &text, SiteLine &line)
{
    // Zero is taken only as the whole value: in a list such as "0,5" it is below the lowest
    // address and refused.
    if (text.isEmpty() || text == QLatin1String("0")) {
        line.addresses = {0};
        return std::nullopt;
    }
    // ParseSiteFile has put the default {0} here; without the clear it would stay in front of the
    // file's addresses.
    line.addresses.clear();
    QSet<int> seen;
    for (const QString &item : text.split(QLatin1Char(','))) {
        // An empty item, as in "1,,2" or after a trailing comma, is no number and refuses the
        // list.
        const std::optional<int> address = WholeNumber(item.trimmed(), 1, kHighestLineAddress);
        if (!address)
            return QStringLiteral("адрес «%1» недопустим: нужен 1..127").arg(item.trimmed());
        // Repeats are found by number and not by text, so "5,05" is one.
        if (seen.contains(*address))
            return QStringLiteral("адрес %1 повторяется").arg(*address);
        seen.insert(*address);
        line.addresses.push_back(*address);
    }
    return std::nullopt;
}

// Stores one key's value in the line. The reason returned leaves out the line and the key, which
// ParseSiteFile adds through SiteFileRefusal. An unknown key is refused, so a misspelled one
// cannot quietly leave a default in force.
std::optional<QString> TakeKey(const QString &key, const QString &value, SiteLine &line)
{
    // The target is written after the check has passed, so a refused value leaves it as it was.
    const auto number = [&value](int lowest, int highest, int &into) -> std::optional<QString> {
        const std::optional<int> taken = WholeNumber(value, lowest, highest);
        if (!taken)
            return QStringLiteral("значение «%1» недопустимо: нужно %2..%3").arg(value).arg(lowest).arg(highest);
        into = *taken;
        return std::nullopt;
    };
    if (key.compare(kPortKey, Qt::CaseInsensitive) == 0) {
        // Taken as it stands; ParseSiteFile refuses an empty port once the section is read, which
        // covers a missing key and an empty value alike.
        line.port = value;
        return std::nullopt;
    }
    if (key.compare(kAddressesKey, Qt::CaseInsensitive) == 0)
        return TakeAddresses(value, line);
    if (key.compare(kPollKey, Qt::CaseInsensitive) == 0)
        return number(1, kLongestPeriodSeconds, line.pollSeconds);
    // Zero is a legal value here and for Harvest, while Poll and ShareIdle start at 1.
    if (key.compare(kLinkDelayKey, Qt::CaseInsensitive) == 0)
        return number(0, kMostLinkDelayMs, line.linkDelayMs);
    if (key.compare(kHarvestKey, Qt::CaseInsensitive) == 0)
        return number(0, kLongestPeriodSeconds, line.harvestSeconds);
    // The address forms are checked where the share is opened: this library knows no network.
    if (key.compare(kShareKey, Qt::CaseInsensitive) == 0) {
        line.share = value;
        return std::nullopt;
    }
    if (key.compare(kShareAllowKey, Qt::CaseInsensitive) == 0) {
        line.shareAllow = value;
        return std::nullopt;
    }
    if (key.compare(kShareIdleKey, Qt::CaseInsensitive) == 0)
        return number(1, kLongestPeriodSeconds, line.shareIdleSeconds);
    if (key.compare(kBaudKey, Qt::CaseInsensitive) == 0) {
        // Two checks: first a positive number that fits int, then UsableBaudRate has to give the
        // same rate back. A rate it would change is refused, not replaced.
        if (const std::optional<QString> error = number(1, std::numeric_limits<int>::max(), line.baud))
            return error;
        if (UsableBaudRate(line.baud) != line.baud)
            return QStringLiteral("скорость %1 недопустима").arg(line.baud);
        return std::nullopt;
    }
    return QStringLiteral("неизвестный ключ");
}

// The [Site] section's keys; a refusal names the key.
std::optional<QString> TakeSite(const IniFile &ini, const QString &section, SiteIdentity &site)
{
    // The messages made here are complete, unlike those of TakeKey, because they speak of a
    // section and not of a line.
    for (const QString &key : ini.Keys(section)) {
        const QString value = WithoutComment(ini.ReadString(section, key, QString()));
        if (key.compare(kNameKey, Qt::CaseInsensitive) == 0) {
            site.name = value;
        } else if (key.compare(kPushKey, Qt::CaseInsensitive) == 0) {
            // An empty value is refused as well, having no scheme or host; a site that sends
            // nothing leaves the key out.
            if (const QString problem = CentreUrlProblem(value); !problem.isEmpty())
                return QStringLiteral("Раздел «%1», %2: %3").arg(section, key, problem);
            site.pushUrl = value;
        } else if (key.compare(kMqttKey, Qt::CaseInsensitive) == 0) {
            site.mqttUrl = value;
        } else {
            return QStringLiteral("Раздел «%1», %2: неизвестный ключ").arg(section, key);
        }
    }
    return std::nullopt;
}

} // namespace

QString CentreUrlProblem(const QString &url)
{
    // The strict parse makes malformed text invalid where the tolerant one would try to mend it.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // A query or a fragment is refused like a missing host, but a path is accepted. The quoted
    // address leaves out what the tolerant parse recognises as user name and password.
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty() || parsed.hasQuery() || parsed.hasFragment())
        return QStringLiteral("адрес центра «%1» недопустим: нужен http://УЗЕЛ:ПОРТ")
            .arg(QUrl(url, QUrl::TolerantMode).toDisplayString(QUrl::RemoveUserInfo));
    return {};
}

namespace {

// The first key the section gives more than once: a site file says each once.
std::optional<QString> RepeatedKey(const IniFile &ini, const QString &section)
{
    // Case is folded because TakeKey and TakeSite match without it: "Poll" and "POLL" are the same
    // key. The second spelling is the one returned.
    QSet<QString> keys;
    for (const QString &key : ini.Keys(section)) {
        if (keys.contains(key.toCaseFolded()))
            return key;
        keys.insert(key.toCaseFolded());
    }
    return std::nullopt;
}

} // namespace

QString SiteFileRefusal(const QString &line, const QString &key, const QString &why)
{
    return QStringLiteral("Линия «%1», %2: %3").arg(line, key, why);
}

SiteFileResult ParseSiteFile(const QByteArray &contents)
{
    IniFile ini{QString()};
    ini.Parse(contents);
    SiteFileResult result;
    if (ini.Unreadable()) {
        result.error = QStringLiteral("Файл площадки не текстовый: в нем нулевые байты или кодировка UTF-32");
        return result;
    }
    // This pass comes before any section is read because keys and values are looked up by section
    // name below, where two lines of one name could not be told apart. Names differing in case
    // alone count as the same.
    QSet<QString> names;
    for (const QString &name : ini.SectionNames()) {
        if (name.isEmpty() || name.compare(kSiteSection, Qt::CaseInsensitive) == 0)
            continue; // lines before the first section (comments) and the site's own section
        if (names.contains(name.toCaseFolded())) {
            result.error = QStringLiteral("Линия «%1» описана дважды").arg(name);
            return result;
        }
        names.insert(name.toCaseFolded());
    }
    for (const QString &name : ini.SectionNames()) {
        if (name.isEmpty())
            continue; // lines before the first section: comments
        // Checked before the values are read: they are looked up by key name, which cannot say
        // which of two is meant.
        if (const std::optional<QString> repeated = RepeatedKey(ini, name)) {
            result.error = SiteFileRefusal(name, *repeated, QStringLiteral("ключ указан дважды"));
            return result;
        }
        if (name.compare(kSiteSection, Qt::CaseInsensitive) == 0) {
            if (std::optional<QString> error = TakeSite(ini, name, result.site)) {
                result.error = *error;
                return result;
            }
            continue;
        }
        // Baud and Addresses may be left out of the file. A fresh SiteLine has baud 0 and no
        // addresses, so the working defaults are set before the keys; the other defaults come from
        // the struct.
        SiteLine line;
        line.name = name;
        line.baud = kDefaultBaudRate;
        line.addresses = {0};
        for (const QString &key : ini.Keys(name)) {
            const QString value = WithoutComment(ini.ReadString(name, key, QString()));
            if (std::optional<QString> error = TakeKey(key, value, line)) {
                result.error = SiteFileRefusal(name, key, *error);
                return result;
            }
        }
        // Checked after the loop because the keys may stand in any order.
        if (line.port.isEmpty()) {
            result.error = SiteFileRefusal(name, kPortKey, QStringLiteral("не указан порт"));
            return result;
        }
        result.lines.push_back(line);
    }
    // A file with nothing but [Site] passes the checks above and is refused here.
    if (result.lines.empty())
        result.error = QStringLiteral("В файле площадки нет ни одной линии");
    return result;
}

SiteFileResult ReadSiteFile(const QString &path)
{
    QFile file(path);
    SiteFileResult result;
    // Cleared so that an error left by an earlier call is not reported as the reason this open
    // failed.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error =
            QStringLiteral("Файл площадки не читается: %1 (%2)").arg(path, FileErrorText(file, errno));
        return result;
    }
    // Read no further than the limit: a device or a growing file has no size to trust.
    const QByteArray contents = file.read(kLargestSiteFile + 1);
    // One byte more than the limit was asked for, which tells a full file from one too large:
    // 1048576 bytes are taken, 1048577 are refused.
    if (contents.size() > kLargestSiteFile) {
        result.error = QStringLiteral("Файл площадки слишком велик: %1 (больше %2 КБ)")
                           .arg(path)
                           .arg(kLargestSiteFile / 1024);
        return result;
    }
    return ParseSiteFile(contents);
}
