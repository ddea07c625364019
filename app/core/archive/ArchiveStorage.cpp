/*
 * Turns the text that names an archive store into an open store, and converts between stored
 * values and decoded ones. IsDatabaseUri makes the first choice: text with a database scheme goes
 * through SplitUri, anything else is handled as a folder path. StorageName and OpenArchiveStorage
 * share that split, so what counts as a password for refusing a URI also decides what is left out
 * of its name in messages. After a store of many sites is opened without a site, ChooseSiteOf must
 * succeed before calls that mean one controller.
 */
#include "ArchiveStorage.h"

#include "Archive.h"
#include "ArchiveStore.h"
#include "ComData.h"
#if HEATPILOT_POSTGRES
#include "PostgresArchiveStore.h"
#endif

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <iterator>
#include <limits>

namespace {

const QLatin1String kSchemes[] = {QLatin1String("postgresql://"), QLatin1String("postgres://")};

// A database URI in its parts: scheme://[user[:password]@]hosts[/database][?parameters].
struct UriParts {
    QString scheme; // with "://"
    QString user;
    bool password = false; // whether the URI carries one (in the user part or a parameter)
    QString rest;          // hosts and database
    QStringList parameters;
};

// Only the key is searched, so sslpassword=x counts as secret but application_name=password does
// not.
bool IsSecretParameter(const QString &parameter)
{
    const QString key = parameter.section(QLatin1Char('='), 0, 0).trimmed();
    return key.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

UriParts SplitUri(const QString &uri)
{
    UriParts parts;
    const qsizetype afterScheme = uri.indexOf(QLatin1String("://")) + 3;
    parts.scheme = uri.left(afterScheme);
    QString remainder = uri.mid(afterScheme);
    // Parameters are cut off before the search for '@', so that an '@' in a parameter's value is
    // not taken for the end of the user part.
    const qsizetype query = remainder.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        parts.parameters = remainder.mid(query + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts);
        remainder.truncate(query);
    }
    // The user part ends at the last '@': a password may hold a '/' its writer did not encode, and is
    // taken for one all the same.
    const qsizetype at = remainder.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = remainder.left(at);
        parts.user = userInfo.section(QLatin1Char(':'), 0, 0);
        parts.password = userInfo.contains(QLatin1Char(':'));
        remainder = remainder.mid(at + 1);
    }
    parts.rest = remainder;
    for (const QString &parameter : parts.parameters)
        parts.password = parts.password || IsSecretParameter(parameter);
    return parts;
}

QString SiteListText(const QStringList &sites)
{
    QStringList named;
    for (const QString &site : sites)
        named << QStringLiteral("«%1»").arg(site);
    return named.join(QStringLiteral(", "));
}

} // namespace

// The two marker values are ruled out before scaling, or they would pass for temperatures; 215
// gives 21.5.
std::optional<double> StoredDegrees(std::int16_t tenths)
{
    if (tenths == kThermoError || tenths == kThermoNoValue)
        return std::nullopt;
    return tenths / 10.0;
}

ArchRecord DecodeStoredRecord(const StoredRecord &stored, const QDateTime &now)
{
    // One buffer per thread serves every call. Each call overwrites the same leading bytes, so
    // nothing of the previous record remains; the record is decoded as slot 0 and then given its
    // real slot.
    thread_local ArchImage image(kArchImageSize, 0);
    std::copy(stored.bytes.begin(), stored.bytes.end(), image.begin());
    ArchRecord record = DecodeRecord(image, 0, now);
    record.slot = stored.slot;
    return record;
}

PackedTime PackTime(const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // Before 2000 no packed value stands; after 2119 none fits in 32 bits.
    if (date.year() < 2000)
        return 0;
    if (date.year() > 2119)
        return std::numeric_limits<PackedTime>::max();
    // Month stays below 13 and day below 32, so a later date gives a larger number. 2024-03-15
    // 10:30:00 gives (24 * 13 + 3) * 32 + 15 = 10095 days, packed as 872245800.
    const qint64 days = ((static_cast<qint64>(date.year()) - 2000) * 13 + date.month()) * 32 + date.day();
    return static_cast<PackedTime>((days * 24 + clock.hour()) * 3600 + clock.minute() * 60 + clock.second());
}

bool IsDatabaseUri(const QString &store)
{
    return std::any_of(std::begin(kSchemes), std::end(kSchemes),
                       [&](QLatin1String scheme) { return store.startsWith(scheme, Qt::CaseInsensitive); });
}

QString StorageName(const QString &store)
{
    if (!IsDatabaseUri(store))
        return QDir::toNativeSeparators(store);
    const UriParts parts = SplitUri(store);
    QStringList parameters;
    for (const QString &parameter : parts.parameters)
        if (!IsSecretParameter(parameter))
            parameters << parameter;
    QString name = parts.scheme;
    if (!parts.user.isEmpty())
        name += parts.user + QLatin1Char('@');
    name += parts.rest;
    if (!parameters.isEmpty())
        name += QLatin1Char('?') + parameters.join(QLatin1Char('&'));
    return name;
}

bool StorageExists(const QString &store)
{
    return IsDatabaseUri(store) || QFileInfo::exists(ArchiveStore::DatabasePath(store));
}

OpenedStorage OpenArchiveStorage(const QString &store, StoreAccess access, const QString &site)
{
    OpenedStorage opened;
    if (!IsDatabaseUri(store)) {
        auto folder = std::make_unique<ArchiveStore>();
        if (folder->Open(store, access))
            opened.store = std::move(folder);
        else
            opened.error = folder->Error();
        return opened;
    }
    // Checked before any backend is built, so a refused URI starts no connection.
    if (SplitUri(store).password) {
        opened.error =
            QStringLiteral("Хранилище %1: пароль в адресе виден другим пользователям компьютера, адрес "
                           "не принят; пароль указывают в файле паролей PostgreSQL (~/.pgpass или "
                           "PGPASSFILE)")
                .arg(StorageName(store));
        return opened;
    }
#if HEATPILOT_POSTGRES
    auto database = std::make_unique<PostgresArchiveStore>();
    if (database->Open(store, access, site))
        opened.store = std::move(database);
    else
        opened.error = database->Error();
#else
    Q_UNUSED(site);
    opened.error = QStringLiteral("Хранилище PostgreSQL (%1) в этой сборке не поддерживается: укажите папку")
                       .arg(StorageName(store));
#endif
    return opened;
}

bool ChooseSiteOf(ArchiveStorage &store, std::uint16_t serial, QString &refusal)
{
    if (!store.KeepsSites())
        return true;
    const QStringList sites = store.Sites(serial);
    // An empty list can mean a failed read as well as an unknown serial number; Error() tells them
    // apart, so it is looked at before the count.
    if (!store.Error().isEmpty()) {
        refusal = store.Error();
        return false;
    }
    if (sites.size() == 1)
        store.ChooseSite(sites.front());
    // With no site known the choice stays as it was, and the caller's reads then find out what is
    // there.
    if (sites.size() <= 1)
        return true;
    refusal = QStringLiteral("Регулятор с номером %1 есть в хранилище на нескольких площадках (%2)")
                  .arg(serial)
                  .arg(SiteListText(sites));
    return false;
}
